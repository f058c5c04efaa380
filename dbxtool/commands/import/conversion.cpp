/*
 * Turns CSV text into fixed-size station records in two passes over one reader. header has to
 * succeed first, since it fills columns_, the field number of each column, by which makeRecord
 * places every value. rows then checks the rows and keeps of a good one its callsign and file
 * offset, not its record; reread goes back to such an offset and builds the record anew through
 * the same makeRecord and putValue. Problems are collected through problem, and importFailed
 * prints them as one report.
 */
#include "dbxtool/commands/import/conversion.h"

#include <algorithm>
#include <cstring>

#include "codepage/codepage.h"
#include "dbxtool/commands/options.h"
#include "dbxtool/shared/fieldforms.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/text.h"

namespace dbxtool::importing {

namespace {

constexpr std::size_t kQuotedCharacters = 40;  // of a value in a message

// The longest field's text in UTF-8 takes at most this many bytes, each Windows-1252 character
// at most three: a longer value fits no field, and the reader keeps no more of it.
constexpr std::size_t kLongestValueBytes = [] {
    std::size_t longest = 0;
    for (const dbxfile::Field& f : dbxfile::kFields) longest = std::max(longest, f.capacity - 1);
    return 3 * longest;
}();

}  // namespace

std::string quotedStart(std::string_view ansi) {
    // The length is counted in Windows-1252 bytes, one to a character, so the cut cannot split
    // one: 40 characters are shown whole, 41 as the first 40 and the dots.
    if (ansi.size() <= kQuotedCharacters) return inQuotes(ansi);
    return "\"" + displayText(ansi.substr(0, kQuotedCharacters)) + "...\"";
}

csv::Limits CsvImport::limitsFor(const ImportOptions& options) {
    return {kLongestValueBytes, kFieldCount + 1, !options.truncate};
}

bool CsvImport::header() {
    std::vector<std::string> names;
    // A stop at a long field still leaves names to look at, so a wrong name before it is reported
    // first.
    if (!reader_.next(names) && !reader_.stoppedAtLongField())
        return reader_.error().empty() ? problem("the file is empty: no header row")
                                       : headerProblem(lineLabel(reader_.line()) + ": " + reader_.error());
    // Kept are the first kFieldCount + 1 names, or those up to one too long for any field: more
    // than kFieldCount must repeat one or name none, and the long one names none.
    for (const std::string& name : names) {
        const std::optional<int> field = fieldNamed(name);
        if (!field)
            return headerProblem(lineLabel(reader_.line()) + ": " + quotedStart(name) +
                                 " is no field; the header names some of " + kFieldHelp);
        if (std::find(columns_.begin(), columns_.end(), *field) != columns_.end())
            return headerProblem(lineLabel(reader_.line()) + ": the field " + name + " comes twice");
        // The position in columns_ is the column's position in the file. As no field comes twice,
        // there are at most kFieldCount columns.
        columns_.push_back(*field);
    }
    if (reader_.stoppedAtLongField()) return headerProblem(lineLabel(reader_.line()) + ": " + reader_.error());
    if (std::find(columns_.begin(), columns_.end(), kCallField) == columns_.end())
        return problem(lineLabel(reader_.line()) + ": the header has no call column, which names each station");
    return true;
}

void CsvImport::rows(RowKeys& kept) {
    char record[kRecordSize];
    std::optional<CallsignTable> onceEach;
    if (options_.updateFile) onceEach.emplace(RowCall{&kept});
    for (std::size_t rowsRead = 0; reader_.next(values_); ++rowsRead) {
        // Refused rows count too. The test comes after a successful read, so a file of exactly
        // kMostRows rows passes and the next row ends the reading.
        if (rowsRead == kMostRows) {
            problem(lineLabel(reader_.line()) + ": more rows than a directory can hold (" +
                    std::to_string(kMostRows) + " stations)");
            return;
        }
        // makeRecord takes columns_[i] for each value, so a row of another width must not reach
        // it.
        if (reader_.width() != columns_.size()) {
            problem(lineLabel(reader_.line()) + ": " + std::to_string(reader_.width()) + " values for the " +
                    std::to_string(columns_.size()) + " columns of the header");
            continue;
        }
        if (!makeRecord(reader_.line(), record)) continue;
        // Callsigns are compared as they stand in the record, after conversion and any cut,
        // because that is the form stored.
        if (onceEach && comesAgain(*onceEach, record)) continue;
        kept.add(dbxfile::callsignOf(record), reader_.offset());
        keepNotes(kept.count() - 1);
        if (onceEach) {
            // lines_ grows in step with kept, which makes a row's number in the table its index
            // here too; kept must therefore be empty when the pass begins.
            lines_.push_back(reader_.line());
            bool added = false;
            onceEach->add(kept.callOf(kept.count() - 1), kept.count() - 1, &added);
        }
    }
    if (reader_.stoppedAtLongField())
        longValue();
    else if (!reader_.error().empty())
        problem(lineLabel(reader_.line()) + ": " + reader_.error());
}

bool CsvImport::reread(const RowKeys& rows, std::uint32_t row, char* record) {
    reader_.seek(rows.offsetOf(row));
    return reader_.next(values_) && reader_.width() == columns_.size() && makeRecord(0, record) &&
           dbxfile::callsignOf(record) == rows.callOf(row);
}

void CsvImport::forgetNotes() {
    // Swapping with an empty vector gives the memory back, which clear() need not do. From then on
    // notesOf answers 0 for every row.
    std::vector<RowNotes>().swap(notes_);
    std::vector<std::uint32_t>().swap(smallLetterRows_);
}

std::vector<std::size_t> CsvImport::linesAt(const std::vector<std::uint64_t>& offsets) const {
    // A reader of its own leaves the place of reader_ alone; the same limits and delimiter make
    // the rows begin at the same offsets.
    csv::Reader reader(fd_, 0, limits_, delimiter_);
    std::vector<std::string> values;
    std::vector<std::size_t> lines;
    // The inner loop serves equal offsets with the same line. An offset at which no row begins
    // holds up those after it, and they all come out as 0.
    while (lines.size() < offsets.size() && reader.next(values))
        while (lines.size() < offsets.size() && offsets[lines.size()] == reader.offset())
            lines.push_back(reader.line());
    lines.resize(offsets.size());  // 0 for a row no longer there, had the file changed
    return lines;
}

bool CsvImport::makeRecord(std::size_t line, char* record) {
    std::memset(record, 0, kRecordSize);
    note_ = 0;
    smallLetterCall_ = false;
    bool fine = true;
    // The loop goes on after a wrong value, so that one run names all the row's problems. The
    // record is then incomplete and may not be used.
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const std::string_view value =
            options_.spreadsheetSafe ? csv::withoutFormulaGuards(values_[i], unguarded_) : values_[i];
        if (line > 0) {  // the notes are kept of the first reading alone
            if (watching_) noteValue(columns_[i], value);
            noteForm(columns_[i], value);
        }
        notUtf8_ = false;
        const std::optional<std::string> wrong = putValue(columns_[i], value, reader_.cut(i), record);
        if (!wrong) continue;
        fine = false;
        if (line == 0) continue;
        const std::string where = lineLabel(line) + ", " + kFieldNames[columns_[i]] + ": ";
        if (notUtf8_ && looksWindows1252()) {  // the cause named once, at its first problem
            if (!toldWindows1252_)
                problem(where + *wrong + "; the file looks like Windows-1252: try --encoding windows-1252");
            toldWindows1252_ = true;
            continue;
        }
        problem(where + *wrong);
    }
    return fine;
}

