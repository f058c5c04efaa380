/*
 * Gives the import a CSV handle that can be read more than once from any offset, and finds out
 * from its bytes how they are to be read. Plain files are used as they are; other sources are
 * copied block by block to a nameless temporary file. Text in Windows-1252 or UTF-16 is rewritten
 * there as UTF-8: ToUtf8 carries half-read characters from block to block, while LineCount follows
 * its output so that a refusal can name the line. A function that makes a temporary file hands it
 * to the caller to close; on failure it reports, closes it and returns kNoFile.
 */
#include "dbxtool/sources/csvfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/block.h"
#include "dbxfile/dbxfile.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/text.h"

namespace dbxtool {

namespace {

constexpr std::size_t kCopyBlock = 64 << 10;  // read or written at once

// A copy of `from`, read to its end in blocks, in a temporary file that has no name, so that
// nothing is left behind whatever happens; -1 after saying why.
dbxfile::os::Handle copyToTemporaryFile(Console& console, dbxfile::os::Handle from, const std::string& name) {
    namespace os = dbxfile::os;
    const std::string folder = temporaryFolder();
    const os::Handle fd = namelessFileFor(console, folder, name);
    if (fd == os::kNoFile) return os::kNoFile;
    dbxfile::Block block(kCopyBlock);
    for (;;) {
        const os::Got got = os::readNext(from, block.data(), block.size());
        // A successful read of no bytes is the end, so an empty input gives an empty copy and not
        // a failure.
        if (got.ok && got.bytes == 0) return fd;
        if (!got.ok || !writeAll(fd, std::string_view(block.data(), got.bytes))) {
            // got.ok tells the two failures apart, since nothing is written after a failed read.
            // The message is built before the close, which could change errno.
            report(console, (got.ok ? "cannot copy " + name + " to " + folder : "cannot read " + name) + ": " +
                                std::strerror(errno));
            os::close(fd);
            return os::kNoFile;
        }
    }
}

// Text of another encoding as UTF-8, a block at a time; stops at the first byte that is not
// text of that encoding, with error() saying which (its byte counted from 1 in the file).
class ToUtf8 {
public:
    // Counting starts past the mark but stays relative to the file: with a two-byte mark, the
    // first byte of text is reported as byte 3.
    explicit ToUtf8(const Input& input) : input_(input), at_(input.start) {}

    // A block may end inside a UTF-16 unit or between two surrogates; pendingByte_ and high_ keep
    // the half until the next call. On failure `out` still receives the text before the fault,
    // which the caller needs to count lines.
    bool add(std::string_view bytes, std::string& out) {
        if (input_.encoding == Encoding::Windows1252) return addWindows1252(bytes, out);
        for (const char c : bytes) {
            const std::uint64_t at = at_++;
            if (!pendingByte_) {
                pendingByte_ = static_cast<unsigned char>(c);
                continue;
            }
            const unsigned first = *pendingByte_, second = static_cast<unsigned char>(c);
            pendingByte_.reset();
            // The bytes 41 00 make 0x0041 in little-endian order and 0x4100 in big-endian. `at`
            // belongs to the second byte, so the unit begins at at - 1.
            if (!addUnit(input_.bigEndian ? first << 8 | second : second << 8 | first, at - 1, out)) return false;
        }
        return true;
    }
    // At the end: nothing may be left half.
    bool finish() {
        // The byte left over is the last one read, at at_ - 1. Windows-1252 never sets either
        // half, so it passes here.
        if (pendingByte_) return fail("an odd number of bytes: " + byteAt(at_ - 1) + " is half a character");
        if (high_) return fail("a lone surrogate at " + byteAt(highAt_));
        return true;
    }
    // What is wrong, and where.
    const std::string& error() const { return error_; }

private:
    bool addWindows1252(std::string_view bytes, std::string& out) {
        const auto bad = std::find_if(bytes.begin(), bytes.end(),
                                      [](char c) { return isUnassigned1252(static_cast<unsigned char>(c)); });
        codepage::appendUtf8(out, bytes.substr(0, static_cast<std::size_t>(bad - bytes.begin())));
        if (bad != bytes.end()) {
            char value[8];
            std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned char>(*bad));
            // at_ moves on only after a whole block has passed, so here it is still the offset of
            // the block's first byte.
            return fail(std::string(value) + " at " + byteAt(at_ + static_cast<std::uint64_t>(bad - bytes.begin())) +
                        " is no character");
        }
        at_ += bytes.size();
        return true;
    }

