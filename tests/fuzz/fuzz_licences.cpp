// A zip archive of licence files from outside, imported into a small directory by
// import-licences; or, for an input that begins with "F", a folder of the three files, HD.dat,
// EN.dat and AM.dat, the rest of the input split between them at its first two zero bytes. An archive that cannot be read leaves every file as it was; one that can
// updates stations in place and adds others at the end, and never touches what the licence files
// do not hold (birthday, DOK, locator, packet-radio address) of a stored station.
#include <cstring>
#include <filesystem>
#include <string>

#include "dbxfile/dbxfile.h"
#include "fuzz_support.h"

namespace {

using dbxfile::kDatabase;
using dbxfile::kFields;
using dbxfile::kUpdate;
using fuzz::kRecord;

std::string record(std::string_view call, std::string_view born, std::string_view dok) {
    std::string r(kRecord, '\0');
    std::memcpy(r.data(), call.data(), call.size());
    std::memcpy(r.data() + kFields[3].offset, born.data(), born.size());
    std::memcpy(r.data() + kFields[7].offset, dok.data(), dok.size());
    std::memcpy(r.data() + kFields[11].offset, "PR", 2);
    return r;
}

// The seeds' callsigns among them, so that an input can update them.
const std::string kStations = record("W1ABC", "01.02.1960", "Z99") + record("K9OLD", "", "A01") +
                              record("W1AW", "03.04.1970", "") + record("DL1XYZ", "", "B22");

// The fields no licence writes: where a stored station lies, they must be as they were.
constexpr int kKeptFields[] = {3, 7, 8, 11};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterPrivateFolder("fuzz_licences", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::clearFolder();
    fuzz::writeFile(kDatabase, kStations);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string source = "l_amat.zip";
    if (input.starts_with('F')) {
        source = "unpacked";
        std::filesystem::create_directory(source);
        std::string_view rest = input.substr(1);
        for (const char* name : {"unpacked/HD.dat", "unpacked/EN.dat", "unpacked/AM.dat"}) {
            const std::size_t end = std::min(rest.find('\0'), rest.size());
            fuzz::writeFile(name, rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    } else {
        fuzz::writeFile(source.c_str(), input);
    }
    const fuzz::Result r = fuzz::dbxtool({"import-licences", source});
    FUZZ_CHECK(r.status == 0 || r.status == 2, "status " + std::to_string(r.status) + ": " + r.err);
    FUZZ_CHECK(!fuzz::exists(kUpdate), "an update file was written");
    const std::string after = fuzz::readFile(kDatabase);
    if (r.status == 2) {
        FUZZ_CHECK(after == kStations, "a refused import changed the directory: " + r.err);
        return 0;
    }
    FUZZ_CHECK(after.size() % kRecord == 0 && after.size() >= kStations.size(),
               "the directory holds " + std::to_string(after.size()) + " bytes");
    for (std::size_t at = 0; at < kStations.size(); at += kRecord)
        for (const int f : kKeptFields) {
            const std::size_t from = at + kFields[f].offset;
            FUZZ_CHECK(after.compare(from, kFields[f].capacity, kStations, from, kFields[f].capacity) == 0,
                       "field " + std::to_string(f) + " of stored station " + std::to_string(at / kRecord + 1) + " changed");
        }
    return 0;
}
