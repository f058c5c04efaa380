// The US amateur licence files: HD, AM and EN records, pipe-delimited, in a zip archive or a
// folder.
//
// The records of one licence share its unique system identifier. A first reading keeps of each
// licence header (HD) and its amateur data (AM) only a compact key: identifier, status, class,
// dates, callsign and previous callsign. Then the licensees (EN) are read and joined to their
// licences, and each active licence's station is handed on.
#include "dbxtool/sources/uslicences.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/dbxfile.h"
#include "dbxfile/os.h"
#include "dbxtool/shared/callkey.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/text.h"
#include "dbxtool/sources/zip.h"

namespace dbxtool {

namespace {

namespace os = dbxfile::os;

constexpr std::size_t kLineBlock = 1 << 20;      // read at once from a member
constexpr std::size_t kLongestLine = 64 << 10;   // of a record; a longer line is skipped
constexpr std::size_t kProblemsShown = 20;
// Far more licences than any national file holds (the US one has about 1.5 million), and few
// enough that the text of their callsigns stays within 32-bit offsets.
constexpr std::size_t kMostLicences = 20'000'000;

constexpr std::size_t kPreviousRoom = dbxfile::kFields[kOldcallField].capacity - 1;  // bytes of a former callsign

// The positions each record needs, counted from 1; later ones are read over.
constexpr std::size_t kHeaderFields = 10, kAmateurFields = 16, kEntityFields = 20;

// ---- the bytes of a value ----

// A value of the licence files as Windows-1252, blanks at both ends taken off. The files are
// ASCII with a few Latin-1 bytes, which are the same bytes in Windows-1252; a byte of 0x80 to
// 0x9F, no text in Latin-1, is taken as Windows-1252 has it. Where a whole UTF-8 character
// stands (no overlong form, surrogate or value past U+10FFFF), it is read as one; other bytes,
// one by one. Control characters become blanks; what has no Windows-1252 form, '?'.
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
        std::size_t length = 0;
        codepage::decodeUtf8(raw, at, &length);
        if (length > 0) {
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

// The licences: read, and joined into the stations of the active ones.
class UsLicenceFiles : public LicenceList {
public:
    explicit UsLicenceFiles(Console& console) : console_(console) {}

    bool open(const std::string& path, std::string* why) { return source_.open(path, why); }

    // HD, then AM.
    bool readLicences() override {
        if (!eachRecord("HD.dat", kHeaderFields, [&](Lines& lines, const std::vector<std::string_view>& f) { header(lines, f); }))
            return false;
        sortLicences();
        return eachRecord("AM.dat", kAmateurFields, [&](Lines& lines, const std::vector<std::string_view>& f) { amateur(lines, f); });
    }

    // EN: the licensees, joined to their licences.
    bool eachActiveStation(const std::function<void(LicenceFields&)>& take) override {
        take_ = &take;
        return eachRecord("EN.dat", kEntityFields, [&](Lines& lines, const std::vector<std::string_view>& f) { entity(lines, f); });
    }

    std::vector<CallKey> inactiveCalls() const override {
        std::vector<CallKey> calls;
        for (const Licence& l : licences_)
            if (!l.refused && isInactive(l.status)) calls.push_back(keyOf(callOf(l)));
        std::sort(calls.begin(), calls.end());
        std::erase_if(calls, [&](const CallKey& key) { return isActiveCall(key); });
        calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
        return calls;
    }

    std::size_t licenceCount() const override { return licences_.size(); }
    std::size_t activeCount() const override { return active_.size(); }
    std::size_t inactiveCount() const override {
        return static_cast<std::size_t>(std::count_if(licences_.begin(), licences_.end(), [](const Licence& l) {
            return !l.refused && isInactive(l.status);
        }));
    }
    std::size_t problemCount() const override { return problems_.count(); }
    std::string problemText() const override { return problems_.text(); }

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
        LicenceFields values;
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
        (*take_)(values);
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
    Source source_;
    std::vector<Licence> licences_;
    std::vector<CallKey> active_;        // the callsigns of the active licences, sorted
    std::string calls_;                  // every callsign kept, one after another
    std::vector<std::string_view> fields_;
    Problems problems_;
    const std::function<void(LicenceFields&)>* take_ = nullptr;  // while EN is read
    bool tooMany_ = false;
};

}  // namespace

std::unique_ptr<LicenceList> openUsLicences(Console& console, const std::string& path, std::string* why) {
    auto files = std::make_unique<UsLicenceFiles>(console);
    if (!files->open(path, why)) return nullptr;
    return files;
}

}  // namespace dbxtool