    bool addUnit(unsigned unit, std::uint64_t at, std::string& out) {
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high_) {
            if (!low) return fail("a lone surrogate at " + byteAt(highAt_));
            // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            codepage::appendUtf8Character(out, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
            return true;
        }
        if (low) return fail("a lone surrogate at " + byteAt(at));
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
            highAt_ = at;
            return true;
        }
        codepage::appendUtf8Character(out, unit);
        return true;
    }

    static std::string byteAt(std::uint64_t offset) { return "byte " + std::to_string(offset + 1) + " of the file"; }
    bool fail(std::string what) {
        error_ = std::move(what);
        return false;
    }

    const Input input_;
    std::uint64_t at_;                           // the next byte's offset in the file
    // Optional because zero is an ordinary first byte: a big-endian "A" is 00 41.
    std::optional<unsigned char> pendingByte_;   // UTF-16: the first byte of a unit
    // Zero can mean "none", as surrogates start at 0xD800.
    unsigned high_ = 0;                          // UTF-16: a high surrogate waiting for its low one
    std::uint64_t highAt_ = 0;
    std::string error_;
};

// Line ends as the CSV reader counts them: CRLF, LF and a lone CR, each once.
class LineCount {
public:
    void add(std::string_view text) {
        for (const char c : text) {
            // The LF of a CRLF was counted with its CR, even when the CR ended the previous call's
            // text. "a\r\n\n" counts two ends, so line() gives 3.
            if (c == '\n' && !afterCr_) ++lines_;
            if (c == '\r') ++lines_;
            afterCr_ = c == '\r';
        }
    }
    std::size_t line() const { return lines_ + 1; }

private:
    std::size_t lines_ = 0;
    bool afterCr_ = false;
};

// Whether `file` is the folder's directory itself, which the import is about to change.
bool isTheDirectory(dbxfile::os::Handle file) {
    // Compared by file identity, so the directory is recognised under another path too.
    const std::optional<dbxfile::os::FileId> directory = dbxfile::os::idAt(dbxfile::kDatabase);
    return directory && *directory == dbxfile::os::idOf(file);
}

// Whether the first row of the file, split on `delimiter`, is field names only, each once.
bool splitsIntoFieldNames(dbxfile::os::Handle fd, const csv::Limits& limits, char delimiter) {
    csv::Reader reader(fd, 0, limits, delimiter);
    std::vector<std::string> names;
    if (!reader.next(names)) return false;
    std::vector<int> seen;
    for (const std::string& name : names) {
        const std::optional<int> field = fieldNamed(name);
        // Duplicates are found by field number, not by spelling, so two names that fieldNamed maps
        // to one field also fail.
        if (!field || std::find(seen.begin(), seen.end(), *field) != seen.end()) return false;
        seen.push_back(*field);
    }
    return true;
}

}  // namespace

std::string lineLabel(std::size_t line) { return "line " + std::to_string(line); }

Input inputOf(dbxfile::os::Handle fd, const std::optional<Encoding>& given) {
    char head[16];  // a mark, or the first names of a header
    const dbxfile::os::Got got = dbxfile::os::readAt(fd, head, sizeof head, 0);
    // A failed read counts as an empty start: no mark is found and the given encoding, or UTF-8,
    // stands.
    const std::string_view start(head, got.ok ? got.bytes : 0);
    Input input;
    input.encoding = given.value_or(Encoding::Utf8);
    const bool little = start.starts_with("\xFF\xFE"), big = start.starts_with("\xFE\xFF");
    // With another encoding given, the mark's bytes stay part of the text. UTF-16 given without a
    // mark is read as little-endian.
    if ((little || big) && (!given || *given == Encoding::Utf16)) {
        input.encoding = Encoding::Utf16;
        input.bigEndian = big;
        input.start = 2;
    } else if (!given && start.size() >= 4) {
        const std::size_t even = start.size() & ~std::size_t{1};
        // `zeros` is the place of the zero byte within each pair: 0 fits 00 63, 1 fits 63 00. All
        // the pairs must fit, and the result is only a hint: the encoding stays UTF-8.
        for (std::size_t zeros : {std::size_t{0}, std::size_t{1}}) {  // big-endian ASCII, then little-endian
            bool every = true;
            for (std::size_t at = 0; at < even && every; at += 2)
                every = start[at + zeros] == '\0' && start[at + 1 - zeros] != '\0';
            input.looksUtf16 = input.looksUtf16 || every;
        }
    }
    return input;
}

