// conversion.h: the CSV made into station records: the header's fields, then each row checked
// and made into its record, its problems gathered with their lines; the same rows read again
// later, one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbxtool/commands/import/import.h"
#include "dbxtool/commands/import/rows.h"
#include "dbxtool/commands/import/warnings.h"
#include "dbxtool/formats/csv.h"

namespace dbxtool::importing {

// A value for a message, in quotes: no more than its first 40 characters, then "...".
std::string quotedStart(std::string_view ansi);

// Reads and checks the CSV: the header, then every row, each made into its record; problems
// are gathered with their line numbers. The same rows can be read again later, one at a time.
class CsvImport {
public:
    // The limits the reader keeps to, for each reading of the file: a row of more fields than
    // there are cannot be right; a value too long for any field stops the reading, unless
    // --truncate is to cut it.
    static csv::Limits limitsFor(const ImportOptions& options);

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

    bool header();

    // The first reading: each row that passes is kept in `kept` as its callsign and offset.
    void rows(RowKeys& kept);

    // The second reading: the record of one row again, as the first made it. False when the
    // row no longer reads so, which only a change of the file since can have done.
    bool reread(const RowKeys& rows, std::uint32_t row, char* record);
    std::string changedMeanwhile() const { return name_ + " was changed while it was imported"; }

    // What the first reading noted of a row, for the warnings.
    RowNotes notesOf(std::uint32_t row) const { return row < notes_.size() ? notes_[row] : 0; }
    // Whether a warning may depend on the stored station a row changes or stands beside.
    bool needsStoredStations() const { return notesOfStored_ || !smallLetterRows_.empty(); }
    const std::vector<std::uint32_t>& smallLetterRows() const { return smallLetterRows_; }
    void forgetNotes();

    // The lines on which the rows at these offsets begin, the offsets in increasing order: the
    // file read once more from its start, up to the last of them.
    std::vector<std::size_t> linesAt(const std::vector<std::uint64_t>& offsets) const;

    const std::vector<int>& columns() const { return columns_; }
    unsigned keepStoredWhenEmpty() const { return options_.keepStoredWhenEmpty; }
    const std::vector<std::string>& problems() const { return problems_; }
    std::size_t problemCount() const { return problemCount_; }

private:
    // The row's values as a station record: the fields the CSV names, each its text and then
    // zeros to the field's end; every other byte zero. Each problem, and what the warnings look
    // for, is noted when `line` is given: in the first reading.
    bool makeRecord(std::size_t line, char* record);

    // A header that is no row of field names: when it splits into them on another delimiter than
    // the one given, that is what is said.
    bool headerProblem(std::string text);

    // Whether text that is not UTF-8 comes from a file of Windows-1252 read as UTF-8.
    bool looksWindows1252();

    void noteForm(int field, std::string_view value);

    void noteValue(int field, std::string_view value);

    // The notes of a kept row; none are held until a row has some.
    void keepNotes(std::uint32_t row);

    // The value the reading stopped at, its start all that was read of it.
    void longValue();

    // Puts a value into its field, or says what is wrong with it. A value the reader has cut
    // has more characters than it kept; with --truncate, characters beyond the field's room
    // are cut away unread.
    std::optional<std::string> putValue(int field, std::string_view utf8, bool cut, char* record);

    // ASCII without a zero byte: every byte from 1 to 127. Eight bytes at a time, where a zero
    // byte is the only one that borrows once no high bit is set; then the last ones singly.
    static bool plainAscii(std::string_view text);

    std::string badCharacter(std::string_view utf8, std::size_t badAt);

    // The Update command puts every update record of a callsign over its first station, so an
    // update file holds each callsign once.
    bool comesAgain(CallsignTable& seen, const char* record);

    bool problem(std::string text);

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

int importFailed(Console& console, const CsvImport& import);

}  // namespace dbxtool::importing
