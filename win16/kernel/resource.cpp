// Resources: the program's resource script, compiled by the resource compiler to a .res image
// that the build links in. The image is read once, when it registers: a run of entries, each
// a header (DataSize, HeaderSize, type, name, DataVersion, MemoryFlags, LanguageId, Version,
// Characteristics) and the data, both at DWORD boundaries. These calls find, load, lock and
// free its resources, with names compared without regard to case.
#include <QApplication>
#include <QIcon>
#include <QStyle>

#include <cstdlib>

#include "core/ansi.h"
#include "core/internal.h"
#include "core/reader.h"

namespace win16 {

struct ResourceEntry {
    ResourceName type;
    ResourceName name;
    const BYTE* data = nullptr;
    DWORD size = 0;
};

namespace {

struct Directory {
    const ResourceImage* image;
    std::vector<ResourceEntry> entries;
};

// Filled while the program's static data is set up, before main.
std::vector<std::unique_ptr<Directory>>& directories() {
    static std::vector<std::unique_ptr<Directory>> all;
    return all;
}

constexpr size_t kFixedHeaderTail = 16;  // DataVersion, MemoryFlags, LanguageId, Version, Characteristics

// The entries up to the first one whose lengths do not fit the image; the leading empty entry
// (type 0), which only marks the file as 32-bit, is left out.
std::vector<ResourceEntry> readImage(const BYTE* bytes, size_t size) {
    std::vector<ResourceEntry> entries;
    ByteReader image(bytes, size);
    while (image.remaining() > 0) {
        ByteReader header(image.here(), image.remaining());
        DWORD dataSize = header.dword();
        DWORD headerSize = header.dword();
        ResourceEntry entry{header.name(), header.name()};
        header.align(4);
        header.skip(kFixedHeaderTail);
        if (!header.ok() || headerSize < header.offset() || !image.skip(headerSize)) break;
        entry.data = image.here();
        entry.size = dataSize;
        if (!image.skip(dataSize)) break;
        if (!(entry.type.isOrdinal && entry.type.ordinal == 0)) entries.push_back(std::move(entry));
        if (!image.align(4)) break;
    }
    return entries;
}

// A name is a number (MAKEINTRESOURCE, or "#123") or a text compared without case.
bool numberOf(LPCSTR name, WORD* number) {
    if (IS_INTRESOURCE(name)) {
        *number = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
        return true;
    }
    if (name[0] != '#') return false;
    char* end = nullptr;
    long value = std::strtol(name + 1, &end, 10);
    *number = static_cast<WORD>(value);
    return end && *end == '\0' && end != name + 1 && value >= 0 && value <= 0xFFFF;
}

bool matches(const ResourceName& have, LPCSTR wanted) {
    if (!wanted) return false;
    WORD number = 0;
    if (numberOf(wanted, &number)) return have.isOrdinal && have.ordinal == number;
    return !have.isOrdinal && compareAnsiNoCase(have.text, wanted) == 0;
}

const ResourceEntry* findEntry(LPCSTR type, LPCSTR name) {
    for (const auto& directory : directories())
        for (const ResourceEntry& e : directory->entries)
            if (matches(e.type, type) && matches(e.name, name)) return &e;
    return nullptr;
}

// An HRSRC is the address of its entry; only one FindResource gave counts.
const ResourceEntry* entryOf(HRSRC h) {
    for (const auto& directory : directories())
        for (const ResourceEntry& e : directory->entries)
            if (reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&e)) == h) return &e;
    return nullptr;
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

ResourceImage::ResourceImage(const void* bytes, size_t size) {
    auto entries = readImage(static_cast<const BYTE*>(bytes), size);
    directories().push_back(std::make_unique<Directory>(Directory{this, std::move(entries)}));
}

ResourceImage::~ResourceImage() {
    std::erase_if(directories(), [this](const auto& d) { return d->image == this; });
}

std::span<const BYTE> findResourceBytes(LPCSTR type, LPCSTR name) {
    const ResourceEntry* e = findEntry(type, name);
    return e ? std::span<const BYTE>(e->data, e->size) : std::span<const BYTE>();
}

std::span<const BYTE> resourceBytesFrom(const void* p) {
    auto at = reinterpret_cast<uintptr_t>(p);
    for (const auto& directory : directories())
        for (const ResourceEntry& e : directory->entries) {
            auto start = reinterpret_cast<uintptr_t>(e.data);
            if (at >= start && at < start + e.size) return {static_cast<const BYTE*>(p), start + e.size - at};
        }
    return {};
}

QIcon iconOf(HICON icon) {
    QIcon* i = Layer::get().icons.get(icon);
    return i ? *i : QIcon();
}

}  // namespace win16

using namespace win16;

HRSRC WINAPI FindResource(HINSTANCE, LPCSTR lpName, LPCSTR lpType) {
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(findEntry(lpType, lpName)));
}

DWORD WINAPI SizeofResource(HINSTANCE, HRSRC hResInfo) {
    const ResourceEntry* entry = entryOf(hResInfo);
    return entry ? entry->size : 0;
}

HGLOBAL WINAPI LoadResource(HINSTANCE, HRSRC hResInfo) {
    const ResourceEntry* entry = entryOf(hResInfo);
    if (!entry) return nullptr;
    auto& table = Layer::get().resources;
    HGLOBAL found = nullptr;
    table.forEach([&](HGLOBAL h, LoadedResource& r) {
        if (r.data == entry->data) found = h;
    });
    if (!found) found = table.add(std::make_unique<LoadedResource>(LoadedResource{entry->data, 0, 0}));
    if (LoadedResource* r = table.get(found)) ++r->loads;
    return found;
}

void FAR* WINAPI LockResource(HGLOBAL hResData) {
    LoadedResource* r = Layer::get().resources.get(hResData);
    if (!r) return nullptr;
    ++r->locks;
    return const_cast<BYTE*>(r->data);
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

// Strings live in blocks of sixteen, block n holding ids (n - 1) * 16 to n * 16 - 1, each a
// WORD length and that many UTF-16 code units; an empty string is one that is not there.
int WINAPI LoadString(HINSTANCE, UINT uID, LPSTR lpBuffer, int nBufferMax) {
    auto block = findResourceBytes(RT_STRING, MAKEINTRESOURCE(uID / 16 + 1));
    ByteReader r(block.data(), block.size());
    for (UINT i = 0; i < uID % 16; ++i) r.skip(size_t{r.word()} * 2);
    WORD length = r.word();
    std::string text = r.text(length);
    if (!r.ok() || text.empty()) {
        if (lpBuffer && nBufferMax > 0) lpBuffer[0] = '\0';
        return 0;
    }
    return copyText(text, lpBuffer, nBufferMax);
}

HICON WINAPI LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName) {
    QIcon icon = hInstance ? iconFromResources(lpIconName) : standardIcon(lpIconName);
    if (hInstance && icon.isNull()) return nullptr;
    return Layer::get().icons.add(std::make_unique<QIcon>(icon));
}

// The layer shows Qt's own cursors; a cursor handle only has to name one.
HCURSOR WINAPI LoadCursor(HINSTANCE, LPCSTR lpCursorName) {
    return IS_INTRESOURCE(lpCursorName) ? reinterpret_cast<HCURSOR>(const_cast<char*>(lpCursorName)) : nullptr;
}
