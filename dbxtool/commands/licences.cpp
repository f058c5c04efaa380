// import-licences: the US amateur licence files (HD, AM and EN records, pipe-delimited, in a zip
// archive or a folder) as stations, merged by the import.
//
// The records of one licence share its unique system identifier. A first reading keeps of each
// licence header (HD) and its amateur data (AM) only a compact key: identifier, status, class,
// dates, callsign and previous callsign. Then the licensees (EN) are read, joined to their
// licences, and each active licence becomes a row of a temporary CSV, which the import takes
// as it takes any other: checked, then merged in one walk, or written as an update file.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/dbxfile.h"
#include "dbxfile/journal.h"
#include "dbxfile/os.h"
#include "dbxfile/ownfiles.h"
#include "dbxfile/wholefile.h"
#include "dbxtool/commands/import/import.h"
#include "dbxtool/commands/licences.h"
#include "dbxtool/commands/options.h"
#include "dbxtool/formats/csv.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/output.h"
#include "dbxtool/shared/text.h"
#include "dbxtool/sources/zip.h"

namespace dbxtool {

namespace {

namespace os = dbxfile::os;

constexpr std::size_t kLineBlock = 1 << 20;      // read at once from a member
constexpr std::size_t kLongestLine = 64 << 10;   // of a record; a longer line is skipped
constexpr std::size_t kCsvPiece = 1 << 20;       // written at once to the temporary CSV
constexpr std::size_t kProblemsShown = 20;
constexpr std::size_t kInactiveNamed = 10;
// Far more licences than any national file holds (the US one has about 1.5 million), and few
// enough that the text of their callsigns stays within 32-bit offsets.
constexpr std::size_t kMostLicences = 20'000'000;

constexpr int kRowFields[] = {kCallField, kOldcallField, kNameField, kStreetField, kPlzField, kTownField,
                              kTelField,  kMailField,    kNoteField};
constexpr const char* kCsvHeader = "call,oldcall,name,strasse,plz,ort,tel,e_mail,notiz\r\n";
constexpr std::size_t kPreviousRoom = dbxfile::kFields[kOldcallField].capacity - 1;  // bytes of a former callsign

// The positions each record needs, counted from 1; later ones are read over.
constexpr std::size_t kHeaderFields = 10, kAmateurFields = 16, kEntityFields = 20;

// ---- the bytes of a value ----

bool isUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// How many bytes of a valid UTF-8 character begin at `at`, 0 when none does.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                               ? 4
                                                                                             : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if (!isUtf8Continuation(static_cast<unsigned char>(text[at + i]))) return 0;
    return length;
}

// A value of the licence files as Windows-1252, blanks at both ends taken off. The files are
// ASCII with a few Latin-1 bytes, which are the same bytes in Windows-1252; a byte of 0x80 to
// 0x9F, no text in Latin-1, is taken as Windows-1252 has it. Where a whole UTF-8 character
// stands, it is read as one. Control characters become blanks; what has no Windows-1252 form, '?'.
std::string toAnsi(std::string_view raw) {
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {  // most values
        const std::size_t first = raw.find_first_not_of(' ');
        if (first == std::string_view::npos) return {};
        return std::string(raw.substr(first, raw.find_last_not_of(' ') - first + 1));
    }
    std::string ansi;
    ansi.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[at]);
        if (c < 0x80) {
            ansi += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
            ++at;
            continue;
        }
        if (const std::size_t length = utf8Length(raw, at); length > 0) {
            std::string one;
            codepage::utf8ToAnsi(raw.substr(at, length), &one, '?');
            ansi += one.empty() || static_cast<unsigned char>(one[0]) < 0x20 ? std::string("?") : one;
            at += length;
            continue;
        }
        ansi += isUnassigned1252(c) ? '?' : static_cast<char>(c);
        ++at;
    }
    const std::size_t first = ansi.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return ansi.substr(first, ansi.find_last_not_of(' ') - first + 1);
}

// The text cut at the last whole word that fits `room` characters, without the blanks and
// separators before the cut; a single word longer than that is cut where the room ends.
std::string cutToFit(std::string text, std::size_t room) {
    if (text.size() <= room) return text;
    const std::size_t blank = text.rfind(' ', room);
    text.resize(blank == std::string::npos || blank == 0 ? room : blank);
    while (!text.empty() && std::string_view(" ,;").find(text.back()) != std::string_view::npos) text.pop_back();
    return text;
}

