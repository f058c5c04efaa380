// The import: the rows of a CSV file merged into the directory, or written as an update file.
//
// The CSV is never held in memory, whatever its size. A first reading checks every row and keeps
// of each only its callsign and the offset where it begins; then, while the directory is
// changed, each row is read again where it is needed and made into its record. What cannot be
// read twice (standard input, a pipe) is first copied to an unnamed temporary file.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/block.h"
#include "dbxfile/os.h"
#include "dbxfile/journal.h"
#include "dbxfile/notices.h"
#include "dbxfile/wholefile.h"
#include "dbxtool/commands/import/import.h"
#include "dbxtool/formats/csv.h"
#include "dbxtool/sources/csvfile.h"
#include "dbxtool/shared/fieldforms.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/output.h"
#include "dbxtool/shared/text.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::kRecordSize;
using dbxfile::Status;
using dbxfile::os::File;

// Record offsets are 32 bits, so no directory or update file holds more stations; and an
// import never makes the directory hold fewer stations than it has rows.
constexpr std::size_t kMostRows = dbxfile::kLargestWhole / kRecordSize;
constexpr std::size_t kQuotedCharacters = 40;      // of a value in a message
constexpr std::size_t kPieceRecords = 2048;        // written at once to a new file

// The longest field's text in UTF-8 takes at most this many bytes, each Windows-1252 character
// at most three: a longer value fits no field, and the reader keeps no more of it.
constexpr std::size_t kLongestValueBytes = [] {
    std::size_t longest = 0;
    for (const dbxfile::Field& f : dbxfile::kFields) longest = std::max(longest, f.capacity - 1);
    return 3 * longest;
}();

// A value for a message, in quotes: no more than its first 40 characters, then "...".
std::string quotedStart(std::string_view ansi) {
    if (ansi.size() <= kQuotedCharacters) return inQuotes(ansi);
    return "\"" + displayText(ansi.substr(0, kQuotedCharacters)) + "...\"";
}

// What the first reading keeps of each row: its callsign, all of them one after another, and
// the offset in the file where the row begins.
class RowKeys {
public:
    void add(std::string_view call, std::uint64_t offset) {
        calls_ += call;
        ends_.push_back(static_cast<std::uint32_t>(calls_.size()));
        offsets_.push_back(offset);
    }
    std::uint32_t count() const { return static_cast<std::uint32_t>(ends_.size()); }
    std::string_view callOf(std::uint32_t row) const {
        const std::uint32_t start = row == 0 ? 0 : ends_[row - 1];
        return std::string_view(calls_).substr(start, ends_[row] - start);
    }
    std::uint64_t offsetOf(std::uint32_t row) const { return offsets_[row]; }
    // Leaves out the rows marked, in place, the others keeping their order.
    void drop(const std::vector<bool>& dropped) {
        std::size_t text = 0;
        std::uint32_t kept = 0, start = 0;
        for (std::uint32_t row = 0; row < count(); ++row) {
            const std::uint32_t end = ends_[row];
            if (!dropped[row]) {
                std::memmove(calls_.data() + text, calls_.data() + start, end - start);
                text += end - start;
                ends_[kept] = static_cast<std::uint32_t>(text);
                offsets_[kept++] = offsets_[row];
            }
            start = end;
        }
        calls_.resize(text);
        ends_.resize(kept);
        offsets_.resize(kept);
    }

private:
    std::string calls_;
    std::vector<std::uint32_t> ends_;
    std::vector<std::uint64_t> offsets_;
};

// The callsigns of rows, each once, in an open-addressing table that holds for each one row
// with it; the text stays in RowKeys. 32 bits of the hash beside the row spare most compares.
// It grows as callsigns come, so that it is at most half full.
class CallsignTable {
public:
    static constexpr std::uint32_t kNoRow = 0x7FFFFFFF;  // above kMostRows
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t row : 31 = kNoRow;
        std::uint32_t spent : 1 = 0;  // for the caller: the callsign needs no more
    };

    // Made at once for `expected` callsigns, when their number is known, so that it never grows:
    // a growing table holds its old slots and its new ones at the same time.
    explicit CallsignTable(const RowKeys& rows, std::size_t expected = 0)
        : rows_(rows), slots_(std::max<std::size_t>(16, std::bit_ceil(2 * expected))) {}

    Slot* find(std::string_view call) {
        Slot& slot = slots_[probe(call, hashOf(call))];
        return slot.row == kNoRow ? nullptr : &slot;
    }
    // The slot of the row's callsign: made for this row (*added) unless another row has it.
    Slot& add(std::uint32_t row, bool* added) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const std::string_view call = rows_.callOf(row);
        const std::uint32_t hash = hashOf(call);
        Slot& slot = slots_[probe(call, hash)];
        *added = slot.row == kNoRow;
        if (*added) {
            slot.hash = hash;
            slot.row = row;
            ++used_;
        }
        return slot;
    }

private:
    static std::uint32_t hashOf(std::string_view call) {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (const char c : call) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        return static_cast<std::uint32_t>(h ^ (h >> 33));
    }
    // The slot that holds the callsign, or the free one where it would go.
    std::size_t probe(std::string_view call, std::uint32_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& s = slots_[at];
            if (s.row == kNoRow || (s.hash == hash && rows_.callOf(s.row) == call)) return at;
        }
    }
    void grow() {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.row == kNoRow) continue;
            std::size_t at = s.hash & mask;
            while (slots_[at].row != kNoRow) at = (at + 1) & mask;
            slots_[at] = s;
        }
    }

    const RowKeys& rows_;
    std::vector<Slot> slots_;  // a power of two of them
    std::size_t used_ = 0;
};

