// csv.cpp: RFC 4180 writing and reading; see csv.h.
#include "dbxtool/csv.h"

#include <algorithm>

namespace dbxtool::csv {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool needsQuotes(std::string_view field) {
    if (field.empty()) return false;
    return field.find_first_of(",\"\r\n") != std::string_view::npos || isBlank(field.front()) || isBlank(field.back());
}

// Line ends within a stretch of text: CRLF, LF and a lone CR each count once. A CR at the very
// end of the stretch counts as lone; callers only pass stretches that end before a quote.
std::size_t countLineEnds(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++count;
        } else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            ++count;
        }
    }
    return count;
}

}  // namespace

void appendField(std::string& out, std::string_view field) {
    if (!needsQuotes(field)) {
        out.append(field);
        return;
    }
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

Reader::Reader(std::string_view text) : text_(text) {
    if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

bool Reader::atLineEnd() const { return !atEnd() && (text_[pos_] == '\r' || text_[pos_] == '\n'); }

void Reader::skipLineEnd() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++currentLine_;
}

bool Reader::fail(const char* message) {
    error_ = message;
    return false;
}

bool Reader::next(std::vector<std::string>& fields) {
    if (!error_.empty()) return false;
    while (atLineEnd()) skipLineEnd();
    if (atEnd()) return false;

    rowLine_ = currentLine_;
    std::size_t count = 0;
    for (;;) {
        if (count == fields.size()) fields.emplace_back();
        std::string& field = fields[count++];
        field.clear();
        const bool ok = !atEnd() && text_[pos_] == '"' ? readQuoted(field) : readUnquoted(field);
        if (!ok) return false;
        if (atEnd() || atLineEnd()) break;
        ++pos_;  // the comma
    }
    if (!atEnd()) skipLineEnd();
    fields.resize(count);
    return true;
}

// Reads from the opening quote to just past the closing one, which must be followed by a
// comma, a line end or the end of the text.
bool Reader::readQuoted(std::string& field) {
    ++pos_;
    for (;;) {
        const std::size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos) return fail("quoted field never closed");
        const std::string_view stretch = text_.substr(pos_, quote - pos_);
        field.append(stretch);
        currentLine_ += countLineEnds(stretch);
        pos_ = quote + 1;
        if (atEnd() || text_[pos_] != '"') break;
        field += '"';
        ++pos_;
    }
    if (!atEnd() && !atLineEnd() && text_[pos_] != ',') return fail("text after a closing quote");
    return true;
}

// Reads up to the next comma, line end or the end of the text; a quote on the way is an error.
bool Reader::readUnquoted(std::string& field) {
    const std::size_t stop = std::min(text_.find_first_of(",\r\n\"", pos_), text_.size());
    if (stop < text_.size() && text_[stop] == '"') return fail("quote inside an unquoted field");
    field.append(text_.substr(pos_, stop - pos_));
    pos_ = stop;
    return true;
}

}  // namespace dbxtool::csv
