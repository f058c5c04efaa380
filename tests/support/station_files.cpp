#include "support/station_files.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbxfile/dbxfile.h"

namespace dbxtest {

namespace fs = std::filesystem;

Folder::Folder() {
    previous_ = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "quintara-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : "";
    if (made && chdir(made) != 0) path_.clear();
}

Folder::~Folder() {
    if (chdir(previous_.c_str()) != 0) return;
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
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
