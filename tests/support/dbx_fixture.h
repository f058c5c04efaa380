// Station files built byte by byte in a fresh folder (station_files.h), and the few windows the
// directory's operations reach: the main window's Picture button, the list form and the edit form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbxfile/dbxfile.h"
#include "shell/call.h"
#include "support/station_files.h"
#include "testing.h"

namespace dbxtest {

// calldbx and suchtext as byte strings, and setters.
std::string current();
void setCurrent(const std::string& record);
void setSuchtext(std::string_view text);

// Every message box, answered with `answer`.
struct Box {
    HWND owner;
    std::string text, caption;
    UINT type;
};
class Boxes {
public:
    explicit Boxes(int answer = IDOK);
    ~Boxes();
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;
    std::vector<Box> shown;
    int answer;  // the button every box is answered with
    std::vector<std::string> texts() const;
};

// The main window with a hidden Picture button (30), the list form with its sorted list box
// (215), both in hWndMain and lDlg; openEditForm() makes the edit form (controls 201 to 213)
// and makes it dBox. Each is named to the operations as the program names it (hWndBild,
// hWndList, hWndEintrag).
void openWindows();
HWND openEditForm();
void freshListForm();  // destroys lDlg and makes a new, empty one
std::vector<std::string> listLines();  // in list order
bool pictureButtonShown();
std::string editField(int id);  // the text of control id of dBox

}  // namespace dbxtest
