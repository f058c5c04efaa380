// csv.cpp: RFC 4180 writing and reading; see csv.h.
#include "dbxtool/formats/csv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dbxfile/os.h"

namespace dbxtool::csv {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool needsQuotes(std::string_view field) {
    if (field.empty()) return false;
    return field.find_first_of(",\"\r\n") != std::string_view::npos || isBlank(field.front()) || isBlank(field.back());
}

constexpr std::size_t kSeekRead = 4 << 10;  // the first read after a seek: a row is seldom longer

// The bytes that end an unquoted field, or make it malformed: the delimiter among them.
struct UnquotedStops {
    bool byte[256] = {};
    constexpr explicit UnquotedStops(char delimiter) {
        for (char c : {delimiter, '\r', '\n', '"'}) byte[static_cast<unsigned char>(c)] = true;
    }
};
constexpr UnquotedStops kCommaStops(','), kSemicolonStops(';'), kTabStops('\t');

const bool* unquotedStops(char delimiter) {
    return delimiter == ';' ? kSemicolonStops.byte : delimiter == '\t' ? kTabStops.byte : kCommaStops.byte;
}

// Where a spreadsheet splitting at a semicolon or a tab, or one that does not keep a line end
// inside quotes, begins a cell: after each of these.
constexpr std::string_view kCellBreaks = ";\t\r\n";

void appendQuoted(std::string& out, std::string_view field) {
    out += '"';
    for (std::size_t start = 0;;) {
        const std::size_t quote = field.find('"', start);
        if (quote == std::string_view::npos) {
            out.append(field.substr(start));
            break;
        }
        out.append(field.substr(start, quote + 1 - start));
        out += '"';
        start = quote + 1;
    }
    out += '"';
}

}  // namespace

void appendField(std::string& out, std::string_view field) {
    if (needsQuotes(field))
        appendQuoted(out, field);
    else
        out.append(field);
}

void appendRow(std::string& out, const std::vector<std::string>& fields) {
    if (fields.size() == 1 && fields.front().empty()) {
        out += "\"\"";
    } else {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += ',';
            appendField(out, fields[i]);
        }
    }
    out += "\r\n";
}

bool isDelimiter(char c) { return c == ',' || c == ';' || c == '\t'; }

Reader::Reader(std::string_view text, Limits limits, char delimiter)
    : limits_(limits), delimiter_(isDelimiter(delimiter) ? delimiter : ','), stops_(unquotedStops(delimiter_)),
      block_(text) {
    skipByteOrderMark();
}

Reader::Reader(dbxfile::os::Handle fd, std::uint64_t start, Limits limits, char delimiter)
    : limits_(limits),
      delimiter_(isDelimiter(delimiter) ? delimiter : ','),
      stops_(unquotedStops(delimiter_)),
      fd_(fd),
      buffer_(kReadBlock),
      nextRead_(kReadBlock),
      blockStart_(start) {
    skipByteOrderMark();
}

void Reader::skipByteOrderMark() {
    if (!atEnd() && block_.substr(pos_).starts_with(kByteOrderMark)) pos_ += kByteOrderMark.size();
}

// The next block of the file, from where the last one ended; false at its end or on a read error.
bool Reader::fill() {
    if (fd_ == dbxfile::os::kNoFile || !error_.empty()) return false;
    blockStart_ += block_.size();
    block_ = {};
    pos_ = 0;
    const dbxfile::os::Got read =
        dbxfile::os::readAt(fd_, buffer_.data(), nextRead_, static_cast<std::int64_t>(blockStart_));
    const std::size_t got = read.bytes;
    if (!read.ok) {
        rowLine_ = currentLine_;
        return fail(std::string("the file cannot be read: ") + std::strerror(errno));
    }
    nextRead_ = std::min(2 * nextRead_, kReadBlock);
    block_ = std::string_view(buffer_.data(), got);
    return got > 0;
}

bool Reader::atEnd() { return pos_ == block_.size() && !fill(); }

bool Reader::atLineEnd() { return !atEnd() && (peek() == '\r' || peek() == '\n'); }

void Reader::skipLineEnd() {
    const char c = peek();
    ++pos_;
    if (c == '\r' && !atEnd() && peek() == '\n') ++pos_;
    ++currentLine_;
}

bool Reader::fail(const std::string& message) {
    if (error_.empty()) error_ = message;  // the first cause, not what followed from it
    return false;
}

bool Reader::stopAtLongField() {
    stoppedAtLongField_ = true;
    return fail("a field of more than " + std::to_string(limits_.fieldBytes) + " bytes");
}

void Reader::seek(std::uint64_t offset) {
    error_.clear();
    stoppedAtLongField_ = false;
    currentLine_ = 1;
    rowLine_ = 0;
    if (fd_ == dbxfile::os::kNoFile) {
        pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, block_.size()));
    } else if (offset >= blockStart_ && offset - blockStart_ <= block_.size()) {
        pos_ = static_cast<std::size_t>(offset - blockStart_);
    } else {
        blockStart_ = offset;
        block_ = {};
        pos_ = 0;
        nextRead_ = kSeekRead;
    }
}

