// The import: the rows of a CSV file merged into the directory, or written as an update file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/codepage.h"
#include "database/fileio.h"
#include "dbxtool/commands.h"
#include "dbxtool/csv.h"
#include "dbxtool/fields.h"
#include "dbxtool/internal.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::kRecordSize;
using dbxfile::Status;

bool readWholeFile(const std::string& file, std::string* text) {
    if (file == "-") {
        std::ostringstream all;
        all << std::cin.rdbuf();
        *text = std::move(all).str();
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    *text = std::string(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

std::string lineLabel(std::size_t line) { return "line " + std::to_string(line); }

// The rows of an import as station records: the fields the CSV names, each its text and then
// zeros to the field's end; every other byte zero.
class Rows {
public:
    char* add() {
        records_.resize(records_.size() + kRecordSize);
        return at(count() - 1);
    }
    std::uint32_t count() const { return static_cast<std::uint32_t>(records_.size() / kRecordSize); }
    char* at(std::uint32_t row) { return records_.data() + std::size_t{row} * kRecordSize; }
    const char* at(std::uint32_t row) const { return records_.data() + std::size_t{row} * kRecordSize; }
    std::string_view callOf(std::uint32_t row) const { return dbxfile::callsignOf(at(row)); }
    const std::vector<char>& bytes() const { return records_; }

private:
    std::vector<char> records_;
};

// The rows of each callsign in order, handed out one at a time: the k-th row of a callsign
// goes over its k-th stored station.
class RowsByCallsign {
public:
    explicit RowsByCallsign(const Rows& rows) : following_(rows.count(), kNone), taken_(rows.count(), false) {
        std::unordered_map<std::string_view, std::uint32_t> last;
        last.reserve(rows.count());
        next_.reserve(rows.count());
        for (std::uint32_t r = 0; r < rows.count(); ++r) {
            auto [it, added] = last.emplace(rows.callOf(r), r);
            if (added)
                next_.emplace(rows.callOf(r), r);
            else
                following_[std::exchange(it->second, r)] = r;
        }
    }
    std::optional<std::uint32_t> take(std::string_view call) {
        auto it = next_.find(call);
        if (it == next_.end()) return std::nullopt;
        const std::uint32_t row = it->second;
        if (following_[row] == kNone)
            next_.erase(it);
        else
            it->second = following_[row];
        taken_[row] = true;
        return row;
    }
    bool taken(std::uint32_t row) const { return taken_[row]; }
    bool empty() const { return next_.empty(); }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::unordered_map<std::string_view, std::uint32_t> next_;  // each callsign's next row
    std::vector<std::uint32_t> following_;                      // each row's next of its callsign
    std::vector<bool> taken_;
};

// The imported fields of `row` over the stored station: a field whose text is the same stays
// exactly as stored, so importing an export changes no byte.
void overlay(const char* row, const std::vector<int>& columns, char* stored) {
    for (int field : columns) {
        const dbxfile::Field& f = dbxfile::kFields[field];
        const std::string_view now = fieldText(stored, field);
        if (now.size() < f.capacity && now == fieldText(row, field)) continue;
        std::memcpy(stored + f.offset, row + f.offset, f.capacity);
    }
}

// Reads and checks the CSV text; every row that passes goes into `rows`. Problems are gathered
// with their line numbers.
class CsvImport {
public:
    CsvImport(const ImportOptions& options, Rows& rows) : options_(options), rows_(rows) {}

    bool header(csv::Reader& reader) {
        std::vector<std::string> names;
        if (!reader.next(names))
            return problem(reader.error().empty() ? "the file is empty: no header row"
                                                  : lineLabel(reader.line()) + ": " + reader.error());
        for (const std::string& name : names) {
            const std::optional<int> field = fieldNamed(name);
            if (!field)
                return problem(lineLabel(reader.line()) + ": " + inQuotes(name) +
                               " is no field; the header names some of call, oldcall, name, geburtstag, strasse, "
                               "plz, ort, dok, qth_loc, tel, e_mail, pr_adr, notiz");
            if (std::find(columns_.begin(), columns_.end(), *field) != columns_.end())
                return problem(lineLabel(reader.line()) + ": the field " + name + " comes twice");
            columns_.push_back(*field);
        }
        if (std::find(columns_.begin(), columns_.end(), kCallField) == columns_.end())
            return problem(lineLabel(reader.line()) + ": the header has no call column, which names each station");
        return true;
    }

    void rows(csv::Reader& reader) {
        std::vector<std::string> values;
        char record[kRecordSize];
        while (reader.next(values)) {
            if (values.size() != columns_.size()) {
                problem(lineLabel(reader.line()) + ": " + std::to_string(values.size()) + " values for the " +
                        std::to_string(columns_.size()) + " columns of the header");
                continue;
            }
            std::memset(record, 0, kRecordSize);
            bool fine = true;
            for (std::size_t i = 0; i < values.size(); ++i)
                fine = putColumn(reader.line(), i, values[i], record) && fine;
            if (fine && options_.updateFile) fine = onlyOnce(reader.line(), record);
            if (fine && problemCount_ == 0) std::memcpy(rows_.add(), record, kRecordSize);
        }
        if (!reader.error().empty()) problem(lineLabel(reader.line()) + ": " + reader.error());
    }

    const std::vector<int>& columns() const { return columns_; }
    const std::vector<std::string>& problems() const { return problems_; }
    std::size_t problemCount() const { return problemCount_; }

private:
    bool putColumn(std::size_t line, std::size_t column, const std::string& utf8, char* record) {
        const int field = columns_[column];
        const auto where = [&] { return lineLabel(line) + ", " + kFieldNames[field]; };
        std::size_t badAt = 0;
        if (!win16::utf8ToAnsi(utf8, &ansi_, options_.replaceUnmappable ? '?' : 0, &badAt)) {
            if (!win16::utf8ToAnsi(utf8, &ansi_, '?'))
                return problem(where() + ": the text is not UTF-8 (at byte " + std::to_string(badAt + 1) + ")");
            return problem(where() + ": " + inQuotes(ansi_) + " has a character without a Windows-1252 form (at byte " +
                           std::to_string(badAt + 1) + "); --replace-unmappable stores '?' for it");
        }
        if (ansi_.find('\0') != std::string::npos) return problem(where() + ": the text holds a zero byte");
        const std::size_t room = dbxfile::kFields[field].capacity - 1;
        if (ansi_.size() > room) {
            if (!options_.truncate)
                return problem(where() + ": " + inQuotes(ansi_) + " has " + std::to_string(ansi_.size()) +
                               " characters, the field holds " + std::to_string(room) + "; --truncate cuts it");
            ansi_.resize(room);
        }
        std::memcpy(record + dbxfile::kFields[field].offset, ansi_.data(), ansi_.size());
        return true;
    }

    // The Update command puts every update record of a callsign over its first station, so an
    // update file holds each callsign once.
    bool onlyOnce(std::size_t line, const char* record) {
        auto [it, added] = firstLine_.emplace(std::string(dbxfile::callsignOf(record)), line);
        if (added) return true;
        return problem(lineLabel(line) + ": " + inQuotes(it->first) + " comes again (first on " +
                       lineLabel(it->second) +
                       "); the Update command would put both over the same station, "
                       "so import without --update-file or leave one out");
    }

    bool problem(std::string text) {
        ++problemCount_;
        if (problems_.size() < kShown) problems_.push_back(std::move(text));
        return false;
    }

    static constexpr std::size_t kShown = 20;
    const ImportOptions& options_;
    Rows& rows_;
    std::vector<int> columns_;
    std::vector<std::string> problems_;
    std::size_t problemCount_ = 0;
    std::string ansi_;
    std::unordered_map<std::string, std::size_t> firstLine_;
};

int importFailed(Console& console, const CsvImport& import) {
    std::string text;
    for (const std::string& p : import.problems()) text += "\n  " + p;
    if (import.problemCount() > import.problems().size())
        text += "\n  ... and " + std::to_string(import.problemCount() - import.problems().size()) + " more";
    return report(console, "the import was refused, nothing was written:" + text);
}

// What an import killed before its rename left: under the folder's exclusive lock, no other
// import can be writing one.
void removeLeftImportFiles() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 22 && name.starts_with(".dbxtool-import-")) std::filesystem::remove(entry.path(), error);
    }
}

