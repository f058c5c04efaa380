// stations.h: generated station directories for the benchmarks, and the least their file work
// could take: one sequential read, one read plus one write.
//
// Everything happens in a temporary folder, which is the current directory while the
// benchmarks run and is removed at the end. Each size has its own sub-folder with the
// directory, an update file of 10,000 records (half of them new callsigns, half stored ones)
// and a pristine copy of the directory that restores it after an operation changed it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbxfile/dbxfile.h"

namespace bench {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = dbxfile::kRecordSize;
constexpr std::size_t kUpdateRecords = 10'000;
constexpr const char* kPristine = "pristine.dbx";
constexpr const char* kNoSuchCall = "ZZ0ZZZ";  // no prefix of the generator begins with Z

// The directory: unique callsigns, except that about one record in a hundred repeats an
// earlier one, as real directories have them. The last record's callsign is never repeated.
// Returns the callsigns in file order.
std::vector<std::string> writeDirectory(std::size_t records, std::mt19937& rng);
// The update file: every other record a stored station, the rest new ones, in random order.
void writeUpdate(const std::vector<std::string>& stored, std::mt19937& rng);

// A copy, flushed now rather than during the next measurement.
bool copyFile(const char* from, const char* to);
// The file read once with read(2) in 1 MB blocks; returns its length.
std::size_t readSequentially(const char* path);
// One read of the directory and one write of it to a new file, flushed to disk with its name,
// as a deletion must at least do.
bool readPlusWrite(const char* from, const char* to);

struct Directory {
    std::string folder;
    std::string lastCall;  // the last record's callsign, stored nowhere else
    std::vector<char> lastRecord;
    bool changed = false;  // quintara.dbx differs from the pristine copy
};

class Workspace {
public:
    // The first call decides where: in a temporary folder removed at the end, or in `kept`,
    // which stays, so that a large directory is generated once for many runs.
    static Workspace& get(const std::string& kept = {}) {
        static Workspace workspace(kept);
        return workspace;
    }
    ~Workspace() { remove(); }

    // The folder of a directory of `records` stations, made on first use, as the current
    // directory, with quintara.dbx as it was generated.
    Directory& use(std::size_t records) {
        Directory& d = directories_[records];
        if (d.folder.empty()) make(records, d);
        if (chdir(d.folder.c_str()) != 0) std::perror(d.folder.c_str());
        if (d.changed) restore(d);
        return d;
    }
    static bool restore(Directory& d) {
        d.changed = false;
        return copyFile(kPristine, dbxfile::kDatabase);
    }
    void remove() {
        if (root_.empty() || kept_) return;
        if (chdir(previous_.c_str()) != 0) std::perror(previous_.c_str());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        root_.clear();
    }

private:
    explicit Workspace(const std::string& kept) : kept_(!kept.empty()) {
        previous_ = fs::current_path().string();
        if (kept_) {
            fs::create_directories(kept);
            root_ = fs::absolute(kept).string();
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "quintara-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) root_ = pattern;
    }
    void make(std::size_t records, Directory& d) {
        d.folder = root_ + "/" + std::to_string(records);
        fs::create_directory(d.folder);
        if (chdir(d.folder.c_str()) != 0) std::perror(d.folder.c_str());
        const bool made = kept_ && fs::exists(kPristine) && fs::exists(dbxfile::kUpdate);
        if (!made) {
            std::mt19937 rng(static_cast<unsigned>(records));
            const auto calls = writeDirectory(records, rng);
            writeUpdate(calls, rng);
            copyFile(dbxfile::kDatabase, kPristine);
        }
        d.changed = made;
        d.lastRecord.resize(kRecord);
        int fd = open(kPristine, O_RDONLY);
        if (fd < 0 || pread(fd, d.lastRecord.data(), kRecord, static_cast<off_t>((records - 1) * kRecord)) != kRecord)
            std::perror("reading the last record");
        if (fd >= 0) close(fd);
        d.lastCall = std::string(dbxfile::callsignOf(d.lastRecord.data()));
        if (d.changed) restore(d);
    }
    bool kept_;
    std::string previous_;
    std::string root_;
    std::map<std::size_t, Directory> directories_;
};


}  // namespace bench
