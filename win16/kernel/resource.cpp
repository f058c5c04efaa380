// Resources: the program's resource script is a table of RESOURCE entries compiled in; these
// calls find, load, lock and free them, with names compared without regard to case.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>

#include <cstdlib>

#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

namespace {

struct Script {
    const RESOURCE* entries;
    size_t count;
};

// Filled while the program's static data is set up, before main: the module's resource image.
std::vector<Script>& scripts() {
    static std::vector<Script> all;
    return all;
}

std::vector<const RESOURCE*> allEntries() {
    std::vector<const RESOURCE*> entries;
    for (const Script& s : scripts())
        for (size_t i = 0; i < s.count; ++i) entries.push_back(&s.entries[i]);
    return entries;
}

// A name is a number (MAKEINTRESOURCE, or "#123") or a text compared without case.
bool numberOf(LPCSTR name, long* number) {
    if (IS_INTRESOURCE(name)) {
        *number = static_cast<long>(reinterpret_cast<uintptr_t>(name));
        return true;
    }
    if (name[0] != '#') return false;
    char* end = nullptr;
    *number = std::strtol(name + 1, &end, 10);
    return end && *end == '\0' && end != name + 1;
}

bool sameName(LPCSTR a, LPCSTR b) {
    if (!a || !b) return false;
    long na = 0, nb = 0;
    bool numA = numberOf(a, &na), numB = numberOf(b, &nb);
    if (numA || numB) return numA && numB && na == nb;
    return compareAnsiNoCase(a, b) == 0;
}

const RESOURCE* entryOf(HRSRC h) {
    auto index = reinterpret_cast<uintptr_t>(h);
    auto entries = allEntries();
    return index >= 1 && index <= entries.size() ? entries[index - 1] : nullptr;
}

QIcon iconFrom(const ICONTEMPLATE& t) {
    QImage image(t.width, t.height, QImage::Format_RGB32);
    for (int y = 0; y < t.height; ++y) {
        const char* row = t.rows[y];
        for (int x = 0; x < t.width; ++x) {
            char c = row[x];
            int index = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
            image.setPixelColor(x, y, toColor(t.palette[index]));
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

QIcon standardIcon(LPCSTR name) {
    auto id = reinterpret_cast<uintptr_t>(name);
    QStyle::StandardPixmap pixmap = id == 32513   ? QStyle::SP_MessageBoxCritical
                                    : id == 32514 ? QStyle::SP_MessageBoxQuestion
                                    : id == 32515 ? QStyle::SP_MessageBoxWarning
                                    : id == 32516 ? QStyle::SP_MessageBoxInformation
                                                  : QStyle::SP_DesktopIcon;
    return QApplication::style()->standardIcon(pixmap);
}

}  // namespace

ResourceScript::ResourceScript(const RESOURCE* entries, size_t count) { scripts().push_back(Script{entries, count}); }

const void* findResourceData(LPCSTR type, LPCSTR name) {
    for (const RESOURCE* e : allEntries())
        if (sameName(e->type, type) && sameName(e->name, name)) return e->data;
    return nullptr;
}

QIcon iconOf(HICON icon) {
    QIcon* i = Layer::get().icons.get(icon);
    return i ? *i : QIcon();
}

}  // namespace win16

using namespace win16;

HRSRC WINAPI FindResource(HINSTANCE, LPCSTR lpName, LPCSTR lpType) {
    auto entries = allEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (sameName(entries[i]->type, lpType) && sameName(entries[i]->name, lpName))
            return reinterpret_cast<HRSRC>(i + 1);
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HINSTANCE, HRSRC hResInfo) {
    const RESOURCE* entry = entryOf(hResInfo);
    if (!entry) return nullptr;
    auto& table = Layer::get().resources;
    HGLOBAL found = nullptr;
    table.forEach([&](HGLOBAL h, LoadedResource& r) {
        if (r.entry == entry) found = h;
    });
    if (!found) found = table.add(std::make_unique<LoadedResource>(LoadedResource{entry, 0, 0}));
    if (LoadedResource* r = table.get(found)) ++r->loads;
    return found;
}

void FAR* WINAPI LockResource(HGLOBAL hResData) {
    LoadedResource* r = Layer::get().resources.get(hResData);
    if (!r) return nullptr;
    ++r->locks;
    return const_cast<void*>(r->entry->data);
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    LoadedResource* r = Layer::get().resources.get(hMem);
    if (!r) return FALSE;
    if (r->locks > 0) --r->locks;
    return r->locks > 0 ? TRUE : FALSE;
}

// As on Windows, FALSE means the resource was freed.
BOOL WINAPI FreeResource(HGLOBAL hResData) {
    auto& table = Layer::get().resources;
    LoadedResource* r = table.get(hResData);
    if (!r) return TRUE;
    if (--r->loads <= 0) table.remove(hResData);
    return FALSE;
}

int WINAPI LoadString(HINSTANCE, UINT uID, LPSTR lpBuffer, int nBufferMax) {
    auto* text = static_cast<const char*>(findResourceData(RT_STRING, MAKEINTRESOURCE(uID)));
    if (!text) {
        if (lpBuffer && nBufferMax > 0) lpBuffer[0] = '\0';
        return 0;
    }
    return copyText(text, lpBuffer, nBufferMax);
}

HICON WINAPI LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName) {
    QIcon icon;
    if (!hInstance) {
        icon = standardIcon(lpIconName);
    } else {
        auto* t = static_cast<const ICONTEMPLATE*>(findResourceData(RT_ICON, lpIconName));
        if (!t) return nullptr;
        icon = iconFrom(*t);
    }
    return Layer::get().icons.add(std::make_unique<QIcon>(icon));
}

// The layer shows Qt's own cursors; a cursor handle only has to name one.
HCURSOR WINAPI LoadCursor(HINSTANCE, LPCSTR lpCursorName) {
    return IS_INTRESOURCE(lpCursorName) ? reinterpret_cast<HCURSOR>(const_cast<char*>(lpCursorName)) : nullptr;
}