// The rows of each callsign in order, handed out one at a time: the k-th row of a callsign
// goes over its k-th stored station. Rows in the directory's own order, as an export of it
// holds them, are found without hashing: the row after the last one taken is tried first.
class RowsByCallsign {
public:
    explicit RowsByCallsign(const RowKeys& rows)
        : rows_(rows),
          table_(rows, rows.count()),
          following_(rows.count()),
          taken_(rows.count(), false),
          hasEarlier_(rows.count(), false),
          left_(rows.count()) {
        for (std::uint32_t r = rows.count(); r-- > 0;) {  // from the back, so each slot ends at the first
            bool added = false;
            CallsignTable::Slot& slot = table_.add(r, &added);
            following_[r] = added ? kNone : slot.row;
            slot.row = r;
        }
        for (const std::uint32_t later : following_)
            if (later != kNone) hasEarlier_[later] = true;
    }
    std::optional<std::uint32_t> take(std::string_view call) {
        // The next row is its callsign's first untaken one when no row before it has the callsign.
        if (const std::uint32_t next = hint_; next < rows_.count() && !taken_[next] && !hasEarlier_[next] &&
                                               rows_.callOf(next) == call)
            return takeRow(next);
        CallsignTable::Slot* slot = table_.find(call);
        if (!slot || slot->spent) return std::nullopt;
        // The slot's row may have been taken the quick way since; its followers come in order.
        std::uint32_t row = slot->row;
        while (taken_[row]) {
            if (following_[row] == kNone) {
                slot->spent = 1;  // the row stays as the key
                return std::nullopt;
            }
            row = following_[row];
        }
        if (following_[row] == kNone)
            slot->spent = 1;
        else
            slot->row = following_[row];
        return takeRow(row);
    }
    bool taken(std::uint32_t row) const { return taken_[row]; }
    bool empty() const { return left_ == 0; }
    // The rows after `row` with its callsign, in order, while `visit` returns true.
    template <typename Visit>
    void eachLaterRow(std::uint32_t row, const Visit& visit) const {
        for (std::uint32_t later = following_[row]; later != kNone && visit(later);) later = following_[later];
    }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::uint32_t takeRow(std::uint32_t row) {
        taken_[row] = true;
        --left_;
        hint_ = row + 1;
        return row;
    }

    const RowKeys& rows_;
    CallsignTable table_;                // each callsign's next row, or one taken before it
    std::vector<std::uint32_t> following_;  // each row's next of its callsign
    std::vector<bool> taken_;
    std::vector<bool> hasEarlier_;       // a row before it has its callsign
    std::uint32_t left_;
    std::uint32_t hint_ = 0;             // the row after the last one taken
};

// The imported fields of `row` over the stored station: a field whose text is the same stays
// exactly as stored, so importing an export changes no byte; so does a field of `keepWhenEmpty`
// (bit f for field f) where the row's is empty.
void overlay(const char* row, const std::vector<int>& columns, char* stored, unsigned keepWhenEmpty) {
    for (int field : columns) {
        const dbxfile::Field& f = dbxfile::kFields[field];
        if ((keepWhenEmpty >> field & 1u) && row[f.offset] == '\0') continue;
        if (std::memcmp(stored + f.offset, row + f.offset, f.capacity) == 0) continue;  // the same either way
        const std::string_view now = fieldText(stored, field);
        if (now.size() < f.capacity && now == fieldText(row, field)) continue;
        std::memcpy(stored + f.offset, row + f.offset, f.capacity);
    }
}


// What the first reading notes of a row for the warnings: bit f when field f's value begins as a
// formula does; a postal code or telephone number that could be a stored one without its
// leading zeros; mojibake in some field; a QTH locator or birth date not of its form.
using RowNotes = std::uint32_t;
constexpr RowNotes kFormulaNotes = (1u << kFieldCount) - 1;
constexpr RowNotes kPlzNote = 1u << kFieldCount, kTelNote = kPlzNote << 1, kMojibakeNote = kTelNote << 1;
constexpr RowNotes kLocatorNote = kMojibakeNote << 1, kBornNote = kLocatorNote << 1;
constexpr RowNotes kFormNotes = kLocatorNote | kBornNote;
constexpr RowNotes kErrorValueNote = kBornNote << 1;  // a spreadsheet's error value in some field

// The field whose form a note is of.
int fieldOfFormNote(RowNotes note) { return note == kLocatorNote ? kLocatorField : kBornField; }

bool beginsAsFormula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos;
}

// What a spreadsheet shows, and saves, for a formula it cannot work out: #NAME? and its kind, or
// LibreOffice's Err: and a number.
bool isSpreadsheetError(std::string_view text) {
    if (text.starts_with("Err:"))
        return text.size() == 7 &&
               std::all_of(text.begin() + 4, text.end(), [](char c) { return c >= '0' && c <= '9'; });
    for (const std::string_view error : {"#NAME?", "#VALUE!", "#REF!", "#DIV/0!", "#N/A", "#NUM!", "#NULL!"})
        if (text == error) return true;
    return false;
}

bool hasSmallLetter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A lead byte and the continuation bytes after it that make one UTF-8 character: no overlong
// form, no surrogate, nothing past U+10FFFF, and no C1 control, which is no text.
bool isUtf8Character(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]), second = static_cast<unsigned char>(bytes[1]);
    const unsigned char low = lead == 0xC2 || lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return false;
    return std::all_of(bytes.begin() + 2, bytes.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
}

// Where Windows-1252 text holds the characters of the bytes of one UTF-8 character (\xC3\xB6,
// shown as "Ã¶", for "ö"): UTF-8 read as Windows-1252 and saved again; how many bytes that
// character has, 0 when there is none.
struct Mojibake {
    std::size_t at = 0;
    std::size_t length = 0;
};
Mojibake mojibakeIn(std::string_view ansi) {
    for (std::size_t at = 0; at + 1 < ansi.size(); ++at) {
        const auto lead = static_cast<unsigned char>(ansi[at]);
        if (lead < 0xC2 || lead > 0xF4) continue;
        const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (at + length <= ansi.size() && isUtf8Character(ansi.substr(at, length))) return {at, length};
    }
    return {};
}

// Reads and checks the CSV: the header, then every row, each made into its record; problems
// are gathered with their line numbers. The same rows can be read again later, one at a time.
class CsvImport {
public:
    // The limits the reader keeps to, for each reading of the file: a row of more fields than
    // there are cannot be right; a value too long for any field stops the reading, unless
    // --truncate is to cut it.
    static csv::Limits limitsFor(const ImportOptions& options) {
        return {kLongestValueBytes, kFieldCount + 1, !options.truncate};
    }

    // The text is read as UTF-8; `asItIs` when it is the file's own, not made from another encoding.
    CsvImport(const ImportOptions& options, dbxfile::os::Handle fd, std::string name, char delimiter, bool asItIs)
        : options_(options),
          name_(std::move(name)),
          fd_(fd),
          limits_(limitsFor(options)),
          delimiter_(delimiter),
          asItIs_(asItIs),
          reader_(fd, 0, limits_, delimiter),
          watching_(!options.force || options.dryRun) {}

    // A problem found before the reading, which refuses the import.
    void refuse(std::string text) { problem(std::move(text)); }

