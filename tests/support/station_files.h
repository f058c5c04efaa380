// Station files built byte by byte in a fresh folder: records, fields, whole files. Nothing
// here needs a window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dbxtest {

constexpr size_t kRecord = 438;

// A fresh temporary folder that is the current directory for the fixture's life.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// A 438-byte record: every byte `fill`, then the callsign at 0 and the name at 47, each with
// its terminator (a callsign of 12 or more characters is written without one, spilling on
// into the next field, as records from an update file may).
std::string makeRecord(std::string_view call, std::string_view name = "", char fill = '\0');
// Writes `text` and a terminator into field n (0 to 12) of a record, leaving the bytes after
// it alone.
void setField(std::string& record, int field, std::string_view text);
std::string field(const std::string& record, int field);  // up to the terminator

std::string readFile(const std::string& path);  // "" when missing
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
std::string join(const std::vector<std::string>& records);
// A case's description as GoogleTest takes it for a parameterised case's name: letters and
// digits kept, every other character '_'.
std::string caseName(std::string description);

}  // namespace dbxtest
