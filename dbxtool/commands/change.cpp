// The commands that change the directory as the program's commands do: merge and delete.
#include <cstring>

#include <CLI/CLI.hpp>

#include "dbxtool/commands/change.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/text.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::Status;

// Walks every record, since the callback never stops the walk, and hands the walk's status back
// through `read`. The count means something only when that status is Done, so the caller looks at
// the status first.
std::size_t countStations(std::string_view call, Status* read) {
    std::size_t count = 0;
    *read = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
        // The comparison adds 1 or 0. It is exact, so a callsign stored in other case is not
        // counted.
        count += dbxfile::callsignOf(record) == call;
        return true;
    }).status;
    return count;
}

// Whether the directory holds the callsign at all: the read stops at the first station with it.
std::size_t anyStation(std::string_view call, Status* read) {
    // findFirst needs somewhere to put the record; only whether there was one is used here.
    char first[dbxfile::kRecordSize];
    const dbxfile::Found found = dbxfile::findFirst(dbxfile::kDatabase, call, first);
    *read = found.status;
    return found.found ? 1 : 0;
}

// Only an answer beginning with y or j, in either case, is a yes. An empty line or no line at all
// is a no, so input that ends early deletes nothing.
bool confirmed(Console& console, const std::string& call, std::size_t count) {
    std::string question = "Call " + displayText(call) + " really delete ?";
    if (count > 1) question += " (" + std::to_string(count) + " stations)";
    console.out(question + " [y/N] ");
    const std::optional<std::string> answer = console.readLine();
    return answer && !answer->empty() && std::strchr("yYjJ", answer->front()) != nullptr;
}

}  // namespace

int mergeUpdateFile(Console& console, const std::string& updateFile) {
    std::optional<FolderLock> lock;
    // The lock lives in the optional until the function returns, so it covers the whole merge.
    if (const int locked = lockFolder(console, FolderLock::Exclusive, lock); locked != kSuccess) return locked;
    char last[dbxfile::kRecordSize];
    const dbxfile::Merge merge = dbxfile::mergeUpdate(updateFile.c_str(), dbxfile::kDatabase, last);
    // The two missing files are told apart before the general status, so that each gets its own
    // message.
    if (merge.updateMissing) return report(console, "no update file " + updateFile);
    if (merge.databaseMissing) return noDirectory(console);
    if (merge.status == Status::Refused) return report(console, "not merging " + updateFile);
    if (merge.status != Status::Done)
        return report(console,
                      "the directory could not be written (is the disk full, or the file read-only?); "
                      "nothing was merged");
    console.out("merged " + updateFile + ": " + std::to_string(merge.replaced) + " replaced, " +
                std::to_string(merge.appended) + " added\n");
    return kSuccess;
}

// Works in two steps, each under its own lock: a shared one to see whether the callsign is there,
// then an exclusive one to delete it.
int deleteStation(Console& console, const DeleteOptions& options) {
    std::string call;
    if (!argumentToAnsi(options.call, &call))
        return report(console, "no station with the callsign " + inQuotes(call), kNoResult);
    // Declared outside the block because it is still needed once the shared lock is gone.
    std::size_t count = 0;
    {
        std::optional<FolderLock> lock;
        if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
        Status read = Status::Done;
        // Only the question says how many there are.
        count = options.yes ? anyStation(call, &read) : countStations(call, &read);
        // Must come before the test for zero, or a failed read could be reported as a callsign not
        // found.
        if (read != Status::Done) return notRead(console, read);
    }
    if (count == 0) return report(console, "no station with the callsign " + inQuotes(call), kNoResult);
    if (!options.yes) {
        if (!console.interactive)
            return report(console, "not deleting without --yes: nobody at a terminal can be asked");
        // Declining is a normal outcome, so it ends with success.
        if (!confirmed(console, call, count)) {
            console.out("nothing deleted\n");
            return kSuccess;
        }
    }
    // The question is asked without the lock, so that the program is not kept waiting on it.
    std::optional<FolderLock> lock;
    // The directory may have changed since it was counted. deleteRecords is given only the
    // callsign, and the number reported comes from its result, not from `count`.
    if (const int locked = lockFolder(console, FolderLock::Exclusive, lock); locked != kSuccess) return locked;
    char last[dbxfile::kRecordSize];
    const dbxfile::Deletion deletion = dbxfile::deleteRecords(call, last);
    const Status status = deletion.status;
    if (status == Status::NoFile) return noDirectory(console);
    if (status == Status::Refused) return report(console, "nothing was deleted");
    if (status != Status::Done)
        return report(console,
                      "the directory could not be written (is the disk full, or the folder read-only?); "
                      "it is unchanged");
    // With 10 whole records before and 8 kept, 2 were deleted.
    const std::int32_t deleted = deletion.wholeRecords - deletion.kept;
    console.out("deleted " + counted(static_cast<std::size_t>(deleted), "station") + "\n");
    return kSuccess;
}

// --- the command line ---

void describeMerge(CLI::App& command, MergeArguments& a) {
    // Not required: without it `updateFile` keeps the default set in MergeArguments. The option
    // writes into `a`, which must outlive the parsing.
    command.add_option("UPDATE_FILE", a.updateFile, "the update file")->option_text("(quintara.upd)");
}

int runMerge(Console& console, MergeArguments& a) { return mergeUpdateFile(console, a.updateFile); }

void describeDelete(CLI::App& command, DeleteOptions& a) {
    command.add_option("CALL", a.call, "the callsign, exactly as stored")->required();
    command.add_flag("--yes", a.yes, "do not ask");
}

int runDelete(Console& console, DeleteOptions& a) { return deleteStation(console, a); }

}  // namespace dbxtool
