// import-licences: a national list of amateur licences (the US licence files) as stations. Each
// active licence's station becomes a row of a temporary CSV, which the import takes as it takes
// any other: checked, then merged in one walk, or written as an update file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/dbxfile.h"
#include "dbxfile/os.h"
#include "dbxfile/ownfiles.h"
#include "dbxfile/wholefile.h"
#include "dbxtool/commands/import/import.h"
#include "dbxtool/commands/licences.h"
#include "dbxtool/commands/options.h"
#include "dbxtool/formats/csv.h"
#include "dbxtool/shared/callkey.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/sources/licencelist.h"
#include "dbxtool/sources/uslicences.h"

namespace dbxtool {

namespace {

namespace os = dbxfile::os;

constexpr std::size_t kCsvPiece = 1 << 20;  // written at once to the temporary CSV
constexpr std::size_t kInactiveNamed = 10;

constexpr int kRowFields[] = {kCallField, kOldcallField, kNameField, kStreetField, kPlzField, kTownField,
                              kTelField,  kMailField,    kNoteField};

// The text cut at the last whole word that fits `room` characters, without the blanks and
// separators before the cut; a single word longer than that is cut where the room ends.
std::string cutToFit(std::string text, std::size_t room) {
    if (text.size() <= room) return text;
    const std::size_t blank = text.rfind(' ', room);
    text.resize(blank == std::string::npos || blank == 0 ? room : blank);
    while (!text.empty() && std::string_view(" ,;").find(text.back()) != std::string_view::npos) text.pop_back();
    return text;
}

// The rows of the CSV the import takes, one for each active licence's station, written to the
// temporary file in pieces; a value too long for its field is cut at a whole word.
class LicenceRows {
public:
    explicit LicenceRows(os::Handle fd) : fd_(fd), csv_(fieldNamesJoined(",", kRowFields) + "\r\n") {}

    void add(LicenceFields& values) {
        row_.clear();
        for (const int field : kRowFields) {
            const std::size_t room = dbxfile::kFields[field].capacity - 1;
            if (values[field].size() > room) {
                values[field] = cutToFit(std::move(values[field]), room);
                ++cuts_[field];
            }
            if (!row_.empty()) row_ += ',';
            const std::string& value = values[field];
            if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                csv::appendField(row_, value);
            else
                csv::appendField(row_, codepage::ansiToUtf8(value));
        }
        csv_ += row_;
        csv_ += "\r\n";
        ++rows_;
        if (csv_.size() >= kCsvPiece) {
            if (!writeAll(fd_, csv_)) failedWrite_ = true;
            csv_.clear();
        }
    }
    // Writes the last piece: false when a write failed.
    bool finish() { return writeAll(fd_, csv_) && !failedWrite_; }

    std::size_t rows() const { return rows_; }
    // How many values were cut to fit, per field.
    const std::size_t* cuts() const { return cuts_; }

private:
    os::Handle fd_;
    std::string csv_, row_;
    std::size_t rows_ = 0;
    std::size_t cuts_[kFieldCount] = {};
    bool failedWrite_ = false;
};

// Which of the callsigns of inactive licences stations of the directory have, as its stations
// are seen one by one.
class StoredAmong {
public:
    explicit StoredAmong(std::vector<CallKey> calls) : calls_(std::move(calls)), stored_(calls_.size(), false) {
        for (const CallKey& key : calls_) seen_[slotOf(key) / 64] |= std::uint64_t{1} << (slotOf(key) % 64);
    }
    void see(const char* record) {
        const std::optional<CallKey> key = keyOfRecord(record);
        if (!key || !(seen_[slotOf(*key) / 64] >> (slotOf(*key) % 64) & 1)) return;  // most stored callsigns: none of them
        const auto at = std::lower_bound(calls_.begin(), calls_.end(), *key);
        if (at != calls_.end() && *at == *key) stored_[static_cast<std::size_t>(at - calls_.begin())] = true;
    }
    // The directory read for them alone: false after saying why it could not be.
    bool walk(Console& console) {
        if (calls_.empty() || os::lookAt(dbxfile::kDatabase).entry == os::Entry::Missing) return true;
        const dbxfile::Walk walk = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
            see(record);
            return true;
        });
        if (walk.status == dbxfile::Status::Done || walk.status == dbxfile::Status::NoFile) return true;
        notRead(console, walk.status);
        return false;
    }
    bool any() const { return !calls_.empty(); }
    // Those seen, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < calls_.size(); ++i)
            if (stored_[i]) names.push_back(textOf(calls_[i]));
        return names;
    }