// A date as the files write it, mm/dd/yyyy, as the number yyyymmdd; 0 for none or no date.
std::uint32_t dateOf(std::string_view text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return 0;
    std::uint32_t digits[8];
    const std::size_t places[8] = {6, 7, 8, 9, 0, 1, 3, 4};
    for (int i = 0; i < 8; ++i) {
        const char c = text[places[i]];
        if (c < '0' || c > '9') return 0;
        digits[i] = static_cast<std::uint32_t>(c - '0');
    }
    std::uint32_t date = 0;
    for (const std::uint32_t d : digits) date = date * 10 + d;
    const std::uint32_t month = date / 100 % 100, day = date % 100;
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 ? date : 0;
}

std::string isoDate(std::uint32_t date) {
    std::string text = "0000-00-00";
    for (const std::size_t at : {9, 8, 6, 5, 3, 2, 1, 0}) {
        text[at] = static_cast<char>('0' + date % 10);
        date /= 10;
    }
    return text;
}

const char* className(char operatorClass) {
    switch (operatorClass) {
    case 'E': return "Extra";
    case 'A': return "Advanced";
    case 'G': return "General";
    case 'T': return "Technician";
    case 'N': return "Novice";
    case 'P': return "Technician Plus";
    default: return nullptr;
    }
}

// A callsign as the field can hold it: letters, digits and a few signs, no more than it has room for.
bool fitsCallField(std::string_view call) {
    if (call.empty() || call.size() >= dbxfile::kFields[kCallField].capacity) return false;
    return std::all_of(call.begin(), call.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-';
    });
}

// A callsign of the field (at most 11 bytes) as two numbers that order as its text does, so that
// sorting and searching compare numbers instead of texts.
struct CallKey {
    std::uint64_t high = 0, low = 0;
    auto operator<=>(const CallKey&) const = default;
};
CallKey keyOf(std::string_view call) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, call.data(), std::min<std::size_t>(call.size(), sizeof bytes));
    CallKey key;
    for (std::size_t i = 0; i < 8; ++i) key.high = key.high << 8 | bytes[i];
    for (std::size_t i = 8; i < 16; ++i) key.low = key.low << 8 | bytes[i];
    return key;
}
// The key of a record's callsign when the callsign field holds one (1 to 11 bytes and its zero
// byte), from two loads of eight bytes: the first zero byte found in them, the bytes past it
// masked off. Called for every stored station, so it does without a search for the terminator.
std::optional<CallKey> keyOfRecord(const char* record) {
    static_assert(dbxfile::kRecordSize >= 16 && std::endian::native == std::endian::little);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    std::uint64_t high, low;
    std::memcpy(&high, record, 8);
    std::memcpy(&low, record + 8, 8);
    const std::uint64_t zerosHigh = (high - kOnes) & ~high & kHighs;  // the lowest set bit marks the first zero
    const std::uint64_t zerosLow = (low - kOnes) & ~low & kHighs;
    const std::size_t length = zerosHigh ? static_cast<std::size_t>(std::countr_zero(zerosHigh)) / 8
                                         : 8 + static_cast<std::size_t>(std::countr_zero(zerosLow | (kOnes << 63))) / 8;
    if (length == 0 || length >= dbxfile::kFields[kCallField].capacity) return std::nullopt;
    const auto below = [](std::size_t bytes) { return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1; };
    high &= below(length);
    low &= length > 8 ? below(length - 8) : 0;
    return CallKey{__builtin_bswap64(high), __builtin_bswap64(low)};
}
std::string textOf(CallKey key) {
    std::string call;
    for (std::size_t i = 0; i < 16; ++i)
        if (const char c = static_cast<char>((i < 8 ? key.high : key.low) >> (8 * (7 - i % 8)) & 0xFF); c != 0) call += c;
    return call;
}

// ---- the records ----

// The lines of one member, one after another, without their line ends (CR LF or LF).
class Lines {
public:
    // The block holds the longest line twice, and no more than the whole stream when it is short.
    Lines(zip::Stream& stream, std::string file)
        : stream_(stream),
          file_(std::move(file)),
          block_(static_cast<std::size_t>(std::clamp<std::uint64_t>(stream.size() + 1, 2 * kLongestLine, kLineBlock))) {}