// `input` must name Windows-1252 or UTF-16, as ToUtf8 takes anything else for UTF-16 units. `from`
// stays open and remains the caller's.
dbxfile::os::Handle convertToTemporaryFile(Console& console, dbxfile::os::Handle from, const std::string& name,
                                           const Input& input) {
    namespace os = dbxfile::os;
    const std::string folder = temporaryFolder();
    const os::Handle to = namelessFileFor(console, folder, name);
    if (to == os::kNoFile) return os::kNoFile;
    dbxfile::Block block(kCopyBlock);
    std::string text;
    ToUtf8 converter(input);
    LineCount lines;
    const auto abandon = [&](const std::string& why) {
        report(console, why);
        os::close(to);
        return os::kNoFile;
    };
    for (std::uint64_t at = input.start;;) {
        const os::Got got = os::readAt(from, block.data(), block.size(), static_cast<std::int64_t>(at));
        if (!got.ok) return abandon("cannot read " + name + ": " + std::strerror(errno));
        at += got.bytes;
        const bool fine = got.bytes > 0 ? converter.add(std::string_view(block.data(), got.bytes), text)
                                        : converter.finish();
        // Counted before the failure check, because `text` then ends just before the bad character
        // and the label names its line.
        lines.add(text);
        if (!fine) {
            const char* encoding = input.encoding == Encoding::Utf16 ? "UTF-16" : "Windows-1252";
            return abandon("the import was refused, nothing was written:\n  " + lineLabel(lines.line()) +
                           ": the text is not " + encoding + " (" + converter.error() + ")");
        }
        if (!writeAll(to, text)) return abandon("cannot copy " + name + " to " + folder + ": " + std::strerror(errno));
        // Without this the next round would count and write the same text again.
        text.clear();
        if (got.bytes == 0) return to;
    }
}

dbxfile::os::Handle openCsv(Console& console, const std::string& file, const std::string& name) {
    namespace os = dbxfile::os;
    // `name` serves only the messages; `file` decides what is opened.
    if (file == "-") return copyToTemporaryFile(console, os::standardInput(), name);
    const os::Handle fd = os::open(file.c_str(), os::Read);
    if (fd == os::kNoFile) {
        report(console, "cannot read " + name + ": " + std::strerror(errno));
        return os::kNoFile;
    }
    if (os::isPlainFile(fd) && !isTheDirectory(fd)) return fd;
    // The original is closed whether or not the copy succeeded; kNoFile passes through to the
    // caller.
    const os::Handle copy = copyToTemporaryFile(console, fd, name);
    os::close(fd);
    return copy;
}

std::string delimiterName(char delimiter) { return delimiter == '\t' ? "tab" : "'" + std::string(1, delimiter) + "'"; }

std::optional<char> delimiterOfHeader(dbxfile::os::Handle fd, const csv::Limits& limits, char besides) {
    // A header of a single field name splits alike under all three, so the comma, tried first, is
    // returned unless it is `besides`.
    for (const char delimiter : {',', ';', '\t'})
        if (delimiter != besides && splitsIntoFieldNames(fd, limits, delimiter)) return delimiter;
    return std::nullopt;
}

// An empty file passes and a read error does not. True is no proof of the encoding, as much UTF-8
// passes too: C3 A4 reads as two characters. The zero byte is what turns away ASCII text in
// UTF-16.
bool readsAsWindows1252(dbxfile::os::Handle fd) {
    dbxfile::Block block(kCopyBlock);
    for (std::int64_t at = 0;;) {
        const dbxfile::os::Got got = dbxfile::os::readAt(fd, block.data(), block.size(), at);
        if (!got.ok) return false;
        if (got.bytes == 0) return true;
        const std::string_view bytes(block.data(), got.bytes);
        if (std::any_of(bytes.begin(), bytes.end(),
                        [](char c) { return c == '\0' || isUnassigned1252(static_cast<unsigned char>(c)); }))
            return false;
        at += static_cast<std::int64_t>(got.bytes);
    }
}

}  // namespace dbxtool
