// console_text.h: dbxtool's text to a standard stream. A console window shows the bytes it is
// given in its own code page, so UTF-8 there shows each character beyond ASCII as two or three
// glyphs. Text for a console goes to it as characters (UTF-16, WriteConsoleW) whatever its code
// page; text for a file or a pipe stays the UTF-8 bytes it is on every system.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace dbxtool {

class StreamText {
public:
    explicit StreamText(std::FILE* stream);
    StreamText(const StreamText&) = delete;
    StreamText& operator=(const StreamText&) = delete;
    // UTF-8 text, in pieces that may break a character anywhere.
    void write(std::string_view utf8);
    // Writes what is left of a broken character as it stands; flushes the stream.
    void finish();

private:
    std::FILE* stream_;
    void* console_ = nullptr;  // the console the stream shows in, if it is one
    std::string pending_;      // the start of a character that the last piece broke off
};

}  // namespace dbxtool