bool CsvImport::headerProblem(std::string text) {
    if (options_.delimiter != 0)
        if (const std::optional<char> other = delimiterOfHeader(fd_, limits_, delimiter_))
            return problem(lineLabel(reader_.line()) + ": the header splits on " + delimiterName(*other) +
                           ": try --delimiter " + delimiterName(*other));
    return problem(std::move(text));
}

bool CsvImport::looksWindows1252() {
    if (!asItIs_) return false;
    if (!readsAsWindows1252_) readsAsWindows1252_ = readsAsWindows1252(fd_);
    return *readsAsWindows1252_;
}

void CsvImport::noteForm(int field, std::string_view value) {
    if (value.empty()) return;
    if (field == kLocatorField && !isMaidenhead(value)) note_ |= kLocatorNote;
    if (field == kBornField && !isBirthDate(value)) note_ |= kBornNote;
}

void CsvImport::noteValue(int field, std::string_view value) {
    if (value.empty()) return;
    // Each field has its own bit, so field 3 sets 8 and a row can carry notes for several fields.
    if (beginsAsFormula(value)) note_ |= static_cast<RowNotes>(1u << field);
    if ((value[0] == '#' || value[0] == 'E') && isSpreadsheetError(value)) note_ |= kErrorValueNote;
    // A leading zero shows that none was lost; 1067 may have been 01067 before a spreadsheet took
    // it for a number.
    if (value[0] != '0' && field == kPlzField) note_ |= kPlzNote;
    if (value[0] != '0' && field == kTelField) note_ |= kTelNote;
    if (field == kCallField) smallLetterCall_ = hasSmallLetter(value);
}

void CsvImport::keepNotes(std::uint32_t row) {
    // With the first note on row 3, resize fills rows 0 to 2 with zeros and the note lands at
    // index 3. Later rows are then added even without a note, to keep index and row number equal.
    if (note_ != 0 || !notes_.empty()) {
        notes_.resize(row);
        notes_.push_back(note_);
    }
    notesOfStored_ = notesOfStored_ || note_ != 0;  // mojibake too: a stored value may hold it already
    if (smallLetterCall_) smallLetterRows_.push_back(row);
}

void CsvImport::longValue() {
    // The long value is the last one counted, so its column is the width less one.
    const std::size_t column = reader_.width() - 1;
    if (column >= columns_.size()) {
        problem(lineLabel(reader_.line()) + ": more values than the " + std::to_string(columns_.size()) +
                " columns of the header");
        return;
    }
    char record[kRecordSize];
    const int field = columns_[column];
    // The record is scratch space; only the message matters. The general wording below serves when
    // putValue finds nothing wrong with the start that was kept.
    const std::optional<std::string> wrong = putValue(field, values_[column], true, record);
    problem(lineLabel(reader_.line()) + ", " + kFieldNames[field] + ": " +
            wrong.value_or("longer than any field can hold"));
}