    // The next line; false at the end or after a read error (error() then says why). A line
    // longer than any record is given as too long, and its bytes are not kept.
    bool next(std::string_view* line, bool* tooLong) {
        *tooLong = false;
        for (;;) {
            const char* newline = static_cast<const char*>(std::memchr(block_.data() + begin_, '\n', end_ - begin_));
            if (newline) {
                const std::size_t at = static_cast<std::size_t>(newline - block_.data());
                *line = std::string_view(block_.data() + begin_, at - begin_);
                begin_ = at + 1;
                return take(line, tooLong);
            }
            if (ended_) {
                if (begin_ == end_) return false;
                *line = std::string_view(block_.data() + begin_, end_ - begin_);
                begin_ = end_;
                return take(line, tooLong);
            }
            if (!fill()) return false;
        }
    }
    std::size_t number() const { return number_; }
    const std::string& file() const { return file_; }
    const std::string& error() const { return stream_.error(); }

private:
    bool take(std::string_view* line, bool* tooLong) {
        ++number_;
        *tooLong = skipping_ || line->size() > kLongestLine;  // skipping: the end of a line too long to keep
        skipping_ = false;
        if (line->ends_with('\r')) line->remove_suffix(1);
        return true;
    }

    // More bytes after those of the line begun; false after a read error.
    bool fill() {
        if (begin_ > 0) {
            std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ >= kLongestLine) {  // no line end within a record's length: read over the rest of it
            skipping_ = true;
            end_ = 0;
        }
        std::size_t got = 0;
        if (!stream_.read(block_.data() + end_, block_.size() - end_, &got)) return false;
        end_ += got;
        ended_ = got == 0;
        return true;
    }

    zip::Stream& stream_;
    std::string file_;
    std::vector<char> block_;
    std::size_t begin_ = 0, end_ = 0;
    std::size_t number_ = 0;
    bool ended_ = false;
    bool skipping_ = false;
};

// The first `count` fields of a record, counted from 1 as fields[1]...; false when it has fewer.
bool splitRecord(std::string_view line, std::size_t count, std::vector<std::string_view>& fields) {
    fields.assign(1, std::string_view());
    const char* begin = line.data();
    const char* const end = begin + line.size();
    for (const char* at = begin;; ++at) {  // fields are short: a plain loop beats a search for each
        if (at != end && *at != '|') continue;
        fields.emplace_back(begin, static_cast<std::size_t>(at - begin));
        if (at == end || fields.size() > count) break;
        begin = at + 1;
    }
    return fields.size() > count;
}

// What is kept of each licence: its key, and what its station needs from HD and AM.
struct Licence {
    std::uint64_t id = 0;
    std::uint32_t callAt = 0, previousAt = 0;  // in the text of every callsign
    std::uint32_t granted = 0, expires = 0;    // yyyymmdd, 0 for none
    std::uint32_t line = 0;                    // of its HD record
    std::uint8_t callLength = 0, previousLength = 0;
    std::uint8_t previousRoom = 0;             // the bytes kept for it, which later ones reuse
    char status = 0;
    char operatorClass = 0;
    bool refused = false;  // its header was reported; its other records are passed over
    bool joined = false;   // its licensee was taken
    bool dropped = false;  // another active licence has its callsign
};

bool isInactive(char status) { return status == 'C' || status == 'E' || status == 'T'; }

class Problems {
public:
    void add(const Lines& lines, const std::string& text) { add(lines.file() + " line " + std::to_string(lines.number()) + ": " + text); }
    void add(std::string text) {
        ++count_;
        if (shown_.size() < kProblemsShown) shown_.push_back(std::move(text));
    }
    std::size_t count() const { return count_; }
    std::string text() const {
        std::string all;
        for (const std::string& p : shown_) all += "\n  " + p;
        if (count_ > shown_.size()) all += "\n  ... and " + std::to_string(count_ - shown_.size()) + " more";
        return all;
    }

private:
    std::vector<std::string> shown_;
    std::size_t count_ = 0;
};

// The licence files, from a zip archive or a folder.
class Source {
public:
    bool open(const std::string& path, std::string* why) {
        std::error_code error;
        folder_ = std::filesystem::is_directory(utf8Path(path), error);
        path_ = path;
        if (folder_) return true;
        return archive_.open(path, why);
    }
    // The member (or the folder's file) of this name; nullptr with *why when there is none.
    std::unique_ptr<zip::Stream> open(const char* name, std::string* why) {
        if (folder_) {
            for (const std::string& file : {std::string(name), lowerCase(name)}) {
                const std::string at = utf8Text(utf8Path(path_) / utf8Path(file));
                if (os::exists(at.c_str())) return zip::fileStream(at, why);
            }
            *why = "the folder " + path_ + " has no " + name;
            return nullptr;
        }
        const zip::Member* member = archive_.find(name);
        if (!member) {
            *why = path_ + " holds no " + name + ": is it an archive of the amateur licence files?";
            return nullptr;
        }
        return archive_.openMember(*member, why);
    }

private:
    static std::string lowerCase(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    bool folder_ = false;
    std::string path_;
    zip::Archive archive_;
};

// The licences: read, joined and made into the rows of a CSV.
class Licences {
public:
    Licences(Console& console, Source& source) : console_(console), source_(source) {}

