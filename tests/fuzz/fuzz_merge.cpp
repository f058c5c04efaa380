// An update file and a directory, merged by the Update command's merge and by dbxtool merge,
// each result held against a model of the merge: every update record goes over the first
// stored record with its callsign, or is added at the end over a fragment there.
//
// The input: a byte of flags, two bytes that say where the update file ends, then the update
// file's bytes and the directory's.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbxfile/dbxfile.h"
#include "fuzz_support.h"

namespace {

using dbxfile::kDatabase;
using dbxfile::kUpdate;
using dbxfile::Status;
using fuzz::escaped;
using fuzz::kRecord;

enum Flags : unsigned {
    kNoDirectory = 1,
    kNoUpdate = 2,
    kOtherName = 4,  // dbxtool merges an update file of another name
};

struct Expected {
    std::string directory;  // what the directory holds afterwards ("" and !directoryThere: none)
    bool directoryThere = true;
    bool updateMissing = false;
    bool databaseMissing = false;
    std::int32_t replaced = 0;
    std::int32_t appended = 0;
    std::string lastAppended;
};

Expected model(std::string_view update, bool haveUpdate, std::string_view directory, bool haveDirectory) {
    Expected e;
    e.directory = directory;
    e.directoryThere = haveDirectory;
    if (!haveUpdate) {
        e.updateMissing = true;
        return e;
    }
    if (update.empty()) return e;  // nothing to merge: the directory is not even looked for
    if (!haveDirectory) {          // a fragment alone too: the directory is looked for
        e.databaseMissing = true;
        return e;
    }
    const std::size_t updates = update.size() / kRecord;
    std::vector<std::string> records;
    for (std::size_t i = 0; i < directory.size() / kRecord; ++i)
        records.emplace_back(directory.substr(i * kRecord, kRecord));
    const std::size_t stored = records.size();
    for (std::size_t u = 0; u < updates; ++u) {
        const std::string_view record = update.substr(u * kRecord, kRecord);
        const std::string_view call = fuzz::callsign(record.data());
        std::size_t at = 0;
        while (at < records.size() && fuzz::callsign(records[at].data()) != call) ++at;
        if (at < records.size()) {
            records[at] = record;
            ++e.replaced;
        } else {
            records.emplace_back(record);
            ++e.appended;
            e.lastAppended = record;
        }
    }
    e.directory.clear();
    for (const std::string& r : records) e.directory += r;
    if (records.size() == stored) e.directory += directory.substr(stored * kRecord);  // the fragment stays
    return e;
}

// Every whole record of the result is the stored one at its place or one of the update's.
void checkRecords(std::string_view result, std::string_view directory, std::string_view update) {
    for (std::size_t at = 0; at + kRecord <= result.size(); at += kRecord) {
        const std::string_view r = result.substr(at, kRecord);
        bool known = at + kRecord <= directory.size() && r == directory.substr(at, kRecord);
        for (std::size_t u = 0; !known && u + kRecord <= update.size(); u += kRecord)
            known = r == update.substr(u, kRecord);
        FUZZ_CHECK(known, "record at " + std::to_string(at) + " comes from nowhere: " + escaped(r));
    }
}

void checkDirectory(const Expected& e, std::string_view directory, std::string_view update, const char* who) {
    FUZZ_CHECK(fuzz::exists(kDatabase) == e.directoryThere, who);
    const std::string result = fuzz::readFile(kDatabase);
    if (e.appended > 0)
        FUZZ_CHECK(
            result.size() == directory.size() / kRecord * kRecord + kRecord * static_cast<std::size_t>(e.appended),
            std::string(who) + ": length " + std::to_string(result.size()));
    else
        FUZZ_CHECK(result.size() == directory.size(), std::string(who) + ": length " + std::to_string(result.size()));
    checkRecords(result, directory, update);
    FUZZ_CHECK(result == e.directory, std::string(who) + ": " + escaped(result) + "\nfor\n" + escaped(e.directory));
}

void setUp(std::string_view update, const char* updateName, bool haveUpdate, std::string_view directory,
           bool haveDirectory) {
    fuzz::clearFolder();
    if (haveUpdate) fuzz::writeFile(updateName, update);
    if (haveDirectory) fuzz::writeFile(kDatabase, directory);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterPrivateFolder("fuzz_merge", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const unsigned flags = size > 0 ? data[0] : 0;
    const std::size_t split = size > 2 ? (data[1] | data[2] << 8) : 0;
    const std::string_view rest = input.substr(std::min<std::size_t>(size, 3));
    const bool haveUpdate = !(flags & kNoUpdate), haveDirectory = !(flags & kNoDirectory);
    const std::size_t cut = std::min(split, rest.size());
    const std::string_view update = haveUpdate ? rest.substr(0, cut) : "";
    const std::string_view directory = haveDirectory ? rest.substr(cut) : "";
    const Expected e = model(update, haveUpdate, directory, haveDirectory);

    // The program's merge.
    setUp(update, kUpdate, haveUpdate, directory, haveDirectory);
    char last[kRecord];
    const dbxfile::Merge m = dbxfile::mergeUpdate(kUpdate, kDatabase, last);
    FUZZ_CHECK(m.updateMissing == e.updateMissing, "updateMissing");
    FUZZ_CHECK(m.databaseMissing == e.databaseMissing, "databaseMissing");
    FUZZ_CHECK(m.status == (e.updateMissing || e.databaseMissing ? Status::NoFile : Status::Done), "status");
    FUZZ_CHECK(m.replaced == e.replaced && m.appended == e.appended,
               std::to_string(m.replaced) + " replaced, " + std::to_string(m.appended) + " appended for " +
                   std::to_string(e.replaced) + ", " + std::to_string(e.appended));
    if (e.appended > 0)
        FUZZ_CHECK(std::string_view(last, kRecord) == e.lastAppended, escaped(std::string_view(last, kRecord)));
    checkDirectory(e, directory, update, "mergeUpdate");
    if (haveUpdate) FUZZ_CHECK(fuzz::readFile(kUpdate) == update, "the merge changed the update file");
    FUZZ_CHECK(!fuzz::exists(dbxfile::kTemp), "temp.dbx left behind");

    // dbxtool merge, of quintara.upd or of a file named on its command line.
    const char* name = flags & kOtherName ? "other.upd" : kUpdate;
    setUp(update, name, haveUpdate, directory, haveDirectory);
    const fuzz::Result r = flags & kOtherName ? fuzz::dbxtool({"merge", name}) : fuzz::dbxtool({"merge"});
    if (e.updateMissing || e.databaseMissing) {
        FUZZ_CHECK(r.status == 2, std::to_string(r.status) + r.err);
        FUZZ_CHECK(r.out.empty() && !r.err.empty(), r.out);
    } else {
        FUZZ_CHECK(r.status == 0, r.err);
        const std::string said = std::string("merged ") + name + ": " + std::to_string(e.replaced) + " replaced, " +
                                 std::to_string(e.appended) + " added\n";
        FUZZ_CHECK(r.out == said, r.out);
    }
    checkDirectory(e, directory, update, "dbxtool merge");
    if (haveUpdate) FUZZ_CHECK(fuzz::readFile(name) == update, "dbxtool merge changed the update file");

    // The check reads an update file as it reads a directory.
    if (haveUpdate) {
        const int status = fuzz::dbxtoolQuiet({"check", name});
        FUZZ_CHECK(status == 0 || status == 1, std::to_string(status));
        if (update.size() % kRecord != 0) FUZZ_CHECK(status == 1, "a fragment is a problem");
    }
    return 0;
}
