// dbx.h: the operations on the station directory, as the program's windows use them.
// They work on the shared variables of call.h, report failures in message boxes and return
// small status codes.
#pragma once

#include "shell/call.h"

void ClearRecord(void);   // every field of calldbx blank: spaces, then the terminator
int readDbx(void);        // card lookup of suchtext: 0 no database, 1 no match, 2 found
void findeBild(void);     // picture lookup for calldbx: bildname and the Picture button
int sucheEintrag(void);   // silent lookup of suchtext, prefilling the edit form: 1 found
void leseList(void);      // one line a station into the list form's list box
int writeDbx(void);       // append calldbx: 1, or 0 after a message when it failed
int editDbx(void);        // store calldbx under its callsign, replacing or appending: 1 or 0
int readRecord(void);     // deletion step: the next whole record of the old directory
int deleteEintrag(void);  // deletion step: read one record, keep it unless it is suchtext's
int deleteDbx(void);      // the whole deletion of suchtext's records: 1, or 0 when not done
int updateDbx(void);      // merge "quintara.upd": 1 merged, 0 stopped after a message
// The wait for another instance that holds the folder: the windows keep painting under the
// hourglass, and input waits in the queue until it is over.
void InitWarten(void);
// A message box of the directory: the text, then below it, in the same box, what the file work
// has to tell beside it. updateDbx leaves that for the report of its success.
int ZeigeMeldung(HWND owner, const char* text, const char* caption, UINT type);