    // HD, then AM: false after saying why when a file cannot be read.
    bool readKeys() {
        if (!eachRecord("HD.dat", kHeaderFields, [&](Lines& lines, const std::vector<std::string_view>& f) { header(lines, f); }))
            return false;
        sortLicences();
        return eachRecord("AM.dat", kAmateurFields, [&](Lines& lines, const std::vector<std::string_view>& f) { amateur(lines, f); });
    }

    // EN: each active licence's row, after the CSV's header, in `fd`; false after saying why.
    bool writeRows(os::Handle fd) {
        csv_ = kCsvHeader;
        fd_ = fd;
        const bool read = eachRecord("EN.dat", kEntityFields, [&](Lines& lines, const std::vector<std::string_view>& f) { entity(lines, f); });
        if (!read) return false;
        if (!writeAll(fd_, csv_) || failedWrite_) return refuse(std::string("cannot write a temporary file: ") + std::strerror(errno));
        return true;
    }

    // The callsigns of cancelled, expired and terminated licences that no active licence has now.
    std::vector<CallKey> inactiveCalls() const {
        std::vector<CallKey> calls;
        for (const Licence& l : licences_)
            if (!l.refused && isInactive(l.status)) calls.push_back(keyOf(callOf(l)));
        std::sort(calls.begin(), calls.end());
        std::erase_if(calls, [&](const CallKey& key) { return isActiveCall(key); });
        calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
        return calls;
    }

    const Problems& problems() const { return problems_; }
    std::size_t rows() const { return rows_; }
    std::size_t licenceCount() const { return licences_.size(); }
    std::size_t activeCount() const { return active_.size(); }
    std::size_t inactiveCount() const {
        return static_cast<std::size_t>(std::count_if(licences_.begin(), licences_.end(), [](const Licence& l) {
            return !l.refused && isInactive(l.status);
        }));
    }
    // How many values were cut to fit, per field.
    const std::size_t* cuts() const { return cuts_; }

private:
    template <typename Take>
    bool eachRecord(const char* name, std::size_t fieldCount, const Take& take) {
        std::string why;
        std::unique_ptr<zip::Stream> stream = source_.open(name, &why);
        if (!stream) return refuse(why);
        stream = zip::readAhead(std::move(stream));
        Lines lines(*stream, name);
        std::string_view line;
        bool tooLong = false;
        const std::string kind(name, 2);
        while (!tooMany_ && lines.next(&line, &tooLong)) {
            if (tooLong) {
                problems_.add(lines, "longer than any record (" + std::to_string(kLongestLine) + " bytes)");
                continue;
            }
            if (line.empty()) continue;
            if (!splitRecord(line, fieldCount, fields_)) {
                problems_.add(lines, std::to_string(fields_.size() - 1) + " fields, an " + kind + " record has at least " +
                                         std::to_string(fieldCount));
                continue;
            }
            if (fields_[1] != kind) {
                problems_.add(lines, "a record of " + inQuotes(toAnsi(fields_[1]).substr(0, 8)) + " where " + kind + " records belong");
                continue;
            }
            take(lines, fields_);
        }
        if (!lines.error().empty()) return refuse(lines.error());
        if (tooMany_) return refuse(std::string(name) + " holds more than " + std::to_string(kMostLicences) + " licences");
        return true;
    }

    bool refuse(const std::string& why) {
        report(console_, why + "; nothing was written");
        return false;
    }

    static std::optional<std::uint64_t> identifierOf(std::string_view text) {
        if (text.empty() || text.size() > 18) return std::nullopt;
        std::uint64_t id = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            id = id * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return id;
    }

    std::uint32_t keep(std::string_view text) {
        const auto at = static_cast<std::uint32_t>(calls_.size());
        calls_ += text;
        return at;
    }
    std::string_view callOf(const Licence& l) const { return std::string_view(calls_).substr(l.callAt, l.callLength); }
    std::string_view previousOf(const Licence& l) const {
        return std::string_view(calls_).substr(l.previousAt, l.previousLength);
    }

