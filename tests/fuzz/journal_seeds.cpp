// The journal that a change leaves when its process dies, written by the program's own Journal,
// for the seeds of fuzz_journal (tests/fuzz/make_seeds.py runs it):
//
//     journal_seeds OUT WRITTEN STATE...
//
// It runs in a folder that holds the directory as the change finds it, or none. The change takes
// the directory through the STATE files one after the other: what each one changes (records
// written over, records appended behind the whole records) is journaled and flushed, then
// written into the directory, of the last one only its first WRITTEN bytes. The journal is
// copied to OUT before it goes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbxfile/testing.h"
#include "fuzz_support.h"

namespace {

using dbxfile::kDatabase;
using fuzz::kRecord;

struct Write {
    std::size_t at;
    std::string bytes;
};

[[noreturn]] void stop(const std::string& why) {
    std::fprintf(stderr, "journal_seeds: %s\n", why.c_str());
    std::exit(1);
}

// Journals what turns `now` into `next` and returns the writes that do it, in the order the
// merge makes them: runs of records written over first, then the records appended.
std::vector<Write> journalStep(dbxfile::PlantedJournal& journal, const std::string& now, const std::string& next) {
    const std::size_t whole = now.size() - now.size() % kRecord;
    if (next.size() < now.size()) stop("a state shorter than the one before");
    std::vector<Write> writes;
    for (std::size_t at = 0; at < whole; at += kRecord) {
        if (now.compare(at, kRecord, next, at, kRecord) == 0) continue;
        if (writes.empty() || writes.back().at + writes.back().bytes.size() != at) writes.push_back({at, ""});
        writes.back().bytes += next.substr(at, kRecord);
    }
    for (const Write& w : writes)
        journal.keep(static_cast<std::int64_t>(w.at), now.data() + w.at, w.bytes.data(), w.bytes.size());
    if (next.size() == now.size()) {
        if (next.compare(whole, std::string::npos, now, whole) != 0) stop("a fragment changed without an append");
        return writes;
    }
    const std::string appended = next.substr(whole);
    if (appended.size() % kRecord != 0) stop("appended records that are not whole");
    journal.keepAppended(static_cast<std::int64_t>(whole), appended.data(), appended.size());
    writes.push_back({whole, appended});
    return writes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) stop("usage: journal_seeds OUT WRITTEN STATE...");
    std::size_t budget = std::strtoull(argv[2], nullptr, 10);
    int fd = open(kDatabase, O_RDWR);
    dbxfile::PlantedJournal journal(fd);
    for (int i = 3; i < argc; ++i) {
        const std::string now = fd >= 0 ? fuzz::readFile(kDatabase) : "";
        const std::vector<Write> writes = journalStep(journal, now, fuzz::readFile(argv[i]));
        if (journal.sync() != dbxfile::Status::Done) stop("the journal cannot be written");
        if (fd < 0 && (fd = open(kDatabase, O_RDWR | O_CREAT | O_EXCL, 0644)) < 0) stop("no directory can be made");
        const bool last = i == argc - 1;
        for (const Write& w : writes) {
            const std::size_t count = last ? std::min(budget, w.bytes.size()) : w.bytes.size();
            if (pwrite(fd, w.bytes.data(), count, static_cast<off_t>(w.at)) != static_cast<ssize_t>(count))
                stop("the directory cannot be written");
            if (last) budget -= count;
        }
    }
    fuzz::writeFile(argv[1], fuzz::readFile(dbxfile::kJournal));
    close(fd);
    journal.end();
    return 0;
}