    bool header() {
        std::vector<std::string> names;
        if (!reader_.next(names) && !reader_.stoppedAtLongField())
            return reader_.error().empty() ? problem("the file is empty: no header row")
                                           : headerProblem(lineLabel(reader_.line()) + ": " + reader_.error());
        // Kept are the first fourteen names, or those up to one too long for any field: more
        // than thirteen must repeat one or name none, and the long one names none.
        for (const std::string& name : names) {
            const std::optional<int> field = fieldNamed(name);
            if (!field)
                return headerProblem(lineLabel(reader_.line()) + ": " + quotedStart(name) +
                                     " is no field; the header names some of call, oldcall, name, geburtstag, "
                                     "strasse, plz, ort, dok, qth_loc, tel, e_mail, pr_adr, notiz");
            if (std::find(columns_.begin(), columns_.end(), *field) != columns_.end())
                return headerProblem(lineLabel(reader_.line()) + ": the field " + name + " comes twice");
            columns_.push_back(*field);
        }
        if (reader_.stoppedAtLongField()) return headerProblem(lineLabel(reader_.line()) + ": " + reader_.error());
        if (std::find(columns_.begin(), columns_.end(), kCallField) == columns_.end())
            return problem(lineLabel(reader_.line()) + ": the header has no call column, which names each station");
        return true;
    }

    // The first reading: each row that passes is kept in `kept` as its callsign and offset.
    void rows(RowKeys& kept) {
        char record[kRecordSize];
        std::optional<CallsignTable> onceEach;
        if (options_.updateFile) onceEach.emplace(kept);
        for (std::size_t rowsRead = 0; reader_.next(values_); ++rowsRead) {
            if (rowsRead == kMostRows) {
                problem(lineLabel(reader_.line()) + ": more rows than a directory can hold (" +
                        std::to_string(kMostRows) + " stations)");
                return;
            }
            if (reader_.width() != columns_.size()) {
                problem(lineLabel(reader_.line()) + ": " + std::to_string(reader_.width()) + " values for the " +
                        std::to_string(columns_.size()) + " columns of the header");
                continue;
            }
            if (!makeRecord(reader_.line(), record)) continue;
            if (onceEach && comesAgain(*onceEach, record)) continue;
            kept.add(dbxfile::callsignOf(record), reader_.offset());
            keepNotes(kept.count() - 1);
            if (onceEach) {
                lines_.push_back(reader_.line());
                bool added = false;
                onceEach->add(kept.count() - 1, &added);
            }
        }
        if (reader_.stoppedAtLongField())
            longValue();
        else if (!reader_.error().empty())
            problem(lineLabel(reader_.line()) + ": " + reader_.error());
    }

    // The second reading: the record of one row again, as the first made it. False when the
    // row no longer reads so, which only a change of the file since can have done.
    bool reread(const RowKeys& rows, std::uint32_t row, char* record) {
        reader_.seek(rows.offsetOf(row));
        return reader_.next(values_) && reader_.width() == columns_.size() && makeRecord(0, record) &&
               dbxfile::callsignOf(record) == rows.callOf(row);
    }
    std::string changedMeanwhile() const { return name_ + " was changed while it was imported"; }

    // What the first reading noted of a row, for the warnings.
    RowNotes notesOf(std::uint32_t row) const { return row < notes_.size() ? notes_[row] : 0; }
    // Whether a warning may depend on the stored station a row changes or stands beside.
    bool needsStoredStations() const { return notesOfStored_ || !smallLetterRows_.empty(); }
    const std::vector<std::uint32_t>& smallLetterRows() const { return smallLetterRows_; }
    void forgetNotes() {
        std::vector<RowNotes>().swap(notes_);
        std::vector<std::uint32_t>().swap(smallLetterRows_);
    }

    // The lines on which the rows at these offsets begin, the offsets in increasing order: the
    // file read once more from its start, up to the last of them.
    std::vector<std::size_t> linesAt(const std::vector<std::uint64_t>& offsets) const {
        csv::Reader reader(fd_, 0, limits_, delimiter_);
        std::vector<std::string> values;
        std::vector<std::size_t> lines;
        while (lines.size() < offsets.size() && reader.next(values))
            while (lines.size() < offsets.size() && offsets[lines.size()] == reader.offset())
                lines.push_back(reader.line());
        lines.resize(offsets.size());  // 0 for a row no longer there, had the file changed
        return lines;
    }

    const std::vector<int>& columns() const { return columns_; }
    unsigned keepStoredWhenEmpty() const { return options_.keepStoredWhenEmpty; }
    const std::vector<std::string>& problems() const { return problems_; }
    std::size_t problemCount() const { return problemCount_; }

private:
    // The row's values as a station record: the fields the CSV names, each its text and then
    // zeros to the field's end; every other byte zero. Each problem, and what the warnings look
    // for, is noted when `line` is given: in the first reading.
    bool makeRecord(std::size_t line, char* record) {
        std::memset(record, 0, kRecordSize);
        note_ = 0;
        smallLetterCall_ = false;
        bool fine = true;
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

    // A header that is no row of field names: when it splits into them on another delimiter than
    // the one given, that is what is said.
    bool headerProblem(std::string text) {
        if (options_.delimiter != 0)
            if (const std::optional<char> other = delimiterOfHeader(fd_, limits_, delimiter_))
                return problem(lineLabel(reader_.line()) + ": the header splits on " + delimiterName(*other) +
                               ": try --delimiter " + delimiterName(*other));
        return problem(std::move(text));
    }

    // Whether text that is not UTF-8 comes from a file of Windows-1252 read as UTF-8.
    bool looksWindows1252() {
        if (!asItIs_) return false;
        if (!readsAsWindows1252_) readsAsWindows1252_ = readsAsWindows1252(fd_);
        return *readsAsWindows1252_;
    }

    void noteForm(int field, std::string_view value) {
        if (value.empty()) return;
        if (field == kLocatorField && !isMaidenhead(value)) note_ |= kLocatorNote;
        if (field == kBornField && !isBirthDate(value)) note_ |= kBornNote;
    }

    void noteValue(int field, std::string_view value) {
        if (value.empty()) return;
        if (beginsAsFormula(value)) note_ |= static_cast<RowNotes>(1u << field);
        if ((value[0] == '#' || value[0] == 'E') && isSpreadsheetError(value)) note_ |= kErrorValueNote;
        if (value[0] != '0' && field == kPlzField) note_ |= kPlzNote;
        if (value[0] != '0' && field == kTelField) note_ |= kTelNote;
        if (field == kCallField) smallLetterCall_ = hasSmallLetter(value);
    }

    // The notes of a kept row; none are held until a row has some.
    void keepNotes(std::uint32_t row) {
        if (note_ != 0 || !notes_.empty()) {
            notes_.resize(row);
            notes_.push_back(note_);
        }
        notesOfStored_ = notesOfStored_ || note_ != 0;  // mojibake too: a stored value may hold it already
        if (smallLetterCall_) smallLetterRows_.push_back(row);
    }

    // The value the reading stopped at, its start all that was read of it.
    void longValue() {
        const std::size_t column = reader_.width() - 1;
        if (column >= columns_.size()) {
            problem(lineLabel(reader_.line()) + ": more values than the " + std::to_string(columns_.size()) +
                    " columns of the header");
            return;
        }
        char record[kRecordSize];
        const int field = columns_[column];
        const std::optional<std::string> wrong = putValue(field, values_[column], true, record);
        problem(lineLabel(reader_.line()) + ", " + kFieldNames[field] + ": " +
                wrong.value_or("longer than any field can hold"));
    }

    // Puts a value into its field, or says what is wrong with it. A value the reader has cut
    // has more characters than it kept; with --truncate, characters beyond the field's room
    // are cut away unread.
    std::optional<std::string> putValue(int field, std::string_view utf8, bool cut, char* record) {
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
            if (ansi_.size() < room || !(options_.truncate || cut)) return badCharacter(utf8, badAt);
        }
        const bool more = cut || !whole;  // characters follow those in ansi_
        if (ansi_.size() > room || (more && ansi_.size() == room)) {
            if (!options_.truncate)
                return quotedStart(ansi_) + " has " + (more ? "more than " : "") + std::to_string(ansi_.size()) +
                       " characters, the field holds " + std::to_string(room) + "; --truncate cuts it";
            ansi_.resize(room);
        }
        if (ansi_.find('\0') != std::string::npos) return "the text holds a zero byte";
        if (watching_ && mojibakeIn(ansi_).length > 0) note_ |= kMojibakeNote;
        std::memcpy(record + dbxfile::kFields[field].offset, ansi_.data(), ansi_.size());
        return std::nullopt;
    }