    void header(Lines& lines, const std::vector<std::string_view>& f) {
        const std::optional<std::uint64_t> id = identifierOf(f[2]);
        if (!id) return problems_.add(lines, inQuotes(toAnsi(f[2]).substr(0, 20)) + " is no identifier");
        Licence l;
        l.id = *id;
        l.line = static_cast<std::uint32_t>(lines.number());
        l.status = f[6].size() == 1 ? f[6][0] : '?';
        l.granted = dateOf(f[8]);
        l.expires = dateOf(f[9]);
        if (!fitsCallField(f[5])) {
            problems_.add(lines, "the call sign " + inQuotes(toAnsi(f[5]).substr(0, 20)) + " does not fit a callsign field");
            l.refused = true;
        } else {
            l.callAt = keep(f[5]);
            l.callLength = static_cast<std::uint8_t>(f[5].size());
        }
        licences_.push_back(l);
        tooMany_ = licences_.size() > kMostLicences;
    }

    // In identifier order for the joins; a second header of one identifier is reported and left
    // out. Then of active licences that share a callsign, the last granted (the highest
    // identifier among equals) is taken.
    void sortLicences() {
        const auto byId = [](const Licence& a, const Licence& b) { return a.id < b.id; };
        if (!std::is_sorted(licences_.begin(), licences_.end(), byId)) std::stable_sort(licences_.begin(), licences_.end(), byId);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < licences_.size(); ++i) {
            if (kept > 0 && licences_[kept - 1].id == licences_[i].id) {
                problems_.add("HD.dat line " + std::to_string(licences_[i].line) + ": the identifier " +
                              std::to_string(licences_[i].id) + " comes again (first on line " +
                              std::to_string(licences_[kept - 1].line) + ")");
                continue;
            }
            licences_[kept++] = licences_[i];
        }
        licences_.resize(kept);
        licences_.shrink_to_fit();
        std::vector<std::pair<CallKey, std::uint32_t>> active;
        for (std::uint32_t i = 0; i < licences_.size(); ++i)
            if (!licences_[i].refused && licences_[i].status == 'A') active.emplace_back(keyOf(callOf(licences_[i])), i);
        std::sort(active.begin(), active.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return std::pair{licences_[a.second].granted, a.second} < std::pair{licences_[b.second].granted, b.second};
        });
        active_.reserve(active.size());
        for (const auto& [key, licence] : active) active_.push_back(key);
        for (std::size_t i = 0; i + 1 < active.size(); ++i) {
            if (active[i].first != active[i + 1].first) continue;
            Licence& earlier = licences_[active[i].second];
            const Licence& later = licences_[active[i + 1].second];
            earlier.dropped = true;
            problems_.add("HD.dat line " + std::to_string(earlier.line) + ": " + std::string(callOf(earlier)) +
                          " has a later active licence (line " + std::to_string(later.line) + "), which is taken");
        }
    }

    bool isActiveCall(const CallKey& call) const { return std::binary_search(active_.begin(), active_.end(), call); }

    Licence* licenceOf(Lines& lines, std::string_view text) {
        const std::optional<std::uint64_t> id = identifierOf(text);
        if (!id) {
            problems_.add(lines, inQuotes(toAnsi(text).substr(0, 20)) + " is no identifier");
            return nullptr;
        }
        const auto at = std::lower_bound(licences_.begin(), licences_.end(), *id,
                                         [](const Licence& l, std::uint64_t key) { return l.id < key; });
        if (at == licences_.end() || at->id != *id) {
            problems_.add(lines, "the identifier " + std::to_string(*id) + " joins no licence of HD.dat");
            return nullptr;
        }
        return at->refused ? nullptr : &*at;
    }

    void amateur(Lines& lines, const std::vector<std::string_view>& f) {
        Licence* l = licenceOf(lines, f[2]);
        if (!l) return;
        if (f[6].size() == 1) l->operatorClass = f[6][0];
        const std::string_view previous = f[16].substr(0, kPreviousRoom);
        if (!previous.empty() && l->status == 'A') setPrevious(*l, previous);
    }

    // The last former callsign of a licence's AM records counts. Each licence reuses the bytes
    // kept for its former callsign, and when a longer one comes keeps room for the longest the
    // field holds: however many AM records one licence has, it keeps no more than that twice.
    void setPrevious(Licence& l, std::string_view previous) {
        if (previous.size() > l.previousRoom) {
            const std::size_t room = l.previousRoom == 0 ? previous.size() : kPreviousRoom;
            l.previousAt = keep(std::string(room, '\0'));
            l.previousRoom = static_cast<std::uint8_t>(room);
        }
        calls_.replace(l.previousAt, previous.size(), previous);
        l.previousLength = static_cast<std::uint8_t>(previous.size());
    }

    void entity(Lines& lines, const std::vector<std::string_view>& f) {
        Licence* l = licenceOf(lines, f[2]);
        if (!l || l->status != 'A' || l->dropped || l->joined) return;  // a licence's first licensee counts
        l->joined = true;
        std::string values[kFieldCount];
        values[kCallField] = callOf(*l);
        values[kOldcallField] = toAnsi(previousOf(*l));
        values[kNameField] = nameOf(f);
        values[kStreetField] = toAnsi(f[16]);
        if (values[kStreetField].empty()) {
            const std::string box = toAnsi(f[20]);
            if (!box.empty()) values[kStreetField] = "PO Box " + box;
        }
        const std::string zip = toAnsi(f[19]);
        const bool fiveDigits = zip.size() >= 5 && std::all_of(zip.begin(), zip.begin() + 5, [](char c) { return c >= '0' && c <= '9'; });
        values[kPlzField] = fiveDigits ? zip.substr(0, 5) : zip;
        values[kTownField] = joined({toAnsi(f[17]), toAnsi(f[18])}, ", ");
        values[kTelField] = toAnsi(f[13]);
        values[kMailField] = toAnsi(f[15]);
        values[kNoteField] = noteOf(*l);
        row_.clear();
        for (const int field : kRowFields) {
            const std::size_t room = dbxfile::kFields[field].capacity - 1;
            if (values[field].size() > room) {
                values[field] = cutToFit(std::move(values[field]), room);
                ++cuts_[field];
            }
            if (!row_.empty()) row_ += ',';
            const std::string& value = values[field];
            if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                csv::appendField(row_, value);
            else
                csv::appendField(row_, codepage::ansiToUtf8(value));
        }
        csv_ += row_;
        csv_ += "\r\n";
        ++rows_;
        if (csv_.size() >= kCsvPiece) {
            if (!writeAll(fd_, csv_)) failedWrite_ = true;
            csv_.clear();
        }
    }

    static std::string joined(std::initializer_list<std::string> parts, const char* between) {
        std::string text;
        for (const std::string& p : parts) {
            if (p.empty()) continue;
            if (!text.empty()) text += between;
            text += p;
        }
        return text;
    }

    // A person by name, suffix and all; a club or other organisation by its entity name.
    static std::string nameOf(const std::vector<std::string_view>& f) {
        const std::string first = toAnsi(f[9]), last = toAnsi(f[11]);
        if (first.empty() && last.empty()) return toAnsi(f[8]);
        return joined({first, toAnsi(f[10]), last, toAnsi(f[12])}, " ");
    }

    // "Extra; granted 2015-03-01, expires 2025-03-01".
    static std::string noteOf(const Licence& l) {
        std::string dates;
        if (l.granted) dates = "granted " + isoDate(l.granted);
        if (l.expires) dates += (dates.empty() ? "expires " : ", expires ") + isoDate(l.expires);
        const char* name = className(l.operatorClass);
        return joined({name ? name : "", dates}, "; ");
    }

    Console& console_;
    Source& source_;
    std::vector<Licence> licences_;
    std::vector<CallKey> active_;        // the callsigns of the active licences, sorted
    std::string calls_;                  // every callsign kept, one after another
    std::vector<std::string_view> fields_;
    Problems problems_;
    os::Handle fd_ = os::kNoFile;
    std::string csv_, row_;
    std::size_t rows_ = 0;
    std::size_t cuts_[kFieldCount] = {};
    bool failedWrite_ = false;
    bool tooMany_ = false;
};


