/*
 * Writes the rows into the directory or into the update file. Each row is read again from the CSV
 * when its record is made, so a CSV that changed in between ends the write with a message. Rows
 * and stored stations are matched by callsign, and the row's columns are then laid over a copy of
 * the stored record. A seeStored visitor, when given, keeps a walk going after the last row has
 * found its station.
 */
#include "dbxtool/commands/import/writers.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dbxfile/dbxfile.h"
#include "dbxfile/os.h"
#include "dbxtool/shared/internal.h"

namespace dbxtool::importing {

namespace {

using dbxfile::Status;

// The rows as a new directory, in their order, made whole (dbxfile::publishDirectory).
int publishDirectory(Console& console, CsvImport& csv, const RowKeys& rows) {
    const dbxfile::Publication published =
        dbxfile::publishDirectory(rows.count(), [&](std::uint32_t row, char* out, std::string* why) {
            // With no directory there is no stored station to lay the row over, so the reread row
            // is the whole record.
            if (csv.reread(rows, row, out)) return true;
            *why = csv.changedMeanwhile();
            return false;
        });
    if (published.status != Status::Done) return report(console, published.failure);
    console.out("imported " + counted(rows.count(), "row") + ": 0 replaced, " + std::to_string(rows.count()) +
                " added\n");
    return kSuccess;
}

// How many rows the merge adds at most: all of them, unless that could pass the largest size
// the directory's offsets reach; then exactly those that update no stored station.
std::int64_t stationsAdded(const RowKeys& rows) {
    const std::int64_t stored = dbxfile::stationFileSize(dbxfile::kDatabase).bytes;
    // Multiplied in 64 bits, since the row count times the record size can pass 32 bits. When even
    // the case of every row being new fits, the walk below is spared.
    if (stored + std::int64_t{rows.count()} * kRecordSize <= dbxfile::kLargestWhole) return rows.count();
    RowsByCallsign byCallsign(rows);
    std::int64_t updated = 0;
    dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
        // Matches with the same take() as mergeRows, so both agree on which rows update a station:
        // 100 rows of which 30 find one give 70 added.
        updated += byCallsign.take(dbxfile::callsignOf(record)).has_value();
        return !byCallsign.empty();
    });
    return rows.count() - updated;
}

// Where the first stored station of each row's callsign lies in the directory, -1 for none;
// the callsigns are each there once.
std::vector<std::int32_t> firstStations(const RowKeys& rows, const StoredVisitor& seeStored) {
    std::vector<std::int32_t> at(rows.count(), -1);
    CallsignTable table(RowCall{&rows}, rows.count());
    bool added = false;
    for (std::uint32_t r = 0; r < rows.count(); ++r) table.add(rows.callOf(r), r, &added);
    // Rows still without a station. At 0 the lookups stop, and so does the walk unless seeStored
    // wants the rest.
    std::uint32_t left = rows.count();
    dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* stored, std::int32_t offset) {
        const CallsignTable::Slot* slot = left > 0 ? table.find(dbxfile::callsignOf(stored)) : nullptr;
        // Only the first station counts: a callsign stored at offsets 1000 and 5000 keeps 1000.
        // Without the test for a negative offset, the second would also lower the count and end
        // the search before other rows were found.
        if (slot && at[slot->value] < 0) {
            at[slot->value] = offset;
            --left;
        }
        if (seeStored) seeStored(stored);
        return left > 0 || seeStored;
    });
    return at;
}

}  // namespace

int mergeRows(Console& console, CsvImport& csv, const RowKeys& rows, const StoredVisitor& seeStored) {
    const dbxfile::os::Entry directory = dbxfile::os::lookAt(dbxfile::kDatabase).entry;
    if (directory == dbxfile::os::Entry::Missing) return publishDirectory(console, csv, rows);
    if (directory == dbxfile::os::Entry::Link && !dbxfile::os::exists(dbxfile::kDatabase))
        return report(console, dbxfile::inFolder(dbxfile::kDatabase) + " is a link to no file: nothing was written");
    RowsByCallsign byCallsign(rows);
    std::int32_t replaced = 0;
    // Moves through the rows in their order to find those to append. A row not taken is a new
    // callsign only once all stored stations have been offered to take(), so appending must come
    // after that walk.
    std::uint32_t nextAdded = 0;
    bool changedMeanwhile = false;
    char row[kRecordSize];
    const dbxfile::Change change = dbxfile::changeInPlace(
        dbxfile::kDatabase,
        [&](const char* stored, char* out) {
            // Comes before the early return, so that the visitor still sees stations after the
            // last row is placed or the CSV has changed.
            if (seeStored) seeStored(stored);
            if (byCallsign.empty() || changedMeanwhile) return false;
            const std::optional<std::uint32_t> r = byCallsign.take(dbxfile::callsignOf(stored));
            if (!r) return false;
            if (!csv.reread(rows, *r, row)) {
                // Returning false only says that this station stays as it is, so the failure is
                // kept in the flag, which makes both callbacks decline from here on.
                changedMeanwhile = true;
                return false;
            }
            // Counted before the comparison, so a row that changes no byte still counts as
            // replaced.
            ++replaced;
            // Starts from the stored record, so that fields the CSV has no column for keep their
            // values.
            std::memcpy(out, stored, kRecordSize);
            overlay(row, csv.columns(), out, csv.keepStoredWhenEmpty());
            return std::memcmp(out, stored, kRecordSize) != 0;  // the same bytes need no write
        },
        [&](char* out) {
            while (nextAdded < rows.count() && byCallsign.taken(nextAdded)) ++nextAdded;
            // With rows 0 to 3 and 0 and 2 taken, the calls write row 1, then row 3, and the next
            // one ends the appending.
            if (nextAdded == rows.count() || changedMeanwhile) return false;
            changedMeanwhile = !csv.reread(rows, nextAdded++, out);
            return !changedMeanwhile;
        },
        stationsAdded(rows));
    if (change.status == Status::Refused) return report(console, "nothing was imported");
    // Asked apart from the status, because a callback's false also means there is nothing to do.
    // Stations replaced before the change was noticed stay replaced, hence the wording of the
    // message.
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

int writeUpdateFile(Console& console, CsvImport& csv, const RowKeys& rows, const StoredVisitor& seeStored) {
    // Found before any record is made, so that each row can fetch its station by offset, in the
    // order of the rows and not of the directory.
    const std::vector<std::int32_t> base = firstStations(rows, seeStored);
    const dbxfile::RecordReader directory(dbxfile::kDatabase);
    const dbxfile::Publication published =
        dbxfile::writeRecordsWhole(dbxfile::kUpdate, rows.count(), [&](std::uint32_t row, char* out, std::string* why) {
            if (!csv.reread(rows, row, out)) {
                *why = csv.changedMeanwhile();
                return false;
            }
            // A callsign not yet stored goes out as the reread row alone.
            if (base[row] < 0) return true;
            char stored[kRecordSize];
            if (directory.read(stored, kRecordSize, base[row]) != kRecordSize) {
                *why = std::string(dbxfile::kDatabase) + " could not be read again";
                return false;
            }
            // Here out holds the CSV row, the source of the overlay, so the result is built in the
            // stored copy and then copied back.
            overlay(out, csv.columns(), stored, csv.keepStoredWhenEmpty());
            std::memcpy(out, stored, kRecordSize);
            return true;
        });
    if (published.status != Status::Done) return report(console, published.failure);
    console.out("wrote " + counted(rows.count(), "station") + " to " + dbxfile::kUpdate + "\n");
    return kSuccess;
}

}  // namespace dbxtool::importing