    // ASCII without a zero byte: every byte from 1 to 127. Eight bytes at a time, where a zero
    // byte is the only one that borrows once no high bit is set; then the last ones singly.
    static bool plainAscii(std::string_view text) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
        std::size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            if ((word & kHighs) != 0 || ((word - kOnes) & ~word & kHighs) != 0) return false;
        }
        unsigned bad = 0;
        for (; at < text.size(); ++at) bad |= static_cast<unsigned char>(text[at] - 1) >= 0x7F;
        return bad == 0;
    }

    std::string badCharacter(std::string_view utf8, std::size_t badAt) {
        std::string shown;
        std::size_t notUtf8At = 0;
        if (!codepage::utf8ToAnsi(utf8, &shown, '?', &notUtf8At) && notUtf8At == badAt) {
            notUtf8_ = true;
            return "the text is not UTF-8 (at byte " + std::to_string(badAt + 1) + ")";
        }
        argumentToAnsi(utf8, &shown);
        return quotedStart(shown) + " has a character without a Windows-1252 form (at byte " +
               std::to_string(badAt + 1) + "); --replace-unmappable stores '?' for it";
    }

    // The Update command puts every update record of a callsign over its first station, so an
    // update file holds each callsign once.
    bool comesAgain(CallsignTable& seen, const char* record) {
        const std::string_view call = dbxfile::callsignOf(record);
        const CallsignTable::Slot* first = seen.find(call);
        if (!first) return false;
        problem(lineLabel(reader_.line()) + ": " + quotedStart(call) + " comes again (first on " +
                lineLabel(lines_[first->row]) +
                "); the Update command would put both over the same station, "
                "so import without --update-file or leave one out");
        return true;
    }

    bool problem(std::string text) {
        ++problemCount_;
        if (problems_.size() < kShown) problems_.push_back(std::move(text));
        return false;
    }

    static constexpr std::size_t kShown = 20;
    const ImportOptions& options_;
    const std::string name_;
    const dbxfile::os::Handle fd_;
    const csv::Limits limits_;
    const char delimiter_;
    const bool asItIs_;                      // the file's own text, read as UTF-8
    bool notUtf8_ = false;                   // of the value put last
    bool toldWindows1252_ = false;
    std::optional<bool> readsAsWindows1252_;  // once asked
    csv::Reader reader_;
    const bool watching_;                    // the warnings are looked for
    RowNotes note_ = 0;                      // of the row read last
    bool smallLetterCall_ = false;           // of the row read last
    std::vector<RowNotes> notes_;            // of each kept row from the first with some on
    std::vector<std::uint32_t> smallLetterRows_;  // kept rows whose callsign has a small letter
    bool notesOfStored_ = false;             // a note that the stored stations decide on
    std::vector<int> columns_;
    std::vector<std::string> values_;
    std::string unguarded_;                  // a value of values_, its spreadsheet-safe guards off
    std::vector<std::string> problems_;
    std::size_t problemCount_ = 0;
    std::string ansi_;
    std::vector<std::size_t> lines_;  // with --update-file: where each kept row began
};

int importFailed(Console& console, const CsvImport& import) {
    std::string text;
    for (const std::string& p : import.problems()) text += "\n  " + p;
    if (import.problemCount() > import.problems().size())
        text += "\n  ... and " + std::to_string(import.problemCount() - import.problems().size()) + " more";
    return report(console, "the import was refused, nothing was written:" + text);
}

// A warning of a value that a spreadsheet may have changed: where its row begins in the CSV,
// its field, and what it says after the line ("DL1ABC, plz: ...").
struct Warning {
    std::uint64_t offset;
    int field;
    std::string text;
};

// The first warnings in the order of the CSV, and how many there are in all, found in any order.
class Warnings {
public:
    // Counts one; its text is made by `say` only when it is among the first.
    template <typename Say>
    void add(std::uint64_t offset, int field, const Say& say) {
        ++count_;
        const auto at = std::lower_bound(shown_.begin(), shown_.end(), std::pair{offset, field},
                                         [](const Warning& w, const std::pair<std::uint64_t, int>& key) {
                                             return std::pair{w.offset, w.field} < key;
                                         });
        if (at == shown_.end() && shown_.size() == kShown) return;
        shown_.insert(at, Warning{offset, field, say()});
        if (shown_.size() > kShown) shown_.pop_back();
    }
    std::size_t count() const { return count_; }
    const std::vector<Warning>& shown() const { return shown_; }

private:
    static constexpr std::size_t kShown = 20;
    std::vector<Warning> shown_;
    std::size_t count_ = 0;
};

