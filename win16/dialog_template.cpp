// The form template of testing.h, in the binary layout the resource compiler writes: shared by
// the layer's seams and the Win32 build's.
#include "testing.h"

#include <algorithm>

#include "codepage/codepage.h"

namespace win16 {

DialogTemplate::DialogTemplate(DWORD style, int x, int y, int cx, int cy, const std::string& caption) {
    dword(style);
    dword(0);  // extended style
    word(0);   // controls, counted by add
    for (int v : {x, y, cx, cy}) word(v);
    word(0);  // no menu
    word(0);  // the form's own class
    text(caption);
}

DialogTemplate& DialogTemplate::add(const std::string& className, int id, const std::string& text, int x, int y,
                                    int cx, int cy, DWORD style) {
    static const std::vector<std::string> predefined = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};
    while (bytes_.size() % 4) bytes_.push_back(0);
    dword(style);
    dword(0);  // extended style
    for (int v : {x, y, cx, cy, id}) word(v);
    auto known = std::find(predefined.begin(), predefined.end(), className);
    if (known != predefined.end()) {
        word(0xFFFF);
        word(0x0080 + static_cast<int>(known - predefined.begin()));
    } else {
        this->text(className);
    }
    this->text(text);
    word(0);  // no creation data
    WORD count = static_cast<WORD>(bytes_[8] | bytes_[9] << 8) + 1;
    bytes_[8] = static_cast<BYTE>(count & 0xFF);
    bytes_[9] = static_cast<BYTE>(count >> 8);
    return *this;
}

void DialogTemplate::word(int value) {
    bytes_.push_back(static_cast<BYTE>(value & 0xFF));
    bytes_.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
}

void DialogTemplate::dword(DWORD value) {
    word(static_cast<int>(value & 0xFFFF));
    word(static_cast<int>(value >> 16));
}

void DialogTemplate::text(const std::string& ansi) {
    for (char c : ansi) word(static_cast<int>(codepage::ansiToUnicode(static_cast<unsigned char>(c))));
    word(0);
}

}  // namespace win16