// Which of the callsigns of inactive licences stations of the directory have, as its stations
// are seen one by one.
class StoredAmong {
public:
    explicit StoredAmong(std::vector<CallKey> calls) : calls_(std::move(calls)), stored_(calls_.size(), false) {
        for (const CallKey& key : calls_) seen_[slotOf(key) / 64] |= std::uint64_t{1} << (slotOf(key) % 64);
    }
    void see(const char* record) {
        const std::optional<CallKey> key = keyOfRecord(record);
        if (!key || !(seen_[slotOf(*key) / 64] >> (slotOf(*key) % 64) & 1)) return;  // most stored callsigns: none of them
        const auto at = std::lower_bound(calls_.begin(), calls_.end(), *key);
        if (at != calls_.end() && *at == *key) stored_[static_cast<std::size_t>(at - calls_.begin())] = true;
    }
    // The directory read for them alone: false after saying why it could not be.
    bool walk(Console& console) {
        if (calls_.empty() || os::lookAt(dbxfile::kDatabase).entry == os::Entry::Missing) return true;
        const dbxfile::Walk walk = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
            see(record);
            return true;
        });
        if (walk.status == dbxfile::Status::Done || walk.status == dbxfile::Status::NoFile) return true;
        notRead(console, walk.status);
        return false;
    }
    bool any() const { return !calls_.empty(); }
    // Those seen, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < calls_.size(); ++i)
            if (stored_[i]) names.push_back(textOf(calls_[i]));
        return names;
    }