bool Reader::next(std::vector<std::string>& fields) {
    if (!error_.empty()) return false;
    while (atLineEnd()) skipLineEnd();
    if (atEnd()) return false;

    rowLine_ = currentLine_;
    rowOffset_ = blockStart_ + pos_;
    std::size_t count = 0;
    for (;;) {
        const bool kept = count < limits_.fields;
        if (kept && count == fields.size()) fields.emplace_back();
        std::string& field = kept ? fields[count] : spare_;
        field.clear();
        fieldRoom_ = limits_.fieldBytes;
        keeping_ = kept;
        fieldCut_ = false;
        const bool ok = !atEnd() && peek() == '"' ? readQuoted(field) : readUnquoted(field);
        if (kept) {
            if (cut_.size() <= count) cut_.resize(count + 1);
            cut_[count] = fieldCut_;
        }
        ++count;
        if (!ok) {
            if (stoppedAtLongField_) endRow(fields, count);  // what there is of it, for a message
            return false;
        }
        if (atEnd() || atLineEnd()) break;
        ++pos_;  // the delimiter
    }
    if (!error_.empty()) return false;  // the file could not be read on
    if (!atEnd()) skipLineEnd();
    endRow(fields, count);
    return true;
}

void Reader::endRow(std::vector<std::string>& fields, std::size_t count) {
    width_ = count;
    fields.resize(std::min(count, limits_.fields));
    cut_.resize(fields.size());
}

// Adds what the field may still keep; the rest only marks it as cut.
void Reader::keep(std::string& field, std::string_view bytes) {
    if (bytes.size() > fieldRoom_) {
        fieldCut_ = true;
        bytes = bytes.substr(0, fieldRoom_);
    }
    if (keeping_) field.append(bytes);
    fieldRoom_ -= bytes.size();
}

// Line ends inside a quoted field: CRLF, LF and a lone CR each count once, also when a block
// ends between the CR and the LF.
void Reader::countLineEnds(std::string_view stretch) {
    if (stretch.empty()) return;
    if (!std::memchr(stretch.data(), '\r', stretch.size()) && !std::memchr(stretch.data(), '\n', stretch.size())) {
        afterCr_ = false;
        return;
    }
    for (const char c : stretch) {
        if (c == '\n' && !afterCr_) ++currentLine_;
        if (c == '\r') ++currentLine_;
        afterCr_ = c == '\r';
    }
}

// Reads from the opening quote to just past the closing one, which must be followed by a
// comma, a line end or the end of the text.
bool Reader::readQuoted(std::string& field) {
    ++pos_;
    afterCr_ = false;
    for (;;) {
        if (atEnd()) return fail("quoted field never closed");
        const std::string_view rest = block_.substr(pos_);
        const std::size_t quote = rest.find('"');
        const std::string_view stretch = rest.substr(0, quote);
        keep(field, stretch);
        if (fieldCut_ && limits_.stopAtLongField) return stopAtLongField();
        countLineEnds(stretch);
        if (quote == std::string_view::npos) {
            pos_ = block_.size();
            continue;
        }
        pos_ += quote + 1;
        if (atEnd() || peek() != '"') break;
        keep(field, "\"");
        if (fieldCut_ && limits_.stopAtLongField) return stopAtLongField();
        afterCr_ = false;
        ++pos_;
    }
    if (!atEnd() && !atLineEnd() && peek() != delimiter_) return fail("text after a closing quote");
    return true;
}

// Reads up to the next delimiter, line end or the end of the text; a quote on the way is an error.
bool Reader::readUnquoted(std::string& field) {
    while (!atEnd()) {
        const std::size_t start = pos_;
        while (pos_ < block_.size() && !stops_[static_cast<unsigned char>(block_[pos_])]) ++pos_;
        keep(field, block_.substr(start, pos_ - start));
        if (fieldCut_ && limits_.stopAtLongField) return stopAtLongField();
        if (pos_ < block_.size()) return peek() != '"' || fail("quote inside an unquoted field");
    }
    return true;
}

bool needsFormulaGuard(std::string_view cell) {
    const std::size_t at = cell.find_first_not_of('\'');
    return at != std::string_view::npos && std::string_view("=+-@\t\r").find(cell[at]) != std::string_view::npos;
}

// The inserted ' is no cell break, and needsFormulaGuard looks past every ', so that each part
// is judged alike before and after the guards: which is why one ' taken off where the test
// holds gives back exactly the value.
std::string withFormulaGuards(std::string_view value) {
    std::string cell;
    cell.reserve(value.size() + 1);
    for (std::size_t part = 0;;) {
        if (needsFormulaGuard(value.substr(part))) cell += '\'';
        const std::size_t end = value.find_first_of(kCellBreaks, part);
        if (end == std::string_view::npos) {
            cell.append(value.substr(part));
            return cell;
        }
        cell.append(value.substr(part, end + 1 - part));
        part = end + 1;
    }
}

std::string_view withoutFormulaGuards(std::string_view cell, std::string& room) {
    if (cell.find('\'') == std::string_view::npos) return cell;
    room.clear();
    for (std::size_t part = 0;;) {
        if (cell.substr(part).starts_with('\'') && needsFormulaGuard(cell.substr(part + 1))) ++part;
        const std::size_t end = cell.find_first_of(kCellBreaks, part);
        if (end == std::string_view::npos) return room.append(cell.substr(part));
        room.append(cell.substr(part, end + 1 - part));
        part = end + 1;
    }
}

void appendSpreadsheetSafeField(std::string& out, std::string_view field) {
    const std::string cell = withFormulaGuards(field);
    if (needsQuotes(cell) || cell.find_first_of(";\t") != std::string::npos)
        appendQuoted(out, cell);
    else
        out.append(cell);
}

bool needsSpreadsheetCare(std::string_view field) {
    return needsFormulaGuard(field) || field.find_first_of(kCellBreaks) != std::string_view::npos;
}

}  // namespace dbxtool::csv