// The callsigns of the rows that have small letters, in capitals, each marked once a stored
// station has it.
class CapitalForms {
public:
    CapitalForms(const std::vector<std::uint32_t>& rows, const RowKeys& keys) : table_(capitals_, rows.size()) {
        for (const std::uint32_t row : rows) {
            std::string call(keys.callOf(row));
            for (char& c : call)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            capitals_.add(call, 0);
            bool added = false;
            table_.add(capitals_.count() - 1, &added);
        }
    }
    void sawStored(std::string_view call) {
        if (capitals_.count() == 0) return;
        if (CallsignTable::Slot* slot = table_.find(call)) slot->spent = 1;
    }
    // Whether the i-th row's callsign in capitals is stored, and that callsign.
    bool stored(std::uint32_t i) { return table_.find(capitals_.callOf(i))->spent != 0; }
    std::string_view capitals(std::uint32_t i) const { return capitals_.callOf(i); }

private:
    RowKeys capitals_;
    CallsignTable table_;
};

// Everything up to the write. The rows are matched to the stations they would change, as the
// import itself matches them, when the warnings that need the stored stations, --only-existing,
// --only-new or --dry-run ask for it; the directory is only read, in one walk, and each row is
// read again only where a warning or the dry run needs its values.
class Preview {
public:
    Preview(Console& console, const ImportOptions& options, CsvImport& csv, const RowKeys& rows)
        : console_(console), options_(options), csv_(csv), rows_(rows), out_(console.out) {}

    // kSuccess, or a status after saying why.
    int run() {
        if (options_.dryRun || options_.onlyExisting || options_.onlyNew || csv_.needsStoredStations())
            if (const int status = matchStations(); status != kSuccess) return status;
        if (changedMeanwhile_) return report(console_, csv_.changedMeanwhile() + "; nothing was written");
        return kSuccess;
    }

    const Warnings& warnings() const { return warnings_; }
    const std::vector<bool>& skipped() const { return skipped_; }
    std::size_t skippedCount() const { return skippedCount_; }

    // How many rows were skipped and why, with the callsigns of the first few.
    void reportSkipped() {
        if (skippedCount_ == 0) return;
        out_ << "skipped " << counted(skippedCount_, "row")
             << (options_.onlyExisting ? " that would add a station (--only-existing): "
                                       : (skippedCount_ == 1 ? " whose callsign is stored (--only-new): "
                                                             : " whose callsigns are stored (--only-new): "));
        std::size_t named = 0;
        for (std::uint32_t row = 0; row < rows_.count() && named < kSkippedNamed; ++row)
            if (skipped_[row]) out_ << (named++ == 0 ? "" : ", ") << displayText(rows_.callOf(row));
        out_ << (skippedCount_ > named ? ", ...\n" : "\n");
        out_.flush();
    }

    // The dry run's end: what it would come to, then its warnings; the status the import would
    // have.
    int finishDryRun() {
        reportSkipped();
        const std::uint32_t rows = replaced_ + added_;
        if (options_.updateFile)
            out_ << "would write " << counted(rows, "station") << " to " << dbxfile::kUpdate << ": " << std::to_string(replaced_)
                 << " over a stored station, " << std::to_string(added_) << " new";
        else
            out_ << "would import " << counted(rows, "row") << ": " << std::to_string(replaced_) << " replaced, "
                 << std::to_string(added_) << " added";
        out_ << " (a dry run: nothing was written)\n";
        out_.flush();
        if (!options_.updateFile && !roomForAdded())
            return report(console_, std::string(dbxfile::kDatabase) +
                                        " would pass the largest size its record offsets reach (" +
                                        std::to_string(kMostRows) + " stations): the import would be refused");
        return reportWarnings();
    }

    // The warnings of values not of their field's form, on standard error with their lines:
    // they stop nothing.
    void reportForms() const {
        if (forms_.count() == 0) return;
        report(console_,
               counted(forms_.count(), "warning") + " of values not of their field's form, " +
                   (options_.dryRun ? "which the import would store as they are:" : "stored as they are:") +
                   listed(forms_),
               kSuccess);
    }

    // The warnings on standard error with their lines: kFailure when they stop the import.
    int reportWarnings() const {
        reportForms();
        if (warnings_.count() == 0) return kSuccess;
        const std::string text = listed(warnings_);
        const std::string what = counted(warnings_.count(), "warning") + " of values a spreadsheet may have changed";
        if (options_.force) return report(console_, what + ", which --force lets pass:" + text, kSuccess);
        return report(console_,
                      (options_.dryRun ? "the import would be refused, " : "the import was refused, nothing was written: ") +
                          what + " (--force imports all the same):" + text);
    }

private:
    static constexpr std::size_t kSkippedNamed = 5;

    // The warnings shown, each on a line after the line of the CSV where its row begins.
    std::string listed(const Warnings& warnings) const {
        std::vector<std::uint64_t> offsets;
        for (const Warning& w : warnings.shown()) offsets.push_back(w.offset);
        const std::vector<std::size_t> lines = csv_.linesAt(offsets);
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += "\n  " + (lines[i] > 0 ? lineLabel(lines[i]) + ", " : "") + warnings.shown()[i].text;
        if (warnings.count() > lines.size())
            text += "\n  ... and " + std::to_string(warnings.count() - lines.size()) + " more";
        return text;
    }

