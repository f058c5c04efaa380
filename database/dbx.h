// dbx.h: the station record, the operations on the station directory as the program's windows
// use them, and the variables they work on. The operations report failures in message boxes
// and return small status codes; they show what they found in the windows named below, which
// the program hands them as it makes those windows.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "dbxfile/record.h"

// One station: thirteen zero-terminated texts, 438 bytes, nothing between them. The bytes after
// a terminator are kept as they are and travel with the record.
typedef struct dbx_elem {
    char call[12];
    char oldcall[35];
    char name[33];
    char geburtstag[11];
    char strasse[65];
    char plz[7];
    char ort[41];
    char dok[5];
    char qth_loc[9];
    char tel[25];
    char e_mail[65];
    char pr_adr[65];
    char notiz[65];
} elem;

static_assert(sizeof(dbx_elem) == dbxfile::kRecordSize);
// Each member where the file work's field table puts it, as large as the table says.
#define FIELD_IS(member, n) \
    static_assert(offsetof(dbx_elem, member) == dbxfile::kFields[n].offset && \
                  sizeof(dbx_elem::member) == dbxfile::kFields[n].capacity)
FIELD_IS(call, 0);
FIELD_IS(oldcall, 1);
FIELD_IS(name, 2);
FIELD_IS(geburtstag, 3);
FIELD_IS(strasse, 4);
FIELD_IS(plz, 5);
FIELD_IS(ort, 6);
FIELD_IS(dok, 7);
FIELD_IS(qth_loc, 8);
FIELD_IS(tel, 9);
FIELD_IS(e_mail, 10);
FIELD_IS(pr_adr, 11);
FIELD_IS(notiz, 12);
#undef FIELD_IS

// What the operations work on, shared with the card and the forms.
extern dbx_elem calldbx;   // the current record: the one the card shows; all zero at start
extern char suchtext[12];  // the search text: at most 11 characters
extern LONG recseek;       // the cursor of lookups and deletion
extern int16_t ende;       // set when the deletion has run past the last whole record
extern char bildname[13];  // the current station's picture file, 8.3; the picture viewer opens it

// The windows the operations show what they found in (0 while there is none). Whoever makes
// such a window names it here: the main window its Picture button, the list form its list box,
// the form procedure the edit form it initialises.
extern HWND hWndBild;     // the main window's Picture button: the picture lookup shows or hides it
extern HWND hWndList;     // the list form's list box: leseList adds its lines to it
extern HWND hWndEintrag;  // the edit form being opened: sucheEintrag writes the stored station into it

void ClearRecord(void);   // every field of calldbx blank: spaces, then the terminator
int readDbx(void);        // card lookup of suchtext: 0 no database, 1 no match, 2 found
void findeBild(void);     // picture lookup for calldbx: bildname and the Picture button
int sucheEintrag(void);   // silent lookup of suchtext, prefilling the edit form: 1 found
void leseList(void);      // one line a station into the list box
int writeDbx(void);       // append calldbx: 1, or 0 after a message when it failed
int editDbx(void);        // store calldbx under its callsign, replacing or appending: 1 or 0
int deleteDbx(void);      // the whole deletion of suchtext's records: 1, or 0 when not done
int updateDbx(void);      // merge "quintara.upd": 1 merged, 0 stopped after a message
// The wait for another instance that holds the folder: the windows keep painting under the
// hourglass, and input waits in the queue until it is over.
void InitWarten(void);
// A message box of the directory: the text, then below it, in the same box, what the file work
// has to tell beside it. updateDbx leaves that for the report of its success.
int ZeigeMeldung(HWND owner, const char* text, const char* caption, UINT type);
