// Forms at two pixels a dialog unit, whatever the system's dialog base units: the scale the
// templates were laid out for and the main window's formulas for its forms assume.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

// A place and size in dialog units, as a template gives it, and the control's identifier.
struct TemplateBox {
    int x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
};

// What a form template (DLGTEMPLATE and its DLGITEMTEMPLATEs) says of places and sizes.
struct FormLayout {
    DWORD style = 0;
    TemplateBox form;
    std::vector<TemplateBox> controls;
};

// Reads a classic template, the layout the resource compiler writes for DIALOG; nothing for an
// extended template (DIALOGEX), which the program does not use.
std::optional<FormLayout> readFormLayout(LPCDLGTEMPLATEA formTemplate);

// Places and sizes a form the system has made, and its controls, at two pixels a unit: the
// form's client area, its place counted from the owner's client area (from the screen with
// DS_ABSALIGN or without an owner), and each control in its form.
void layOutForm(HWND form, HWND owner, const FormLayout& layout);
