// csv.h: RFC 4180 rows for the export and import of the station directory.
//
// Fields are byte strings: UTF-8 passes through untouched, and so does any other byte,
// NUL included. The reader works on a whole text in memory and never copies it; each row
// costs time in proportion to its own length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dbxtool::csv {

// Writes one field: quoted (with doubled quotes) when it holds a comma, a quote, CR or LF, or
// begins or ends with a blank (space or tab), so that no reader trims it; otherwise as it is.
void appendField(std::string& out, std::string_view field);

// Writes a whole row: fields separated by commas, ended by CRLF. A row of one empty field is
// written as "" because a bare CRLF would read back as an empty line, not as a row.
void appendRow(std::string& out, const std::vector<std::string>& fields);

// Reads rows one at a time from a whole text held in memory. The text must outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view text);  // a UTF-8 byte order mark at the start is skipped

    // The next row into `fields`, reusing its strings. Returns false at the end of the text or
    // on a malformed row, after which error() says what was wrong and every call returns false.
    // A row ends at CRLF, LF, a lone CR or the end of the text; quoted fields may hold commas,
    // doubled quotes, CR and LF. Physically empty lines are skipped, not rows.
    bool next(std::vector<std::string>& fields);

    // The 1-based line on which the row returned last (or the malformed one) began; 0 before.
    std::size_t line() const { return rowLine_; }

    // Empty while all is well; else a short English description.
    const std::string& error() const { return error_; }

private:
    bool atEnd() const { return pos_ == text_.size(); }
    bool atLineEnd() const;
    void skipLineEnd();
    bool readQuoted(std::string& field);
    bool readUnquoted(std::string& field);
    bool fail(const char* message);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t currentLine_ = 1;
    std::size_t rowLine_ = 0;
    std::string error_;
};

}  // namespace dbxtool::csv