    int matchStations() {
        RowsByCallsign byCallsign(rows_);
        CapitalForms capitals(csv_.smallLetterRows(), rows_);
        const bool lookForCapitals = !csv_.smallLetterRows().empty();
        if (dbxfile::os::lookAt(dbxfile::kDatabase).entry != dbxfile::os::Entry::Missing) {
            const dbxfile::Walk walk = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* stored, std::int32_t) {
                const std::string_view call = dbxfile::callsignOf(stored);
                capitals.sawStored(call);
                if (const std::optional<std::uint32_t> row = byCallsign.take(call)) matched(*row, stored, byCallsign);
                return !changedMeanwhile_ && (lookForCapitals || !byCallsign.empty());
            });
            if (walk.status != Status::Done && walk.status != Status::NoFile) return notRead(console_, walk.status);
            storedLength_ = walk.length - walk.length % static_cast<std::int64_t>(kRecordSize);
        }
        for (std::uint32_t row = 0; row < rows_.count() && !changedMeanwhile_; ++row)
            if (!byCallsign.taken(row)) unmatched(row);
        const std::vector<std::uint32_t>& smallLetterRows = csv_.smallLetterRows();
        for (std::uint32_t i = 0; i < smallLetterRows.size(); ++i) {
            const std::uint32_t row = smallLetterRows[i];
            if (byCallsign.taken(row) || isSkipped(row) || !capitals.stored(i)) continue;
            warnings_.add(rows_.offsetOf(row), kCallField, [&] {
                return about(row, kCallField) + inQuotes(rows_.callOf(row)) + " would be a second station beside the stored " +
                       inQuotes(capitals.capitals(i));
            });
        }
        out_.flush();
        return kSuccess;
    }

    // A row that goes over a stored station.
    void matched(std::uint32_t row, const char* stored, const RowsByCallsign& byCallsign) {
        if (options_.onlyNew) {  // it and every later row of its callsign
            if (isSkipped(row)) return;
            skip(row);
            byCallsign.eachLaterRow(row, [&](std::uint32_t later) {
                skip(later);
                return true;
            });
            return;
        }
        ++replaced_;
        const RowNotes notes = csv_.notesOf(row);
        if (notes == 0 && !options_.dryRun) return;
        RowNotes formulas = notes & kFormulaNotes;
        for (RowNotes left = formulas; left != 0; left &= static_cast<RowNotes>(left - 1))
            if (const int field = std::countr_zero(left); beginsAsFormula(fieldText(stored, field)))
                formulas &= static_cast<RowNotes>(~(1u << field));
        const bool plz = (notes & kPlzNote) && fieldText(stored, kPlzField).starts_with('0');
        const bool tel = (notes & kTelNote) && fieldText(stored, kTelField).starts_with('0');
        const bool mojibake = notes & kMojibakeNote;
        const RowNotes forms = notes & kFormNotes & ~misformedIn(stored);
        const bool errorValues = notes & kErrorValueNote;
        if (!options_.dryRun && formulas == 0 && !plz && !tel && !mojibake && forms == 0 && !errorValues) return;
        char record[kRecordSize];
        if (!csv_.reread(rows_, row, record)) {
            changedMeanwhile_ = true;
            return;
        }
        for (int field = 0; field < kFieldCount; ++field)
            if (formulas & (1u << field)) formulaWarning(row, field, record, stored);
        if (plz) zerosWarning(row, kPlzField, record, stored);
        if (tel) zerosWarning(row, kTelField, record, stored);
        if (mojibake) findMojibake(row, record, stored);
        if (forms != 0) formWarnings(row, forms, record, stored);
        if (errorValues) errorValueWarnings(row, record, stored);
        if (options_.dryRun) listChanges(stored, record);
    }

    // A row that changes no stored station: added, or skipped with --only-existing.
    void unmatched(std::uint32_t row) {
        if (isSkipped(row)) return;  // its callsign is stored (--only-new)
        if (options_.onlyExisting) return skip(row);
        ++added_;
        if (const RowNotes notes = csv_.notesOf(row); notes & (kMojibakeNote | kFormNotes)) {
            char record[kRecordSize];
            if (!csv_.reread(rows_, row, record)) {
                changedMeanwhile_ = true;
                return;
            }
            if (notes & kMojibakeNote) findMojibake(row, record, nullptr);
            formWarnings(row, notes & kFormNotes, record, nullptr);
        }
        if (!options_.dryRun) return;
        out_ << displayText(rows_.callOf(row)) << ": added\n";
        out_.maybeFlush();
    }

    // The fields whose text the row changes, each on a line.
    void listChanges(const char* stored, const char* row) {
        char merged[kRecordSize];
        std::memcpy(merged, stored, kRecordSize);
        overlay(row, csv_.columns(), merged, options_.keepStoredWhenEmpty);
        for (const int field : csv_.columns()) {
            const std::string_view was = fieldText(stored, field), now = fieldText(merged, field);
            if (was == now) continue;
            out_ << displayText(dbxfile::callsignOf(stored)) << ": " << kFieldNames[field] << ": " << inQuotes(was)
                 << " \xE2\x86\x92 " << inQuotes(now) << "\n";
        }
        out_.maybeFlush();
    }

    void formulaWarning(std::uint32_t row, int field, const char* record, const char* stored) {
        warnings_.add(rows_.offsetOf(row), field, [&] {
            const std::string_view value = fieldText(record, field);
            return about(row, field) + quotedStart(value) + " begins with " + inQuotes(value.substr(0, 1)) +
                   ", as a spreadsheet formula does; the stored " + quotedStart(fieldText(stored, field)) + " does not";
        });
    }

    void zerosWarning(std::uint32_t row, int field, const char* record, const char* stored) {
        const std::string_view value = fieldText(record, field), was = fieldText(stored, field);
        const std::size_t zeros = was.find_first_not_of('0');
        if (zeros == std::string_view::npos || was.substr(zeros) != value) return;
        warnings_.add(rows_.offsetOf(row), field, [&] {
            return about(row, field) + inQuotes(value) + " is the stored " + inQuotes(was) + " without its leading " +
                   (zeros == 1 ? "zero" : "zeros");
        });
    }

    // The fields of a row that look like mojibake, where the row changes them: text that is
    // stored so already was not damaged on its way through a spreadsheet.
    void findMojibake(std::uint32_t row, const char* record, const char* stored) {
        for (int field = 0; field < kFieldCount; ++field) {
            const std::string_view value = fieldText(record, field);
            if (mojibakeIn(value).length > 0 && (!stored || fieldText(stored, field) != value))
                mojibakeWarning(row, field, value);
        }
    }

    void mojibakeWarning(std::uint32_t row, int field, std::string_view value) {
        warnings_.add(rows_.offsetOf(row), field, [&] {
            const Mojibake found = mojibakeIn(value);
            const std::string_view bytes = value.substr(found.at, found.length);
            std::string meant;  // the character those bytes are in UTF-8, when it has a Windows-1252 form
            const bool shown = codepage::utf8ToAnsi(bytes, &meant) && meant.size() == 1 &&
                               !isNoText(static_cast<unsigned char>(meant[0]));
            return about(row, field) + quotedStart(value) + " looks like UTF-8 read as Windows-1252 and saved again (" +
                   inQuotes(bytes) + (shown ? " for " + inQuotes(meant) : std::string()) + ")";
        });
    }

    // A spreadsheet's error value over a stored text that the spreadsheet took for a formula.
    void errorValueWarnings(std::uint32_t row, const char* record, const char* stored) {
        for (int field = 0; field < kFieldCount; ++field) {
            const std::string_view value = fieldText(record, field), was = fieldText(stored, field);
            if (!isSpreadsheetError(value) || !beginsAsFormula(was)) continue;
            warnings_.add(rows_.offsetOf(row), field, [&] {
                return about(row, field) + inQuotes(value) + " is a spreadsheet's error value: the stored " +
                       quotedStart(was) + " was taken for a formula";
            });
        }
    }

    // The form notes of the fields whose stored value is itself not of its form. A row's value
    // not of its form is warned of only over one that is, or over an empty field, as a formula
    // only over a value that is none: a directory that holds such values already, imported back
    // from its export, is then not read once more for them.
    static RowNotes misformedIn(const char* stored) {
        RowNotes misformed = 0;
        const std::string_view locator = fieldText(stored, kLocatorField), born = fieldText(stored, kBornField);
        if (!locator.empty() && !isMaidenhead(locator)) misformed |= kLocatorNote;
        if (!born.empty() && !isBirthDate(born)) misformed |= kBornNote;
        return misformed;
    }

    // A QTH locator or a birth date not of its form, where the row changes the field to it.
    void formWarnings(std::uint32_t row, RowNotes forms, const char* record, const char* stored) {
        for (const RowNotes note : {kLocatorNote, kBornNote}) {
            const int field = fieldOfFormNote(note);
            const std::string_view value = fieldText(record, field);
            if (!(forms & note) || (stored && fieldText(stored, field) == value)) continue;
            forms_.add(rows_.offsetOf(row), field, [&] {
                return about(row, field) + quotedStart(value) +
                       (note == kLocatorNote ? " is no Maidenhead locator (2, 4, 6 or 8 characters)"
                                             : " is no DD.MM.YYYY date");
            });
        }
    }

    // "DL1ABC, plz: ", how a warning begins after its line.
    std::string about(std::uint32_t row, int field) const {
        return displayText(rows_.callOf(row)) + ", " + kFieldNames[field] + ": ";
    }

    bool roomForAdded() const {
        return storedLength_ + std::int64_t{added_} * static_cast<std::int64_t>(kRecordSize) <= dbxfile::kLargestWhole;
    }

    bool isSkipped(std::uint32_t row) const { return !skipped_.empty() && skipped_[row]; }
    void skip(std::uint32_t row) {
        if (skipped_.empty()) skipped_.resize(rows_.count());
        skipped_[row] = true;
        ++skippedCount_;
    }

    Console& console_;
    const ImportOptions& options_;
    CsvImport& csv_;
    const RowKeys& rows_;
    Output out_;
    Warnings warnings_;
    Warnings forms_;  // of values not of their field's form, which stop nothing
    std::vector<bool> skipped_;  // of each row, once one is
    std::size_t skippedCount_ = 0;
    std::uint32_t replaced_ = 0, added_ = 0;
    std::int64_t storedLength_ = 0;  // of the directory's whole records
    bool changedMeanwhile_ = false;
};

