// csvfile.h: the CSV file as the import reads it: open for reading twice (standard input and
// pipes copied first), its encoding found from a byte order mark or given, text of another
// encoding turned into UTF-8 in a temporary file, and its delimiter found from the header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dbxfile/os.h"
#include "dbxtool/formats/csv.h"
#include "dbxtool/shared/console.h"

namespace dbxtool {

// The encodings the import reads.
enum class Encoding { Utf8, Windows1252, Utf16 };

// "line N", as messages name a line of the CSV.
std::string lineLabel(std::size_t line);

// The CSV, open for reading twice: the file itself when it is a plain file, else a copy (of
// standard input, a pipe, or the directory, which the import changes); none after saying why.
dbxfile::os::Handle openCsv(Console& console, const std::string& file, const std::string& name);

// How the file's text is to be read: its encoding, and where its text begins after a byte order
// mark that names the encoding.
struct Input {
    Encoding encoding = Encoding::Utf8;
    bool bigEndian = false;   // UTF-16 only
    std::uint64_t start = 0;  // past a UTF-16 mark
    bool looksUtf16 = false;  // without a mark: every other byte at the start is zero
};

// Reads the file's start: a UTF-16 mark decides its encoding unless another one was given.
Input inputOf(dbxfile::os::Handle fd, const std::optional<Encoding>& given);

// The file's text as UTF-8 in a temporary file that has no name, made a block at a time, so that
// the import reads it as any other; -1 after saying why, with the line and byte where the file is
// not text of its encoding.
dbxfile::os::Handle convertToTemporaryFile(Console& console, dbxfile::os::Handle from, const std::string& name,
                                           const Input& input);

// How a delimiter is named in a message and on the command line.
std::string delimiterName(char delimiter);

// The delimiter of comma, semicolon and tab, other than `besides`, that splits the header into
// field names, each once.
std::optional<char> delimiterOfHeader(dbxfile::os::Handle fd, const csv::Limits& limits, char besides = 0);

// Whether every byte of the file is a Windows-1252 character (a zero byte being none); read in
// blocks from its start.
bool readsAsWindows1252(dbxfile::os::Handle fd);

}  // namespace dbxtool