// Bytes written whole under a private name, flushed, then renamed to `target`, so that no reader
// ever sees half of them; false after saying why.
bool publishWhole(Console& console, const char* target, std::string_view bytes) {
    removeLeftImportFiles();
    char name[] = ".dbxtool-import-XXXXXX";
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        report(console, std::string("cannot write in this folder: ") + std::strerror(errno));
        return false;
    }
    const mode_t mask = umask(0);  // made private; published, it gets the usual permissions
    umask(mask);
    bool written = fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, bytes) && fdatasync(fd) == 0;
    written = close(fd) == 0 && written && rename(name, target) == 0;
    if (!written) {
        const int error = errno;
        unlink(name);
        report(console, std::string("cannot write ") + target + ": " + std::strerror(error));
        return false;
    }
    dbxfile::io::flushFolder();  // the new name on disk too
    return true;
}

// The rows merged into the directory: each over the stored station it updates, the rest
// added at the end, in one walk. A folder without a directory gets one, made whole.
int mergeRows(Console& console, Rows& rows, const std::vector<int>& columns) {
    if (access(dbxfile::kDatabase, F_OK) != 0) {
        if (!publishWhole(console, dbxfile::kDatabase, std::string_view(rows.bytes().data(), rows.bytes().size())))
            return kFailure;
        console.out("imported " + counted(rows.count(), "row") + ": 0 replaced, " + std::to_string(rows.count()) +
                    " added\n");
        return kSuccess;
    }
    RowsByCallsign byCallsign(rows);
    std::int32_t replaced = 0;
    std::uint32_t nextAdded = 0;
    const dbxfile::Change change = dbxfile::changeInPlace(
        dbxfile::kDatabase,
        [&](const char* stored, char* out) {
            if (byCallsign.empty()) return false;
            const std::optional<std::uint32_t> row = byCallsign.take(dbxfile::callsignOf(stored));
            if (!row) return false;
            ++replaced;
            std::memcpy(out, stored, kRecordSize);
            overlay(rows.at(*row), columns, out);
            return std::memcmp(out, stored, kRecordSize) != 0;  // the same bytes need no write
        },
        [&](char* out) {
            while (nextAdded < rows.count() && byCallsign.taken(nextAdded)) ++nextAdded;
            if (nextAdded == rows.count()) return false;
            std::memcpy(out, rows.at(nextAdded++), kRecordSize);
            return true;
        });
    if (change.status == Status::Refused) return report(console, "nothing was imported");
    if (change.status != Status::Done) {
        return report(console,
                      "the directory could not be written (is the disk full, or the file read-only?); "
                      "every station in it is whole, but not every row was merged");
    }
    console.out("imported " + counted(rows.count(), "row") + ": " + std::to_string(replaced) + " replaced, " +
                std::to_string(change.appended) + " added\n");
    return kSuccess;
}