// Writes a new file's bytes to `fd`; false when it could not, with *why saying so, or left
// empty when the write failed (errno then tells why).
using FileWriter = std::function<bool(dbxfile::os::Handle fd, std::string* why)>;

// Bytes written whole under a private name beside `target` (beside the file it leads to, when it
// is a link), flushed, then renamed over it, so that no reader ever sees half of them; false
// after saying why.
bool publishWhole(Console& console, const char* target, const FileWriter& writeBytes) {
    dbxfile::removeLeftTemporaries(target);  // what an import killed before its rename left
    dbxfile::WholeFile whole;
    if (!whole.begin(target)) {
        report(console, std::string("cannot write ") + target + ": " + std::strerror(errno));
        return false;
    }
    std::string why;
    if (!writeBytes(whole.fd(), &why) || !whole.commit()) {
        report(console, why.empty() ? std::string("cannot write ") + target + ": " + std::strerror(errno)
                                    : why + "; nothing was written");
        return false;
    }
    return true;
}

// Writes `count` records in pieces, each made by `make` in turn; false when one could not be
// made (`make` has said why) or written.
bool writeRecords(dbxfile::os::Handle fd, std::uint32_t count, const std::function<bool(std::uint32_t row, char* out)>& make) {
    dbxfile::Block piece(kPieceRecords * kRecordSize);
    std::size_t filled = 0;
    for (std::uint32_t row = 0; row < count; ++row) {
        if (!make(row, piece.data() + filled)) return false;
        filled += kRecordSize;
        if (filled == piece.size()) {
            if (!writeAll(fd, std::string_view(piece.data(), filled))) return false;
            filled = 0;
        }
    }
    return writeAll(fd, std::string_view(piece.data(), filled));
}

// The rows as a new directory, in their order; never past a journal that stands in the way,
// which could otherwise remove the new directory as the one its change was to make.
int publishDirectory(Console& console, CsvImport& csv, const RowKeys& rows) {
    if (dbxfile::journalInTheWay()) return report(console, "nothing was written");
    const bool published = publishWhole(console, dbxfile::kDatabase, [&](dbxfile::os::Handle fd, std::string* why) {
        return writeRecords(fd, rows.count(), [&](std::uint32_t row, char* out) {
            if (csv.reread(rows, row, out)) return true;
            *why = csv.changedMeanwhile();
            return false;
        });
    });
    if (!published) return kFailure;
    console.out("imported " + counted(rows.count(), "row") + ": 0 replaced, " + std::to_string(rows.count()) +
                " added\n");
    return kSuccess;
}

// How many rows the merge adds at most: all of them, unless that could pass the largest size
// the directory's offsets reach; then exactly those that update no stored station.
std::int64_t stationsAdded(const RowKeys& rows) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(dbxfile::kDatabase, error);
    const std::int64_t stored = error ? 0 : static_cast<std::int64_t>(size);
    if (stored + std::int64_t{rows.count()} * kRecordSize <= dbxfile::kLargestWhole) return rows.count();
    RowsByCallsign byCallsign(rows);
    std::int64_t updated = 0;
    dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
        updated += byCallsign.take(dbxfile::callsignOf(record)).has_value();
        return !byCallsign.empty();
    });
    return rows.count() - updated;
}

