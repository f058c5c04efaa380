// licence_files.h: US amateur licence files made for the tests and the benchmark: the HD, EN and
// AM records of licences, in zip archives written with zlib.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dbxtest {

// A zip archive written member after member, each deflated (or stored) as its bytes come, so
// that an archive of any size needs little memory. Each local header is written again at the
// member's end with its CRC-32 and lengths.
class ZipWriter {
public:
    explicit ZipWriter(std::ostream& out) : out_(out) {}
    void beginMember(const std::string& name, bool stored = false);
    void write(std::string_view bytes);
    void endMember();
    // The central directory and its end record; false when a write failed.
    bool finish();

private:
    struct Entry {
        std::string name;
        bool stored = false;
        std::uint32_t crc = 0;
        std::uint32_t packedSize = 0, size = 0;
        std::uint32_t localHeader = 0;
    };
    void localHeader(const Entry& e);
    void deflate(std::string_view bytes, bool last);
    std::ostream& out_;
    std::vector<Entry> entries_;
    void* zlib_ = nullptr;  // the z_stream of the member being written
    std::uint64_t packed_ = 0, size_ = 0;
    unsigned long crc_ = 0;
};

struct ZipMember {
    std::string name;
    std::string bytes;
    bool stored = false;
};
// The members as the bytes of one archive.
std::string zipArchive(const std::vector<ZipMember>& members);

// A licence as its three records carry it; the dates as the files write them, mm/dd/yyyy.
struct TestLicence {
    std::uint64_t id = 0;
    std::string call;
    char status = 'A';
    char operatorClass = 'E';
    std::string granted, expires, cancelled;
    std::string previousCall;
    std::string entityName, first, middle, last, suffix;
    std::string phone, email, street, city, state, zip, poBox;
};

// The records, each with its CR LF, as wide as the files' current layout (51, 30 and 18 fields).
std::string hdRecord(const TestLicence& l);
std::string enRecord(const TestLicence& l);
std::string amRecord(const TestLicence& l);
// A record of `kind` with these fields at their positions (counted from 1), the others empty.
std::string licenceRecord(const std::string& kind, std::size_t width, const std::vector<std::pair<int, std::string>>& fields);

// The members HD.dat, EN.dat and AM.dat of these licences, and a few others the files hold.
std::vector<ZipMember> licenceMembers(const std::vector<TestLicence>& licences);

// The n-th licence of a generated set: a callsign of its own, a person or (one in fifty) a
// club, an address or (one in ten) a PO box, a 9-digit ZIP code in half of them. Active when
// `active`, else cancelled, expired or terminated.
TestLicence generatedLicence(std::uint64_t n, bool active);
// A generated archive of `count` licences, every other one active, written as it is made;
// false when it could not be written.
bool writeGeneratedArchive(const std::string& path, std::size_t count);
// A daily archive of `changes` changes to that set: new addresses of active licences, new
// licences, and cancelled ones.
bool writeGeneratedDaily(const std::string& path, std::size_t weeklyCount, std::size_t changes);
// An archive of one active licence whose AM.dat holds `amRecords` records of it, their former
// callsigns changing from record to record, written as it is made (deflated, the repeated
// records take a few bytes each); false when it could not be written.
bool writeArchiveOfOneLicence(const std::string& path, std::size_t amRecords);

}  // namespace dbxtest
