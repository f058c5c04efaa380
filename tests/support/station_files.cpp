#include "support/station_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "dbxfile/dbxfile.h"

namespace dbxtest {

namespace fs = std::filesystem;

// A name nobody else holds, made by create_directory, which fails for a name already taken.
Folder::Folder() {
    previous_ = fs::current_path().string();
    std::random_device seed;
    std::mt19937_64 pick(seed());
    std::error_code error;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("quintara-test-" + std::to_string(pick()));
        if (fs::create_directory(candidate, error)) path_ = candidate.string();
    }
    if (path_.empty()) return;
    fs::permissions(path_, fs::perms::owner_all, error);  // the user's own, as mkdtemp makes it
    fs::current_path(path_, error);
    if (error) path_.clear();
}

Folder::~Folder() {
    std::error_code error;
    fs::current_path(previous_, error);
    if (error) return;
    if (!path_.empty()) fs::remove_all(path_, error);
}

void setField(std::string& record, int n, std::string_view text) {
    const auto& f = dbxfile::kFields[n];
    std::memcpy(record.data() + f.offset, text.data(), std::min(text.size(), kRecord - f.offset));
    if (f.offset + text.size() < kRecord) record[f.offset + text.size()] = '\0';
}

std::string field(const std::string& record, int n) {
    return std::string(dbxfile::textAt(record.data(), dbxfile::kFields[n].offset));
}

std::string makeRecord(std::string_view call, std::string_view name, char fill) {
    std::string record(kRecord, fill);
    if (!name.empty() || fill != '\0') setField(record, 2, name);
    if (call.size() < 12) {
        setField(record, 0, call);
    } else {
        std::memcpy(record.data(), call.data(), std::min(call.size(), kRecord));
        if (call.size() < kRecord) record[call.size()] = '\0';
    }
    return record;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) { return fs::exists(path); }

std::string join(const std::vector<std::string>& records) {
    std::string all;
    for (const auto& r : records) all += r;
    return all;
}

std::string caseName(std::string description) {
    for (char& c : description)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return description;
}

}  // namespace dbxtest