private:
    static constexpr std::size_t kSlots = 1 << 16;
    static std::size_t slotOf(const CallKey& key) {
        return static_cast<std::size_t>((key.high * 0x9E3779B97F4A7C15ull ^ key.low * 0xC2B2AE3D27D4EB4Full) >> 48);
    }
    std::vector<CallKey> calls_;  // sorted
    std::vector<bool> stored_;
    std::vector<std::uint64_t> seen_ = std::vector<std::uint64_t>(kSlots / 64);  // a bit for the slot of each callsign
};

// The stored callsigns of inactive licences, one a line, in a file written whole. Its target is
// checked and its temporary file made before anything is read, and it is written and in place
// before the directory is changed: a list that cannot be written changes nothing.
class InactiveList {
public:
    // False after saying why the list cannot go into `file`.
    bool open(Console& console, const std::string& file, const std::string& source) {
        file_ = file;
        if (const std::string own = dbxfile::ownFileAt(file); !own.empty()) return refuse(console, "it is " + own);
        if (sameFile(file.c_str(), source.c_str())) return refuse(console, "it is the licence files being read");
        if (whole_.begin(file)) return true;
        if (errno == EINVAL)  // a FIFO, a device or a socket, which could block, take part of it or lose it
            return refuse(console, std::string("it is ") + os::kindOf(dbxfile::finalTarget(file).c_str()) +
                                       ", and the list is written whole into a plain file only");
        return cannotWrite(console);
    }
    // Writes the callsigns and puts the file in place; false after saying why.
    bool write(Console& console, const std::vector<std::string>& calls) {
        std::string text;
        for (const std::string& call : calls) text += codepage::ansiToUtf8(call) + "\n";
        return (writeAll(whole_.fd(), text) && whole_.commit()) || cannotWrite(console);
    }

private:
    bool refuse(Console& console, const std::string& why) {
        report(console, "not writing the list into " + file_ + ": " + why + "; name another file");
        return false;
    }
    bool cannotWrite(Console& console) {
        report(console, "cannot write " + file_ + ": " + std::strerror(errno) + "; nothing was imported");
        return false;
    }
    std::string file_;
    dbxfile::WholeFile whole_;
};

// Deletes every station with one of the callsigns (sorted), in one rewrite of the directory.
int deleteStations(Console& console, const std::vector<std::string>& calls) {
    // Waited for as the Delete command waits, with the patience of --wait.
    std::optional<dbxfile::FolderLock> lock;
    if (const int locked = lockFolder(console, dbxfile::FolderLock::Exclusive, lock); locked != kSuccess) return locked;
    dbxfile::Rewrite rewrite;
    if (const dbxfile::Status s = rewrite.begin(); s != dbxfile::Status::Done)
        return s == dbxfile::Status::NoFile ? noDirectory(console) : report(console, "nothing was deleted");
    std::size_t deleted = 0;
    const char* record = nullptr;
    while (rewrite.next(&record)) {
        if (std::binary_search(calls.begin(), calls.end(), dbxfile::callsignOf(record))) {
            ++deleted;
            continue;
        }
        if (rewrite.keep(record) != dbxfile::Status::Done)
            return report(console, "the directory could not be written (is the disk full?); it is unchanged");
    }
    if (rewrite.commit() != dbxfile::Status::Done)
        return report(console, "the directory could not be written (is the disk full?); it is unchanged");
    console.out("deleted " + counted(deleted, "station") + " of inactive licences\n");
    return kSuccess;
}

std::string cutSummary(const std::size_t* cuts) {
    std::string text;
    for (const int field : kRowFields)
        if (cuts[field] > 0) text += (text.empty() ? "" : ", ") + std::string(kFieldNames[field]) + " " + std::to_string(cuts[field]);
    return text;
}

