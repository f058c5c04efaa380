// Station files built byte by byte in a fresh folder, and the few windows the directory's
// operations reach: the main window's Picture button, the list form and the edit form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/dbx.h"
#include "testing.h"

namespace dbxtest {

constexpr size_t kRecord = 438;

// A fresh temporary folder that is the current directory for the fixture's life.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// A 438-byte record: every byte `fill`, then the callsign at 0 and the name at 47, each with
// its terminator (a callsign of 12 or more characters is written without one, spilling on
// into the next field, as records from an update file may).
std::string makeRecord(std::string_view call, std::string_view name = "", char fill = '\0');
// Writes `text` and a terminator into field n (0 to 12) of a record, leaving the bytes after
// it alone.
void setField(std::string& record, int field, std::string_view text);
std::string field(const std::string& record, int field);  // up to the terminator

std::string readFile(const std::string& path);  // "" when missing
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
std::string join(const std::vector<std::string>& records);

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
// and makes it dBox.
void openWindows();
HWND openEditForm();
void freshListForm();  // destroys lDlg and makes a new, empty one
std::vector<std::string> listLines();  // in list order
bool pictureButtonShown();
std::string editField(int id);  // the text of control id of dBox

}  // namespace dbxtest
