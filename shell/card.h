// card.h: the record card in the upper part of the main window, drawn on hdcmain.
#pragma once

void ZeichneRectangle(void);  // the thirteen yellow boxes in their navy frames
void ZeichneBild(void);       // the boxes and the labels beside them
void RecordText(void);        // the boxes and the current record's values in them
void FreeCard(void);          // deletes the card's brush and pen, once hdcmain is released