// The rows merged into the directory: each over the stored station it updates, the rest
// added at the end, in one walk. A folder without a directory gets one, made whole.
int mergeRows(Console& console, CsvImport& csv, const RowKeys& rows, const StoredVisitor& seeStored) {
    const dbxfile::os::Entry directory = dbxfile::os::lookAt(dbxfile::kDatabase).entry;
    if (directory == dbxfile::os::Entry::Missing) return publishDirectory(console, csv, rows);
    if (directory == dbxfile::os::Entry::Link && !dbxfile::os::exists(dbxfile::kDatabase))
        return report(console, dbxfile::inFolder(dbxfile::kDatabase) + " is a link to no file: nothing was written");
    RowsByCallsign byCallsign(rows);
    std::int32_t replaced = 0;
    std::uint32_t nextAdded = 0;
    bool changedMeanwhile = false;
    char row[kRecordSize];
    const dbxfile::Change change = dbxfile::changeInPlace(
        dbxfile::kDatabase,
        [&](const char* stored, char* out) {
            if (seeStored) seeStored(stored);
            if (byCallsign.empty() || changedMeanwhile) return false;
            const std::optional<std::uint32_t> r = byCallsign.take(dbxfile::callsignOf(stored));
            if (!r) return false;
            if (!csv.reread(rows, *r, row)) {
                changedMeanwhile = true;
                return false;
            }
            ++replaced;
            std::memcpy(out, stored, kRecordSize);
            overlay(row, csv.columns(), out, csv.keepStoredWhenEmpty());
            return std::memcmp(out, stored, kRecordSize) != 0;  // the same bytes need no write
        },
        [&](char* out) {
            while (nextAdded < rows.count() && byCallsign.taken(nextAdded)) ++nextAdded;
            if (nextAdded == rows.count() || changedMeanwhile) return false;
            changedMeanwhile = !csv.reread(rows, nextAdded++, out);
            return !changedMeanwhile;
        },
        stationsAdded(rows));
    if (change.status == Status::Refused) return report(console, "nothing was imported");
    if (changedMeanwhile)
        return report(console, csv.changedMeanwhile() +
                                   "; every station in the directory is whole, but not every row was merged");
    if (change.status != Status::Done) {
        return report(console,
                      "the directory could not be written (is the disk full, or the file read-only?); "
                      "nothing was imported");
    }
    console.out("imported " + counted(rows.count(), "row") + ": " + std::to_string(replaced) + " replaced, " +
                std::to_string(change.appended) + " added\n");
    return kSuccess;
}

// Where the first stored station of each row's callsign lies in the directory, -1 for none;
// the callsigns are each there once.
std::vector<std::int32_t> firstStations(const RowKeys& rows, const StoredVisitor& seeStored) {
    std::vector<std::int32_t> at(rows.count(), -1);
    CallsignTable table(rows, rows.count());
    bool added = false;
    for (std::uint32_t r = 0; r < rows.count(); ++r) table.add(r, &added);
    std::uint32_t left = rows.count();
    dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* stored, std::int32_t offset) {
        const CallsignTable::Slot* slot = left > 0 ? table.find(dbxfile::callsignOf(stored)) : nullptr;
        if (slot && at[slot->row] < 0) {
            at[slot->row] = offset;
            --left;
        }
        if (seeStored) seeStored(stored);
        return left > 0 || seeStored;
    });
    return at;
}

// The rows as "quintara.upd", made whole before the program's Update can see it. Each row lies
// over the first stored station of its callsign, so that the fields the CSV leaves out keep
// what is stored.
int writeUpdateFile(Console& console, CsvImport& csv, const RowKeys& rows, const StoredVisitor& seeStored) {
    const std::vector<std::int32_t> base = firstStations(rows, seeStored);
    const File directory(dbxfile::os::open(dbxfile::kDatabase, dbxfile::os::Read));
    const bool published = publishWhole(console, dbxfile::kUpdate, [&](dbxfile::os::Handle fd, std::string* why) {
        return writeRecords(fd, rows.count(), [&](std::uint32_t row, char* out) {
            if (!csv.reread(rows, row, out)) {
                *why = csv.changedMeanwhile();
                return false;
            }
            if (base[row] < 0) return true;
            char stored[kRecordSize];
            if (dbxfile::os::readAt(directory.get(), stored, kRecordSize, base[row]).bytes != kRecordSize) {
                *why = std::string(dbxfile::kDatabase) + " could not be read again";
                return false;
            }
            overlay(out, csv.columns(), stored, csv.keepStoredWhenEmpty());
            std::memcpy(out, stored, kRecordSize);
            return true;
        });
    });
    if (!published) return kFailure;
    console.out("wrote " + counted(rows.count(), "station") + " to " + dbxfile::kUpdate + "\n");
    return kSuccess;
}

// The import of the rows `csv` reads, once its file is open and its delimiter known.
int importRows(Console& console, const ImportOptions& options, CsvImport& csv, const StoredVisitor& seeStored) {
    RowKeys rows;
    if (csv.header()) csv.rows(rows);
    if (csv.problemCount() > 0) return importFailed(console, csv);
    std::optional<FolderLock> lock;
    const FolderLock::Mode mode = options.dryRun ? FolderLock::Shared : FolderLock::Exclusive;
    if (const int locked = lockFolder(console, mode, lock); locked != kSuccess) return locked;
    bool everyRowSkipped = false;
    {
        Preview preview(console, options, csv, rows);
        if (const int status = preview.run(); status != kSuccess) return status;
        if (options.dryRun) return preview.finishDryRun();
        if (const int status = preview.reportWarnings(); status != kSuccess) return status;
        preview.reportSkipped();
        if (preview.skippedCount() > 0) rows.drop(preview.skipped());
        everyRowSkipped = preview.skippedCount() > 0 && rows.count() == 0;
    }
    csv.forgetNotes();
    if (everyRowSkipped) {
        console.out("nothing was written: every row was skipped\n");
        return kSuccess;
    }
    return options.updateFile ? writeUpdateFile(console, csv, rows, seeStored) : mergeRows(console, csv, rows, seeStored);
}

}  // namespace

int importStations(Console& console, const ImportOptions& options) {
    if (options.updateFile && !options.overwrite && dbxfile::os::exists(dbxfile::kUpdate))
        return report(
            console, std::string(dbxfile::kUpdate) + " exists already: merge it first, or replace it with --overwrite");
    const std::string name = options.file == "-" ? "standard input" : options.file;
    const File file(openCsv(console, options.file, name));
    if (!file) return kFailure;
    const Input input = inputOf(file.get(), options.encoding);
    const bool asItIs = input.encoding == Encoding::Utf8;
    const File converted(asItIs ? dbxfile::os::kNoFile : convertToTemporaryFile(console, file.get(), name, input));
    if (!asItIs && !converted) return kFailure;
    const dbxfile::os::Handle text = asItIs ? file.get() : converted.get();
    const csv::Limits limits = CsvImport::limitsFor(options);
    const char delimiter = options.delimiter != 0 ? options.delimiter : delimiterOfHeader(text, limits).value_or(',');
    CsvImport csv(options, text, name, delimiter, asItIs);
    if (asItIs && input.looksUtf16) {
        csv.refuse(lineLabel(1) + ": the file looks like UTF-16: try --encoding utf-16");
        return importFailed(console, csv);
    }
    return importRows(console, options, csv, nullptr);
}

int importOpenCsv(Console& console, const ImportOptions& options, dbxfile::os::Handle fd, const std::string& name,
                  const StoredVisitor& seeStored) {
    CsvImport csv(options, fd, name, ',', false);  // rows the tool made itself, in UTF-8
    return importRows(console, options, csv, seeStored);
}

}  // namespace dbxtool