// What the licences hold, the problems met, and the values that were cut.
void reportRead(Console& console, const std::string& source, const Licences& licences) {
    const std::size_t active = licences.activeCount(), inactive = licences.inactiveCount();
    console.out("read " + counted(licences.licenceCount(), "licence") + " from " + source + ": " +
                std::to_string(active) + " active, " + std::to_string(inactive) + " cancelled, expired or terminated, " +
                std::to_string(licences.licenceCount() - active - inactive) + " other\n");
    if (licences.problems().count() > 0)
        report(console, "skipped " + counted(licences.problems().count(), "record") + " of the licence files:" +
                            licences.problems().text(),
               kSuccess);
    if (const std::string cut = cutSummary(licences.cuts()); !cut.empty())
        console.out("cut at a whole word to fit their fields: " + cut + "\n");
}

void reportInactive(Console& console, const std::vector<std::string>& stored) {
    if (stored.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < stored.size() && i < kInactiveNamed; ++i) names += (i ? ", " : "") + codepage::ansiToUtf8(stored[i]);
    console.out(counted(stored.size(), "stored callsign") + " of cancelled, expired or terminated licences: " + names +
                (stored.size() > kInactiveNamed ? ", ...\n" : "\n"));
}

}  // namespace

int importLicences(Console& console, const LicenceOptions& options) {
    if (options.deleteInactive && options.updateFile)
        return report(console, "--delete-inactive changes the directory, --update-file leaves it as it is: give one of them");
    if (options.updateFile && !options.overwrite && os::exists(dbxfile::kUpdate))
        return report(console,
                      std::string(dbxfile::kUpdate) + " exists already: merge it first, or replace it with --overwrite");
    const bool listing = !options.listInactive.empty();
    InactiveList list;
    if (listing && !list.open(console, options.listInactive, options.source)) return kFailure;
    Source source;
    std::string why;
    if (!source.open(options.source, &why)) return report(console, why + "; nothing was written");
    Licences licences(console, source);
    if (!licences.readKeys()) return kFailure;
    const os::File csv(namelessFileFor(console, temporaryFolder(), "the rows made from " + options.source));
    if (!csv) return kFailure;
    if (!licences.writeRows(csv.get())) return kFailure;
    reportRead(console, options.source, licences);
    // The import walks past every stored station: it names those of inactive licences on the way,
    // unless the list of them is to be written before the import changes anything. The import adds
    // and changes only stations of active licences, so that the list holds for after it too.
    StoredAmong inactive(licences.inactiveCalls());
    if (listing && (!inactive.walk(console) || !list.write(console, inactive.names()))) return kFailure;
    const StoredVisitor seeStored = [&](const char* record) { inactive.see(record); };
    if (licences.rows() == 0) {
        console.out("no active licence to import\n");
        if (!listing && !inactive.walk(console)) return kFailure;
    } else {
        ImportOptions import;
        import.file = options.source;
        import.updateFile = options.updateFile;
        import.overwrite = options.overwrite;
        import.replaceUnmappable = true;
        import.force = true;  // the rows come from the licence files, not through a spreadsheet
        import.keepStoredWhenEmpty = 1u << kTelField | 1u << kMailField;
        if (const int status = importOpenCsv(console, import, csv.get(), "the rows made from " + options.source,
                                             inactive.any() && !listing ? seeStored : nullptr);
            status != kSuccess)
            return status;
    }
    const std::vector<std::string> stored = inactive.names();
    reportInactive(console, stored);
    if (options.deleteInactive && !stored.empty()) return deleteStations(console, stored);
    return kSuccess;
}

// --- the command line ---

void describeLicences(CLI::App& command, LicenceOptions& a) {
    command
        .add_option("FILE", a.source, "the zip archive, or a folder that holds its HD.dat, EN.dat and AM.dat")
        ->required();
    addUpdateFileFlags(command, a.updateFile, a.overwrite, "stations");
    command
        .add_option("--list-inactive", a.listInactive,
                    "write the stored callsigns of cancelled, expired or terminated licences to this "
                    "file, one a line; never over the folder's own files")
        ->option_text("FILE");
    command.add_flag("--delete-inactive", a.deleteInactive,
                     "delete the stations of those callsigns, as the Delete command does, in one rewrite; "
                     "not with --update-file");
}

int runLicences(Console& console, LicenceOptions& a) { return importLicences(console, a); }

}  // namespace dbxtool
