// The system lays a form out by its dialog base units, those of its font: 8 x 16 for the
// system font of Windows 3.x, 7 x 16 under Wine, other figures at other font sizes. The program
// counts two pixels a unit in both directions (its main window places the search bar and the
// list by pixel formulas made for that), so the shim places everything again at that scale
// once the system has made the form, before the program sees it.
#include "formscale.h"

#include <cstring>

namespace {

// Reads the template's words in order, never past its end as far as its own counts go.
class TemplateReader {
public:
    explicit TemplateReader(const BYTE* bytes) : bytes_(bytes) {}
    WORD word() {
        WORD value;
        std::memcpy(&value, bytes_ + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    DWORD dword() {
        const DWORD low = word();
        return low | static_cast<DWORD>(word()) << 16;
    }
    short coordinate() { return static_cast<short>(word()); }
    // A name or an ordinal: 0 for none, 0xFFFF and a number, else a UTF-16 text ending in 0.
    void skipNameOrOrdinal() {
        const WORD first = word();
        if (first == 0xFFFF) {
            word();
        } else if (first != 0) {
            skipText();
        }
    }
    void skipText() {
        while (word() != 0) {
        }
    }
    void skip(std::size_t count) { at_ += count; }
    void alignToDword() { at_ = (at_ + 3) & ~std::size_t{3}; }

private:
    const BYTE* bytes_;
    std::size_t at_ = 0;
};

TemplateBox readBox(TemplateReader& reader) {
    TemplateBox box;
    box.x = reader.coordinate();
    box.y = reader.coordinate();
    box.cx = reader.coordinate();
    box.cy = reader.coordinate();
    return box;
}

// The form's children in the order the system made them, which is the template's.
std::vector<HWND> childrenInOrder(HWND form) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(form, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

// The control made from template item `index`: the child in that place when its identifier is
// the item's, else the child of that identifier.
HWND controlOf(HWND form, const std::vector<HWND>& children, std::size_t index, WORD id) {
    if (index < children.size() && static_cast<WORD>(GetDlgCtrlID(children[index])) == id) return children[index];
    return id == 0xFFFF ? nullptr : GetDlgItem(form, id);
}

POINT formOrigin(HWND owner, DWORD style) {
    POINT origin{0, 0};
    if (owner && !(style & DS_ABSALIGN)) ClientToScreen(owner, &origin);
    return origin;
}

}  // namespace

std::optional<FormLayout> readFormLayout(LPCDLGTEMPLATEA formTemplate) {
    if (!formTemplate) return std::nullopt;
    TemplateReader reader(reinterpret_cast<const BYTE*>(formTemplate));
    FormLayout layout;
    layout.style = reader.dword();
    if (HIWORD(layout.style) == 0xFFFF) return std::nullopt;  // DIALOGEX: version 1, signature 0xFFFF
    reader.dword();                                          // extended style
    const WORD count = reader.word();
    layout.form = readBox(reader);
    reader.skipNameOrOrdinal();  // menu
    reader.skipNameOrOrdinal();  // class
    reader.skipText();           // caption
    if (layout.style & DS_SETFONT) {
        reader.word();  // point size
        reader.skipText();
    }
    for (WORD i = 0; i < count; ++i) {
        reader.alignToDword();
        reader.dword();  // style
        reader.dword();  // extended style
        TemplateBox box = readBox(reader);
        box.id = reader.word();
        reader.skipNameOrOrdinal();  // class
        reader.skipNameOrOrdinal();  // text
        reader.skip(reader.word());  // creation data, counted in bytes
        layout.controls.push_back(box);
    }
    return layout;
}

void layOutForm(HWND form, HWND owner, const FormLayout& layout) {
    constexpr int kPixelsPerUnit = 2;
    RECT outer, client;
    GetWindowRect(form, &outer);
    GetClientRect(form, &client);
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    const POINT origin = formOrigin(owner, layout.style);
    SetWindowPos(form, nullptr, origin.x + layout.form.x * kPixelsPerUnit, origin.y + layout.form.y * kPixelsPerUnit,
                 layout.form.cx * kPixelsPerUnit + frameWidth, layout.form.cy * kPixelsPerUnit + frameHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    const std::vector<HWND> children = childrenInOrder(form);
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        const TemplateBox& box = layout.controls[i];
        if (HWND control = controlOf(form, children, i, box.id))
            SetWindowPos(control, nullptr, box.x * kPixelsPerUnit, box.y * kPixelsPerUnit, box.cx * kPixelsPerUnit,
                         box.cy * kPixelsPerUnit, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
