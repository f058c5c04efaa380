#include "support/licence_files.h"

#include <zlib.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

namespace dbxtest {

namespace {

void put16(std::ostream& out, std::uint32_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
    out.write(b, 2);
}
void put32(std::ostream& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

constexpr std::size_t kPiece = 256 << 10;

}  // namespace

void ZipWriter::localHeader(const Entry& e) {
    put32(out_, 0x04034B50);
    put16(out_, 20);
    put16(out_, 0);
    put16(out_, e.stored ? 0 : 8);
    put16(out_, 0);       // time
    put16(out_, 0x5A21);  // date: 1 January 2025
    put32(out_, e.crc);
    put32(out_, e.packedSize);
    put32(out_, e.size);
    put16(out_, static_cast<std::uint32_t>(e.name.size()));
    put16(out_, 0);
    out_ << e.name;
}

void ZipWriter::beginMember(const std::string& name, bool stored) {
    Entry e;
    e.name = name;
    e.stored = stored;
    e.localHeader = static_cast<std::uint32_t>(out_.tellp());
    localHeader(e);
    entries_.push_back(e);
    packed_ = size_ = 0;
    crc_ = crc32(0, Z_NULL, 0);
    if (!stored) {
        auto* z = new z_stream{};
        deflateInit2(z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        zlib_ = z;
    }
}

void ZipWriter::deflate(std::string_view bytes, bool last) {
    auto* z = static_cast<z_stream*>(zlib_);
    std::string out(kPiece, '\0');
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z->avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    do {
        z->next_out = reinterpret_cast<Bytef*>(out.data());
        z->avail_out = static_cast<uInt>(out.size());
        status = ::deflate(z, last ? Z_FINISH : Z_NO_FLUSH);
        const std::size_t made = out.size() - z->avail_out;
        out_.write(out.data(), static_cast<std::streamsize>(made));
        packed_ += made;
    } while (z->avail_out == 0 || (last && status != Z_STREAM_END));
}

void ZipWriter::write(std::string_view bytes) {
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    size_ += bytes.size();
    if (entries_.back().stored) {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        packed_ += bytes.size();
    } else {
        deflate(bytes, false);
    }
}

void ZipWriter::endMember() {
    Entry& e = entries_.back();
    if (!e.stored) {
        deflate({}, true);
        auto* z = static_cast<z_stream*>(zlib_);
        deflateEnd(z);
        delete z;
        zlib_ = nullptr;
    }
    e.crc = static_cast<std::uint32_t>(crc_);
    e.packedSize = static_cast<std::uint32_t>(packed_);
    e.size = static_cast<std::uint32_t>(size_);
    const std::streampos end = out_.tellp();
    out_.seekp(e.localHeader);
    localHeader(e);
    out_.seekp(end);
}

bool ZipWriter::finish() {
    const auto start = static_cast<std::uint32_t>(out_.tellp());
    for (const Entry& e : entries_) {
        put32(out_, 0x02014B50);
        put16(out_, 20);
        put16(out_, 20);
        put16(out_, 0);
        put16(out_, e.stored ? 0 : 8);
        put16(out_, 0);
        put16(out_, 0x5A21);
        put32(out_, e.crc);
        put32(out_, e.packedSize);
        put32(out_, e.size);
        put16(out_, static_cast<std::uint32_t>(e.name.size()));
        put16(out_, 0);
        put16(out_, 0);
        put16(out_, 0);
        put16(out_, 0);
        put32(out_, 0);
        put32(out_, e.localHeader);
        out_ << e.name;
    }
    const auto end = static_cast<std::uint32_t>(out_.tellp());
    put32(out_, 0x06054B50);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, static_cast<std::uint32_t>(entries_.size()));
    put16(out_, static_cast<std::uint32_t>(entries_.size()));
    put32(out_, end - start);
    put32(out_, start);
    put16(out_, 0);
    out_.flush();
    return static_cast<bool>(out_);
}

std::string zipArchive(const std::vector<ZipMember>& members) {
    std::ostringstream out;
    ZipWriter zip(out);
    for (const ZipMember& m : members) {
        zip.beginMember(m.name, m.stored);
        zip.write(m.bytes);
        zip.endMember();
    }
    zip.finish();
    return out.str();
}

std::string licenceRecord(const std::string& kind, std::size_t width, const std::vector<std::pair<int, std::string>>& fields) {
    std::vector<std::string> values(width);
    values[0] = kind;
    for (const auto& [position, value] : fields) values[static_cast<std::size_t>(position - 1)] = value;
    std::string line;
    for (std::size_t i = 0; i < width; ++i) line += (i ? "|" : "") + values[i];
    return line + "\r\n";
}

std::string hdRecord(const TestLicence& l) {
    return licenceRecord("HD", 51, {{2, std::to_string(l.id)}, {3, "0000000000"}, {4, "ULS"}, {5, l.call},
                                    {6, std::string(1, l.status)}, {7, "HA"}, {8, l.granted}, {9, l.expires},
                                    {10, l.cancelled}, {42, l.granted}});
}

std::string enRecord(const TestLicence& l) {
    const bool club = !l.entityName.empty() && l.first.empty() && l.last.empty();
    const std::string entity = club ? l.entityName : l.last + ", " + l.first + (l.middle.empty() ? "" : " " + l.middle);
    return licenceRecord("EN", 30, {{2, std::to_string(l.id)}, {5, l.call}, {6, "L"}, {7, "L00" + std::to_string(l.id)},
                                    {8, entity}, {9, l.first}, {10, l.middle}, {11, l.last}, {12, l.suffix},
                                    {13, l.phone}, {15, l.email}, {16, l.street}, {17, l.city}, {18, l.state},
                                    {19, l.zip}, {20, l.poBox}, {22, "000"}, {23, "0001234567"},
                                    {24, club ? "B" : "I"}});
}

std::string amRecord(const TestLicence& l) {
    return licenceRecord("AM", 18, {{2, std::to_string(l.id)}, {5, l.call}, {6, std::string(1, l.operatorClass)},
                                    {7, "D"}, {8, "1"}, {16, l.previousCall}});
}

std::vector<ZipMember> licenceMembers(const std::vector<TestLicence>& licences) {
    std::vector<ZipMember> members = {{"AM.dat", ""}, {"CO.dat", ""}, {"EN.dat", ""}, {"HD.dat", ""}, {"HS.dat", ""}};
    for (const TestLicence& l : licences) {
        members[0].bytes += amRecord(l);
        members[2].bytes += enRecord(l);
        members[3].bytes += hdRecord(l);
        members[4].bytes += "HS|" + std::to_string(l.id) + "||" + l.call + "|" + l.granted + "|LIISS\r\n";
    }
    return members;
}

namespace {

// A callsign for each number up to 5 million: a prefix of one or two letters, a digit, three letters.
std::string generatedCall(std::uint64_t n) {
    static const char* const kPrefixes[] = {"K",  "N",  "W",  "KA", "KB", "KC", "KD", "KE", "KF", "KG",
                                            "KI", "KJ", "KK", "KM", "KN", "KO", "KQ", "KR", "KS", "KT",
                                            "KU", "KV", "KW", "KX", "KY", "KZ", "WA", "WB", "WD", "NA"};
    std::string call = kPrefixes[n / 175760 % 30];
    call += static_cast<char>('0' + n / 17576 % 10);
    for (std::uint64_t rest = n % 17576, place = 676; place > 0; rest %= place, place /= 26)
        call += static_cast<char>('A' + rest / place);
    return call;
}

const char* const kFirstNames[] = {"JOHN", "MARY", "ROBERT", "PATRICIA", "JAMES", "LINDA", "MICHAEL", "BARBARA",
                                   "WILLIAM", "ELIZABETH", "DAVID", "JENNIFER", "RICHARD", "SUSAN", "JOSE", "ZO\xCB"};
const char* const kLastNames[] = {"SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "GARCIA", "MILLER", "DAVIS",
                                  "RODRIGUEZ", "MARTINEZ", "HERNANDEZ", "LOPEZ", "GONZALEZ", "WILSON", "ANDERSON",
                                  "THOMAS"};
const char* const kStreets[] = {"MAIN ST", "OAK AVE", "MAPLE DR", "CEDAR LN", "ELM ST", "PINE RD", "LAKE VIEW DR",
                                "WASHINGTON BLVD"};
const char* const kCities[] = {"SPRINGFIELD", "FRANKLIN", "GREENVILLE", "BRISTOL", "CLINTON", "FAIRVIEW",
                               "SALEM", "MADISON"};
const char* const kStates[] = {"CT", "IL", "TX", "CA", "NY", "OH", "WA", "FL"};
constexpr char kClasses[] = {'E', 'G', 'T', 'A', 'N', 'P', 'E', 'G'};
constexpr char kInactive[] = {'C', 'E', 'T'};

std::string twoDigits(std::uint64_t v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10); }

}  // namespace

TestLicence generatedLicence(std::uint64_t n, bool active) {
    TestLicence l;
    l.id = 1'000'000 + n;
    l.call = generatedCall(n);
    l.status = active ? 'A' : kInactive[n / 2 % 3];
    l.operatorClass = kClasses[n % 8];
    const std::uint64_t year = 2014 + n % 10;
    l.granted = twoDigits(1 + n % 12) + "/" + twoDigits(1 + n % 28) + "/" + std::to_string(year);
    l.expires = twoDigits(1 + n % 12) + "/" + twoDigits(1 + n % 28) + "/" + std::to_string(year + 10);
    if (!active) l.cancelled = l.expires;
    if (n % 7 == 0) l.previousCall = generatedCall(n + 2'500'000);
    if (n % 50 == 0) {
        l.entityName = std::string(kCities[n % 8]) + " AMATEUR RADIO CLUB";
    } else {
        l.first = kFirstNames[n % 16];
        l.middle = n % 3 == 0 ? "" : std::string(1, static_cast<char>('A' + n % 26));
        l.last = kLastNames[n / 16 % 16];
        if (n % 40 == 0) l.suffix = "JR";
    }
    if (n % 10 == 0)
        l.poBox = std::to_string(100 + n % 9000);
    else
        l.street = std::to_string(1 + n % 9999) + " " + kStreets[n / 3 % 8];
    l.city = kCities[n / 5 % 8];
    l.state = kStates[n / 7 % 8];
    l.zip = std::to_string(10000 + n % 89999) + (n % 2 ? std::to_string(1000 + n % 8999) : "");
    if (n % 4 == 0) l.email = "op" + std::to_string(n) + "@example.net";
    return l;
}

namespace {

// Writes each member from its records, made one licence at a time.
bool writeArchive(const std::string& path, std::size_t count, const std::function<TestLicence(std::size_t)>& licence) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ZipWriter zip(file);
    const std::pair<const char*, std::string (*)(const TestLicence&)> members[] = {
        {"HD.dat", hdRecord}, {"EN.dat", enRecord}, {"AM.dat", amRecord}};
    for (const auto& [name, record] : members) {
        zip.beginMember(name);
        std::string piece;
        for (std::size_t i = 0; i < count; ++i) {
            piece += record(licence(i));
            if (piece.size() >= kPiece) {
                zip.write(piece);
                piece.clear();
            }
        }
        zip.write(piece);
        zip.endMember();
    }
    return zip.finish();
}

}  // namespace