// Gives each row the first stored station of its callsign as its base, so that the fields the
// CSV leaves out keep what is stored; the callsigns are each there once.
void applyFirstStations(Rows& rows, const std::vector<int>& columns) {
    std::unordered_map<std::string_view, std::uint32_t> rowOf;
    for (std::uint32_t r = 0; r < rows.count(); ++r) rowOf.emplace(rows.callOf(r), r);
    dbxfile::walkRecords(dbxfile::kDatabase, nullptr, [&](const char* stored, std::int32_t) {
        const auto it = rowOf.find(dbxfile::callsignOf(stored));
        if (it == rowOf.end()) return true;
        char merged[kRecordSize];
        std::memcpy(merged, stored, kRecordSize);
        overlay(rows.at(it->second), columns, merged);
        std::memcpy(rows.at(it->second), merged, kRecordSize);
        rowOf.erase(it);
        return !rowOf.empty();
    });
}

// The rows as "quintara.upd", made whole before the program's Update can see it.
int writeUpdateFile(Console& console, Rows& rows, const std::vector<int>& columns) {
    applyFirstStations(rows, columns);
    if (!publishWhole(console, dbxfile::kUpdate, std::string_view(rows.bytes().data(), rows.bytes().size())))
        return kFailure;
    console.out("wrote " + counted(rows.count(), "station") + " to " + dbxfile::kUpdate + "\n");
    return kSuccess;
}

}  // namespace

int importStations(Console& console, const ImportOptions& options) {
    if (options.updateFile && !options.overwrite && access(dbxfile::kUpdate, F_OK) == 0)
        return report(
            console, std::string(dbxfile::kUpdate) + " exists already: merge it first, or replace it with --overwrite");
    Rows rows;
    std::vector<int> columns;
    {
        std::string text;
        if (!readWholeFile(options.file, &text))
            return report(console, "cannot read " + options.file + ": " + std::strerror(errno));
        CsvImport import(options, rows);
        csv::Reader reader(text);
        if (import.header(reader)) import.rows(reader);
        if (import.problemCount() > 0) return importFailed(console, import);
        columns = import.columns();
    }
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Exclusive, lock); locked != kSuccess) return locked;
    return options.updateFile ? writeUpdateFile(console, rows, columns) : mergeRows(console, rows, columns);
}

}  // namespace dbxtool
