// card.h: the record card in the upper part of the main window, drawn on hdcmain.
#pragma once

#include <windows.h>

// The main window's display context: taken at start-up, kept for the program's life, released
// when the message loop ends. The card draws on it, also outside any paint.
extern HDC hdcmain;

void ZeichneRectangle(void);  // the thirteen yellow boxes in their navy frames
void ZeichneBild(void);       // the boxes and the labels beside them
void RecordText(void);        // the boxes and the current record's values in them
void FreeCard(void);          // deletes the card's brush and pen, once hdcmain is released