bool writeGeneratedArchive(const std::string& path, std::size_t count) {
    return writeArchive(path, count, [](std::size_t n) { return generatedLicence(n, n % 2 == 0); });
}

bool writeGeneratedDaily(const std::string& path, std::size_t weeklyCount, std::size_t changes) {
    // Of each ten changes: five new addresses, four new licences, one cancelled.
    return writeArchive(path, changes, [weeklyCount](std::size_t i) {
        const std::uint64_t active = 2 * (i * 7919 % (weeklyCount / 2));  // an active licence of the weekly set
        switch (i % 10) {
        case 0: case 1: case 2: case 3: case 4: {
            TestLicence l = generatedLicence(active, true);
            l.street = std::to_string(i) + " NEW HOME RD";
            l.poBox.clear();
            return l;
        }
        case 9: {
            TestLicence l = generatedLicence(active, true);
            l.status = 'C';
            return l;
        }
        default: return generatedLicence(weeklyCount + i, true);
        }
    });
}

bool writeArchiveOfOneLicence(const std::string& path, std::size_t amRecords) {
    TestLicence licence = generatedLicence(1, true);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ZipWriter zip(file);
    for (const auto& [name, record] : {std::pair{"HD.dat", hdRecord(licence)}, std::pair{"EN.dat", enRecord(licence)}}) {
        zip.beginMember(name);
        zip.write(record);
        zip.endMember();
    }
    zip.beginMember("AM.dat");
    std::string piece;
    for (std::size_t i = 0; i < amRecords; ++i) {
        licence.previousCall = generatedCall(i % 100 * 50'000);  // of five and six characters
        piece += amRecord(licence);
        if (piece.size() >= kPiece) zip.write(std::exchange(piece, std::string()));
    }
    zip.write(piece);
    zip.endMember();
    return zip.finish();
}

}  // namespace dbxtest
