// reader.h: reads the little-endian binary formats of compiled resources (the .res image,
// templates, string blocks, icons) within the bytes they were given. A read past the end
// fails, and every read after it fails too, so that a parser checks ok() once per step.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace win16 {

// A resource name in a compiled format: 0xFFFF and an ordinal, or a UTF-16 string, which the
// layer keeps in Windows-1252.
struct ResourceName {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string text;
};

class ByteReader {
public:
    ByteReader(const BYTE* data, size_t size) : base_(data), size_(data ? size : 0) {}

    bool ok() const { return ok_; }
    size_t offset() const { return at_; }
    size_t remaining() const { return ok_ ? size_ - at_ : 0; }
    const BYTE* here() const { return base_ + at_; }

    // Steps over n bytes; false, and failed from then on, when fewer are left.
    bool skip(size_t n) {
        if (!ok_ || n > size_ - at_) return ok_ = false;
        at_ += n;
        return true;
    }
    // Steps to the next multiple of `alignment` from the start of the data.
    bool align(size_t alignment) { return skip((alignment - at_ % alignment) % alignment); }

    WORD word() { return static_cast<WORD>(little(2)); }
    DWORD dword() { return little(4); }
    short shortValue() { return static_cast<short>(word()); }

    // A UTF-16 string, in Windows-1252: up to its zero terminator, or `units` code units of a
    // counted string (a string table's).
    std::string text(size_t units = SIZE_MAX);
    // 0xFFFF and an ordinal, or a zero-terminated UTF-16 string.
    ResourceName name();
    // As name(), with 0x0000 alone for none (a form's menu, class and caption).
    ResourceName optionalName() {
        if (peekWord() == 0) {
            word();
            return {};
        }
        return name();
    }

private:
    DWORD little(size_t n) {
        const BYTE* p = here();
        if (!skip(n)) return 0;
        DWORD value = 0;
        for (size_t i = n; i-- > 0;) value = value << 8 | p[i];
        return value;
    }
    WORD peekWord() const { return ok_ && size_ - at_ >= 2 ? static_cast<WORD>(base_[at_] | base_[at_ + 1] << 8) : 0; }

    const BYTE* base_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace win16
