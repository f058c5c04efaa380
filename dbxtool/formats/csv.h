// csv.h: RFC 4180 rows for the export and import of the station directory.
//
// Fields are byte strings: UTF-8 passes through untouched, and so does any other byte,
// NUL included. The reader works on a whole text in memory, which it never copies, or on a file
// read a block at a time; each row costs time in proportion to its own length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbxfile/block.h"
#include "dbxfile/os.h"

namespace dbxtool::csv {

// Writes one field: quoted (with doubled quotes) when it holds a comma, a quote, CR or LF, or
// begins or ends with a blank (space or tab), so that no reader trims it; otherwise as it is.
void appendField(std::string& out, std::string_view field);

// Writes a whole row: fields separated by commas, ended by CRLF. A row of one empty field is
// written as "" because a bare CRLF would read back as an empty line, not as a row.
void appendRow(std::string& out, const std::vector<std::string>& fields);

// Whether a spreadsheet would take the cell for a formula: it begins with =, +, -, @, a tab or a
// CR, after any ' put before it. export --spreadsheet-safe puts one ' more before such a cell,
// and import --spreadsheet-safe takes one off, so that the two give every value back as it was,
// one that begins with ' too.
bool needsFormulaGuard(std::string_view cell);

// A value as export --spreadsheet-safe writes it, before the quoting: a ' put before it where
// needsFormulaGuard says so, and so after each semicolon, tab, CR and LF in it. A spreadsheet
// that splits lines at semicolons or tabs (as the German ones do) sees the quotes of a comma
// CSV only at the start of a field, and begins a cell (or a row) at each of these bytes.
std::string withFormulaGuards(std::string_view value);

// The value withFormulaGuards made `cell` from: one ' taken off wherever it puts one, every
// other byte kept. Gives `cell` itself when it holds no ', else the value in `room`.
std::string_view withoutFormulaGuards(std::string_view cell, std::string& room);

// Writes a field as export --spreadsheet-safe does: guarded, and quoted as appendField quotes
// and also when it holds a semicolon or a tab, so that a reader splitting at any of the
// common delimiters and honouring quotes keeps it one cell.
void appendSpreadsheetSafeField(std::string& out, std::string_view field);

// Whether appendSpreadsheetSafeField may write the field otherwise than appendField.
bool needsSpreadsheetCare(std::string_view field);

// What a reader asks of a file at once: the memory it holds beside the row it reads.
constexpr std::size_t kReadBlock = 64 << 10;

// What a reader keeps of a row; the rest of a longer field, or the fields of a wider row, are
// read over and counted but not kept, so that a row's memory stays bounded whatever its length.
struct Limits {
    std::size_t fieldBytes = SIZE_MAX;  // of each field
    std::size_t fields = SIZE_MAX;      // of each row
    bool stopAtLongField = false;       // a longer field ends the reading, unread to its end
};

// Whether the reader takes the byte as a delimiter: a comma, a semicolon or a tab.
bool isDelimiter(char c);

// Reads rows one at a time, from a whole text held in memory or from an open file in blocks.
// Fields are separated by `delimiter`, a comma, a semicolon or a tab (anything else is a comma).
class Reader {
public:
    // The text must outlive the reader. A UTF-8 byte order mark at the start is skipped.
    explicit Reader(std::string_view text, Limits limits = {}, char delimiter = ',');
    // Reads the open file `fd` from byte `start` on with pread, one block at a time, so that
    // the reader holds no more than a block and the kept fields of one row. A byte order mark
    // at `start` is skipped. The descriptor stays the caller's.
    Reader(dbxfile::os::Handle fd, std::uint64_t start, Limits limits = {}, char delimiter = ',');
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next row into `fields`, reusing its strings. Returns false at the end of the text or
    // on a malformed row, after which error() says what was wrong and every call returns false.
    // A row ends at CRLF, LF, a lone CR or the end of the text; quoted fields may hold the
    // delimiter, doubled quotes, CR and LF. Physically empty lines are skipped, not rows. A file that
    // cannot be read on ends the rows the same way, error() saying so.
    bool next(std::vector<std::string>& fields);

    // The 1-based line on which the row returned last (or the malformed one) began; 0 before.
    std::size_t line() const { return rowLine_; }
    // Where that row began: its first byte's offset in the text or the file.
    std::uint64_t offset() const { return rowOffset_; }
    // How many fields that row had, those beyond Limits::fields included.
    std::size_t width() const { return width_; }
    // Whether a kept field of that row was longer than Limits::fieldBytes: it then holds only
    // the first fieldBytes bytes.
    bool cut(std::size_t field) const { return cut_[field] != 0; }
    // With Limits::stopAtLongField: whether the reading stopped at a field longer than that.
    // next() then returned false; its vector holds the fields up to the long one (its first
    // bytes last, when it was kept), and width() counts them.
    bool stoppedAtLongField() const { return stoppedAtLongField_; }

    // Goes on at `offset`, which must be where a row begins, as offset() gave it, also after
    // an error. Lines are counted from 1 there. An offset within the block at hand needs no
    // read; elsewhere the first read is a small one, since a row is seldom long.
    void seek(std::uint64_t offset);

    // Empty while all is well; else a short English description.
    const std::string& error() const { return error_; }

private:
    bool atEnd();
    bool atLineEnd();
    char peek() const { return block_[pos_]; }
    bool fill();
    void skipByteOrderMark();
    void skipLineEnd();
    void keep(std::string& field, std::string_view bytes);
    void endRow(std::vector<std::string>& fields, std::size_t count);
    void countLineEnds(std::string_view stretch);
    bool readQuoted(std::string& field);
    bool readUnquoted(std::string& field);
    bool fail(const std::string& message);
    bool stopAtLongField();

    Limits limits_;
    char delimiter_;
    const bool* stops_;             // the bytes that end an unquoted field, of 256
    dbxfile::os::Handle fd_ = dbxfile::os::kNoFile;  // none: the text is all in block_
    dbxfile::Block buffer_;         // the file's block, page-aligned
    std::size_t nextRead_ = 0;      // how much the next read of the file asks for
    std::string_view block_;        // the bytes at hand
    std::uint64_t blockStart_ = 0;  // where they lie in the text or file
    std::size_t pos_ = 0;           // the reading position in block_
    std::size_t currentLine_ = 1;
    std::size_t rowLine_ = 0;
    std::uint64_t rowOffset_ = 0;
    std::size_t width_ = 0;
    std::vector<char> cut_;         // of each kept field
    std::size_t fieldRoom_ = 0;     // what the field being read may still keep
    bool keeping_ = false;          // of the field being read: false beyond Limits::fields
    bool fieldCut_ = false;
    bool stoppedAtLongField_ = false;
    bool afterCr_ = false;          // in a quoted field: the last byte was a CR
    std::string spare_;             // a field beyond Limits::fields, read over
    std::string error_;
};

}  // namespace dbxtool::csv