private:
    static constexpr std::size_t kSlots = 1 << 16;
    static std::size_t slotOf(const CallKey& key) {
        return static_cast<std::size_t>((key.high * 0x9E3779B97F4A7C15ull ^ key.low * 0xC2B2AE3D27D4EB4Full) >> 48);
    }
    std::vector<CallKey> calls_;  // sorted
    std::vector<bool> stored_;
    std::vector<std::uint64_t> seen_ = std::vector<std::uint64_t>(kSlots / 64);  // a bit for the slot of each callsign
};

// The stored callsigns of inactive licences, one a line, in a file written whole. Its target is
// checked and its temporary file made before anything is read, and it is written and in place
// before the directory is changed: a list that cannot be written changes nothing.
class InactiveList {
public:
    // False after saying why the list cannot go into `file`.
    bool open(Console& console, const std::string& file, const std::string& source) {
        file_ = file;
        if (const std::string own = dbxfile::ownFileAt(file); !own.empty()) return refuse(console, "it is " + own);
        if (sameFile(file.c_str(), source.c_str())) return refuse(console, "it is the licence files being read");
        if (whole_.begin(file)) return true;
        if (errno == EINVAL)  // a FIFO, a device or a socket, which could block, take part of it or lose it
            return refuse(console, std::string("it is ") + os::kindOf(dbxfile::finalTarget(file).c_str()) +
                                       ", and the list is written whole into a plain file only");
        return cannotWrite(console);
    }
    // Writes the callsigns and puts the file in place; false after saying why.
    bool write(Console& console, const std::vector<std::string>& calls) {
        std::string text;
        for (const std::string& call : calls) text += codepage::ansiToUtf8(call) + "\n";
        return (writeAll(whole_.fd(), text) && whole_.commit()) || cannotWrite(console);
    }

private:
    bool refuse(Console& console, const std::string& why) {
        report(console, "not writing the list into " + file_ + ": " + why + "; name another file");
        return false;
    }
    bool cannotWrite(Console& console) {
        report(console, "cannot write " + file_ + ": " + std::strerror(errno) + "; nothing was imported");
        return false;
    }
    std::string file_;
    dbxfile::WholeFile whole_;
};

// Deletes every station with one of the callsigns (sorted), in one rewrite of the directory.
int deleteStations(Console& console, const std::vector<std::string>& calls) {
    // Waited for as the Delete command waits, with the patience of --wait.
    std::optional<dbxfile::FolderLock> lock;
    if (const int locked = lockFolder(console, dbxfile::FolderLock::Exclusive, lock); locked != kSuccess) return locked;
    dbxfile::Rewrite rewrite;
    if (const dbxfile::Status s = rewrite.begin(); s != dbxfile::Status::Done)
        return s == dbxfile::Status::NoFile ? noDirectory(console) : report(console, "nothing was deleted");
    std::size_t deleted = 0;
    const char* record = nullptr;
    while (rewrite.next(&record)) {
        if (std::binary_search(calls.begin(), calls.end(), dbxfile::callsignOf(record))) {
            ++deleted;
            continue;
        }
        if (rewrite.keep(record) != dbxfile::Status::Done)
            return report(console, "the directory could not be written (is the disk full?); it is unchanged");
    }
    if (rewrite.commit() != dbxfile::Status::Done)
        return report(console, "the directory could not be written (is the disk full?); it is unchanged");
    console.out("deleted " + counted(deleted, "station") + " of inactive licences\n");
    return kSuccess;
}

std::string cutSummary(const std::size_t* cuts) {
    std::string text;
    for (const int field : kRowFields)
        if (cuts[field] > 0) text += (text.empty() ? "" : ", ") + std::string(kFieldNames[field]) + " " + std::to_string(cuts[field]);
    return text;
}

