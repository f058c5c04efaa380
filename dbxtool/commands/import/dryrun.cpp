#include "dbxtool/commands/import/dryrun.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/os.h"
#include "dbxtool/commands/import/warnings.h"
#include "dbxtool/shared/fieldforms.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/output.h"
#include "dbxtool/shared/text.h"
#include "dbxtool/sources/csvfile.h"

namespace dbxtool::importing {

namespace {

using dbxfile::Status;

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

}  // namespace

Looked lookBeforeWriting(Console& console, const ImportOptions& options, CsvImport& csv, RowKeys& rows) {
    Preview preview(console, options, csv, rows);
    if (const int status = preview.run(); status != kSuccess) return {status};
    if (options.dryRun) return {preview.finishDryRun()};
    if (const int status = preview.reportWarnings(); status != kSuccess) return {status};
    preview.reportSkipped();
    if (preview.skippedCount() > 0) rows.drop(preview.skipped());
    return {std::nullopt, preview.skippedCount() > 0 && rows.count() == 0};
}

}  // namespace dbxtool::importing
