// Icons: a group icon (RT_GROUP_ICON) lists its pictures, each an RT_ICON resource by number.
// A picture is a device-independent bitmap: a BITMAPINFOHEADER whose height counts both
// masks, the palette, the XOR bits and the 1-bit AND mask, rows bottom-up, each row padded to a
// DWORD.
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "core/internal.h"
#include "core/reader.h"

namespace win16 {

namespace {

constexpr DWORD kInfoHeaderSize = 40;
constexpr int kMaxSide = 256;
constexpr size_t kGroupEntrySize = 14;  // width, height, colours, reserved, planes, bit count, bytes, id

size_t rowBytes(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

struct DibHeader {
    int width = 0;
    int height = 0;  // of the picture, half the header's
    int bits = 0;
    DWORD coloursUsed = 0;
};

bool readHeader(ByteReader& r, DibHeader* h) {
    DWORD size = r.dword();
    auto width = static_cast<LONG>(r.dword());
    auto doubleHeight = static_cast<LONG>(r.dword());
    r.word();  // planes
    h->bits = r.word();
    DWORD compression = r.dword();
    r.skip(12);  // image size, pixels per metre either way
    h->coloursUsed = r.dword();
    r.skip(4);  // important colours
    if (!r.ok() || size < kInfoHeaderSize || !r.skip(size - kInfoHeaderSize) || compression != 0) return false;
    h->width = width;
    h->height = doubleHeight / 2;
    bool knownDepth = h->bits == 1 || h->bits == 4 || h->bits == 8 || h->bits == 24 || h->bits == 32;
    return knownDepth && width > 0 && width <= kMaxSide && doubleHeight > 0 && doubleHeight % 2 == 0 &&
           h->height <= kMaxSide;
}

QRgb colourAt(const BYTE* row, int x, int bits, const std::vector<QRgb>& palette) {
    if (bits == 24) return qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    if (bits == 32) return qRgba(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]);
    int perByte = 8 / bits;
    int shift = (perByte - 1 - x % perByte) * bits;
    size_t index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
    return index < palette.size() ? palette[index] : qRgb(0, 0, 0);
}

QImage imageFromDib(std::span<const BYTE> dib) {
    ByteReader r(dib.data(), dib.size());
    DibHeader h;
    if (!readHeader(r, &h)) return {};
    std::vector<QRgb> palette;
    if (h.bits <= 8) {
        size_t colours = h.coloursUsed ? h.coloursUsed : size_t{1} << h.bits;
        if (colours > size_t{1} << h.bits) return {};
        for (size_t i = 0; i < colours; ++i) {
            DWORD quad = r.dword();  // blue, green, red, reserved
            palette.push_back(qRgb((quad >> 16) & 0xFF, (quad >> 8) & 0xFF, quad & 0xFF));
        }
    }
    const size_t xorStride = rowBytes(h.width, h.bits), andStride = rowBytes(h.width, 1);
    const BYTE* xorBits = r.here();
    r.skip(xorStride * h.height);
    const BYTE* andBits = r.here();
    if (!r.skip(andStride * h.height)) return {};
    QImage image(h.width, h.height, QImage::Format_ARGB32);
    for (int y = 0; y < h.height; ++y) {
        const size_t fromBottom = static_cast<size_t>(h.height - 1 - y);
        const BYTE* row = xorBits + fromBottom * xorStride;
        const BYTE* mask = andBits + fromBottom * andStride;
        for (int x = 0; x < h.width; ++x) {
            QRgb colour = colourAt(row, x, h.bits, palette);
            bool transparent = mask[x / 8] & (0x80 >> (x % 8));
            if (h.bits != 32) colour = transparent ? qRgba(0, 0, 0, 0) : colour | 0xFF000000u;
            image.setPixel(x, y, colour);
        }
    }
    return image;
}

}  // namespace

QIcon iconFromResources(LPCSTR name) {
    auto group = findResourceBytes(RT_GROUP_ICON, name);
    ByteReader r(group.data(), group.size());
    r.word();  // reserved
    WORD type = r.word();
    WORD count = r.word();
    QIcon icon;
    if (!r.ok() || type != 1) return icon;
    for (WORD i = 0; i < count; ++i) {
        r.skip(kGroupEntrySize - 2);
        WORD id = r.word();
        if (!r.ok()) return QIcon();
        QImage picture = imageFromDib(findResourceBytes(RT_ICON, MAKEINTRESOURCE(id)));
        if (!picture.isNull()) icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}

}  // namespace win16
