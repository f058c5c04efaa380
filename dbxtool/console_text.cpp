// dbxtool's text to a standard stream: UTF-8 bytes, or characters to a Windows console.
#include "dbxtool/console_text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace dbxtool {

#ifdef _WIN32

namespace {

// How many bytes at the end of `text` begin a character that does not end there.
std::size_t brokenTail(std::string_view text) {
    const std::size_t look = text.size() < 3 ? text.size() : 3;
    for (std::size_t back = 1; back <= look; ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead lies further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// The text as UTF-16; a byte that is no part of a UTF-8 character becomes U+FFFD.
std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), count);
    return text;
}

bool writeConsole(HANDLE console, std::wstring_view text) {
    constexpr std::size_t kPiece = 8192;  // consoles refuse very large single writes
    while (!text.empty()) {
        const auto piece = static_cast<DWORD>(text.size() < kPiece ? text.size() : kPiece);
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data(), piece, &written, nullptr) || written == 0) return false;
        text.remove_prefix(written);
    }
    return true;
}

void* consoleOf(std::FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

StreamText::StreamText(std::FILE* stream) : stream_(stream), console_(consoleOf(stream)) {}

#else

StreamText::StreamText(std::FILE* stream) : stream_(stream) {}

#endif

void StreamText::write(std::string_view utf8) {
    if (!console_) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream_);
        return;
    }
#ifdef _WIN32
    std::string text = std::move(pending_);
    text += utf8;
    const std::size_t tail = brokenTail(text);
    pending_ = text.substr(text.size() - tail);
    text.resize(text.size() - tail);
    std::fflush(stream_);  // what the C library holds for the console goes first
    if (!writeConsole(static_cast<HANDLE>(console_), wide(text)))
        std::fwrite(text.data(), 1, text.size(), stream_);
#endif
}

void StreamText::finish() {
    if (!pending_.empty()) std::fwrite(pending_.data(), 1, pending_.size(), stream_);
    pending_.clear();
    std::fflush(stream_);
}

}  // namespace dbxtool