std::optional<std::string> CsvImport::putValue(int field, std::string_view utf8, bool cut, char* record) {
    // The field's last byte is never written and stays zero from makeRecord's memset, as does the
    // rest behind a shorter text.
    const std::size_t room = dbxfile::kFields[field].capacity - 1;
    if (!cut && utf8.size() <= room && plainAscii(utf8)) {  // most values: the same bytes in Windows-1252
        std::memcpy(record + dbxfile::kFields[field].offset, utf8.data(), utf8.size());
        return std::nullopt;
    }
    const char replacement = options_.replaceUnmappable ? '?' : 0;
    std::size_t badAt = 0;
    const bool whole = codepage::utf8ToAnsi(utf8, &ansi_, replacement, &badAt);
    if (!whole) {
        codepage::utf8ToAnsi(utf8.substr(0, badAt), &ansi_, replacement);  // the characters before it
        // A bad character matters only if it would be stored. With room for 8 and --truncate, one
        // in ninth place is cut away, while one in fifth place leaves 4 characters and is
        // reported.
        if (ansi_.size() < room || !(options_.truncate || cut)) return badCharacter(utf8, badAt);
    }
    const bool more = cut || !whole;  // characters follow those in ansi_
    // When more characters follow, a full field is already too long: 8 converted characters in a
    // field of 8 are reported as more than 8.
    if (ansi_.size() > room || (more && ansi_.size() == room)) {
        if (!options_.truncate)
            return quotedStart(ansi_) + " has " + (more ? "more than " : "") + std::to_string(ansi_.size()) +
                   " characters, the field holds " + std::to_string(room) + "; --truncate cuts it";
        ansi_.resize(room);
    }
    // The field's text ends at its first zero byte, so one inside the value would hide what
    // follows it.
    if (ansi_.find('\0') != std::string::npos) return "the text holds a zero byte";
    if (watching_ && mojibakeIn(ansi_).length > 0) note_ |= kMojibakeNote;
    std::memcpy(record + dbxfile::kFields[field].offset, ansi_.data(), ansi_.size());
    return std::nullopt;
}

bool CsvImport::plainAscii(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // A zero byte less one becomes 0xFF and shows its high bit, while 0x01 becomes 0 and does
        // not. Bytes from 0x80 up are caught by the first test.
        if ((word & kHighs) != 0 || ((word - kOnes) & ~word & kHighs) != 0) return false;
    }
    unsigned bad = 0;
    // Less one, 1 to 127 become 0 to 126 and pass; 0 wraps to 255 and 128 becomes 127, and both
    // fail.
    for (; at < text.size(); ++at) bad |= static_cast<unsigned char>(text[at] - 1) >= 0x7F;
    return bad == 0;
}

std::string CsvImport::badCharacter(std::string_view utf8, std::size_t badAt) {
    std::string shown;
    std::size_t notUtf8At = 0;
    // With '?' allowed, a character lacking a Windows-1252 form no longer stops the conversion. If
    // it still stops at the same byte, the bytes there are not UTF-8.
    if (!codepage::utf8ToAnsi(utf8, &shown, '?', &notUtf8At) && notUtf8At == badAt) {
        notUtf8_ = true;
        return "the text is not UTF-8 (at byte " + std::to_string(badAt + 1) + ")";
    }
    argumentToAnsi(utf8, &shown);
    return quotedStart(shown) + " has a character without a Windows-1252 form (at byte " +
           std::to_string(badAt + 1) + "); --replace-unmappable stores '?' for it";
}

bool CsvImport::comesAgain(CallsignTable& seen, const char* record) {
    const std::string_view call = dbxfile::callsignOf(record);
    const CallsignTable::Slot* first = seen.find(call);
    if (!first) return false;
    // The repeated row is not kept, so a third one also points to the line of the first.
    problem(lineLabel(reader_.line()) + ": " + quotedStart(call) + " comes again (first on " +
            lineLabel(lines_[first->value]) +
            "); the Update command would put both over the same station, "
            "so import without --update-file or leave one out");
    return true;
}

bool CsvImport::problem(std::string text) {
    // Every problem is counted but only the first kShown texts are held, so a file wrong in each
    // row needs little memory. The false returned lets callers report and fail in one statement.
    ++problemCount_;
    if (problems_.size() < kShown) problems_.push_back(std::move(text));
    return false;
}

int importFailed(Console& console, const CsvImport& import) {
    std::string text;
    for (const std::string& p : import.problems()) text += "\n  " + p;
    // For 23 problems, 20 are listed and the last line says 3 more.
    if (import.problemCount() > import.problems().size())
        text += "\n  ... and " + std::to_string(import.problemCount() - import.problems().size()) + " more";
    return report(console, "the import was refused, nothing was written:" + text);
}

}  // namespace dbxtool::importing