// What the licences hold, the problems met, and the values that were cut.
void reportRead(Console& console, const std::string& source, const LicenceList& licences, const LicenceRows& rows) {
    const std::size_t active = licences.activeCount(), inactive = licences.inactiveCount();
    console.out("read " + counted(licences.licenceCount(), "licence") + " from " + source + ": " +
                std::to_string(active) + " active, " + std::to_string(inactive) + " cancelled, expired or terminated, " +
                std::to_string(licences.licenceCount() - active - inactive) + " other\n");
    if (licences.problemCount() > 0)
        report(console, "skipped " + counted(licences.problemCount(), "record") + " of the licence files:" +
                            licences.problemText(),
               kSuccess);
    if (const std::string cut = cutSummary(rows.cuts()); !cut.empty())
        console.out("cut at a whole word to fit their fields: " + cut + "\n");
}

void reportInactive(Console& console, const std::vector<std::string>& stored) {
    if (stored.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < stored.size() && i < kInactiveNamed; ++i) names += (i ? ", " : "") + codepage::ansiToUtf8(stored[i]);
    console.out(counted(stored.size(), "stored callsign") + " of cancelled, expired or terminated licences: " + names +
                (stored.size() > kInactiveNamed ? ", ...\n" : "\n"));
}

}  // namespace

int importLicences(Console& console, const LicenceOptions& options) {
    if (options.deleteInactive && options.updateFile)
        return report(console, "--delete-inactive changes the directory, --update-file leaves it as it is: give one of them");
    if (options.updateFile && !options.overwrite && os::exists(dbxfile::kUpdate))
        return report(console,
                      std::string(dbxfile::kUpdate) + " exists already: merge it first, or replace it with --overwrite");
    const bool listing = !options.listInactive.empty();
    InactiveList list;
    if (listing && !list.open(console, options.listInactive, options.source)) return kFailure;
    std::string why;
    const std::unique_ptr<LicenceList> licences = openUsLicences(console, options.source, &why);
    if (!licences) return report(console, why + "; nothing was written");
    if (!licences->readLicences()) return kFailure;
    const os::File csv(namelessFileFor(console, temporaryFolder(), "the rows made from " + options.source));
    if (!csv) return kFailure;
    LicenceRows rows(csv.get());
    if (!licences->eachActiveStation([&](LicenceFields& values) { rows.add(values); })) return kFailure;
    if (!rows.finish())
        return report(console, std::string("cannot write a temporary file: ") + std::strerror(errno) +
                                   "; nothing was written");
    reportRead(console, options.source, *licences, rows);
    // The import walks past every stored station: it names those of inactive licences on the way,
    // unless the list of them is to be written before the import changes anything. The import adds
    // and changes only stations of active licences, so that the list holds for after it too.
    StoredAmong inactive(licences->inactiveCalls());
    if (listing && (!inactive.walk(console) || !list.write(console, inactive.names()))) return kFailure;
    const StoredVisitor seeStored = [&](const char* record) { inactive.see(record); };
    if (rows.rows() == 0) {
        console.out("no active licence to import\n");
        if (!listing && !inactive.walk(console)) return kFailure;
    } else {
        ImportOptions import;
        import.file = options.source;
        import.updateFile = options.updateFile;
        import.overwrite = options.overwrite;
        import.replaceUnmappable = true;
        import.force = true;  // the rows come from the licence files, not through a spreadsheet
        import.keepStoredWhenEmpty = 1u << kTelField | 1u << kMailField;
        if (const int status = importOpenCsv(console, import, csv.get(), "the rows made from " + options.source,
                                             inactive.any() && !listing ? seeStored : nullptr);
            status != kSuccess)
            return status;
    }
    const std::vector<std::string> stored = inactive.names();
    reportInactive(console, stored);
    if (options.deleteInactive && !stored.empty()) return deleteStations(console, stored);
    return kSuccess;
}

// --- the command line ---

void describeLicences(CLI::App& command, LicenceOptions& a) {
    command
        .add_option("FILE", a.source, "the zip archive, or a folder that holds its HD.dat, EN.dat and AM.dat")
        ->required();
    addUpdateFileFlags(command, a.updateFile, a.overwrite, "stations");
    command
        .add_option("--list-inactive", a.listInactive,
                    "write the stored callsigns of cancelled, expired or terminated licences to this "
                    "file, one a line; never over the folder's own files")
        ->option_text("FILE");
    command.add_flag("--delete-inactive", a.deleteInactive,
                     "delete the stations of those callsigns, as the Delete command does, in one rewrite; "
                     "not with --update-file");
}

int runLicences(Console& console, LicenceOptions& a) { return importLicences(console, a); }

}  // namespace dbxtool
