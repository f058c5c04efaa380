// The commands that carry the directory to and from other programs: export and import.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <utility>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "core/codepage.h"
#include "dbxtool/commands.h"
#include "dbxtool/csv.h"
#include "dbxtool/fields.h"
#include "dbxtool/internal.h"
#include "dbxtool/lanes.h"
#include "dbxtool/readahead.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::kRecordSize;
using dbxfile::Status;

// --- export ---

// Every byte's UTF-8 form, worked out once: the export converts a million records.
struct Utf8Table {
    // Three bytes are enough for each entry: Windows-1252 has no character above U+FFFF. The euro
    // sign, for example, is the one byte 0x80 there and the three bytes E2 82 AC in UTF-8.
    std::array<std::array<char, 3>, 256> bytes{};
    // How many of the three bytes count: 1 for ASCII, 2 or 3 for the rest. putUtf8 copies all
    // three and moves on by this number.
    std::array<unsigned char, 256> length{};
    Utf8Table() {
        for (unsigned b = 0; b < 256; ++b) {
            const std::string utf8 = win16::ansiToUtf8(std::string(1, static_cast<char>(b)));
            length[b] = static_cast<unsigned char>(utf8.size());
            std::memcpy(bytes[b].data(), utf8.data(), utf8.size());
        }
    }
};
// Built before main runs and only read afterwards, so the row writers use it without any check
// that it is ready.
const Utf8Table kUtf8;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The most one row can take: every byte of every field three bytes of UTF-8, doubled or
// escaped, with quotes, separators and the JSON keys.
constexpr std::size_t kRowRoom = kFieldCount * (6 * 65 + 32) + 16;

// Nothing here checks the room. The caller must have a buffer that holds the whole text, which for
// rows is the kRowRoom bytes that exportStations sets aside.
char* put(char* to, std::string_view text) {
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// A field's text, which lies in a record with `readable` bytes from its start on: a short one
// is copied as sixteen bytes at once, the room for the row being there.
char* putText(char* to, std::string_view text, std::size_t readable) {
    // The second test keeps the wide copy from reading past the record when a field lies near its
    // end. Bytes copied beyond the text do no harm, because the returned pointer stops at the
    // text's end and the next write covers them.
    if (text.size() <= lanes::kWidth && readable >= lanes::kWidth) {
        std::memcpy(to, text.data(), lanes::kWidth);
        return to + text.size();
    }
    return put(to, text);
}

char* putUtf8(char* to, char c) {
    const auto b = static_cast<unsigned char>(c);
    std::memcpy(to, kUtf8.bytes[b].data(), 3);  // the room is there; only `length` counts
    return to + kUtf8.length[b];
}

// Counts from the field's start to the end of the whole record, not of the field, since a wide
// read may run on into the neighbouring fields.
std::size_t readableAt(int field) { return kRecordSize - dbxfile::kFields[field].offset; }

// A field's text, scanned once for its end and for the bytes that need more than a copy:
// *plain when the test flags none of them.
template <typename LaneTest>
std::string_view scanField(const char* record, int field, const LaneTest& flagged, bool* plain) {
    const dbxfile::Field& f = dbxfile::kFields[field];
    bool any = false;
    const std::size_t length = lanes::scanText(record + f.offset, f.capacity, readableAt(field), flagged, &any);
    *plain = !any;
    // The view points into the record itself, so it is good only as long as the caller's record
    // is.
    return {record + f.offset, length};
}

// A field as RFC 4180 has it: quoted when it holds a comma, a quote or a line end, or begins
// or ends with a blank, so that no reader trims it. Most are plain ASCII and copied as they are.
char* putCsvField(char* to, const char* record, int field) {
    bool plain = false;
    // The test flags control bytes, which include CR and LF, besides the comma and the quote. A
    // plain text therefore holds nothing that needs quoting inside it, and only its two ends
    // remain to be looked at.
    const std::string_view text = scanField(
        record, field, [](lanes::Bytes v) { return lanes::controlOrHigh(v) | (v == ',') | (v == '"'); }, &plain);
    // The test for an empty text has to come first, as front() and back() need at least one
    // character.
    const bool blankEnds = !text.empty() && (isBlank(text.front()) | isBlank(text.back()));
    if (plain && !blankEnds) return putText(to, text, readableAt(field));
    // Not plain does not yet mean quoted. A name with an umlaut was flagged as a high byte and
    // goes through the loop below for its UTF-8 form, but gets no quotes unless one of these four
    // characters is in it.
    const bool quoted = blankEnds || text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted) *to++ = '"';
    // A plain text reaches this point only because of a blank at one end, so the opening quote has
    // been written and the closing one follows without a test.
    if (plain) {  // plain ASCII with a blank at an end
        to = put(to, text);
        *to++ = '"';
        return to;
    }
    // A quote inside the text is doubled: the first is written here, the second by putUtf8. So a"b
    // becomes "a""b" with the outer quotes.
    for (char c : text) {
        if (c == '"') *to++ = '"';
        to = putUtf8(to, c);
    }
    if (quoted) *to++ = '"';
    return to;
}

char* putJsonString(char* to, const char* record, int field) {
    bool plain = false;
    const std::string_view text = scanField(
        record, field, [](lanes::Bytes v) { return lanes::controlOrHigh(v) | (v == '"') | (v == '\\'); }, &plain);
    *to++ = '"';
    // A text with no control byte, high byte, quote or backslash reads the same in JSON as in the
    // record, so it is copied without a look at its single characters.
    if (plain) {
        to = putText(to, text, readableAt(field));
    } else {
        for (char c : text) {
            // The comparison with 0x20 needs the unsigned value. Where char is signed, a byte such
            // as 0xE4 would be negative and be taken for a control character.
            const auto b = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                *to++ = '\\';
                *to++ = c;
            } else if (b < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                to = put(to, "\\u00");
                *to++ = kHex[b >> 4];
                *to++ = kHex[b & 15];
            } else {
                to = putUtf8(to, c);
            }
        }
    }
    *to++ = '"';
    return to;
}

// One record's row at `to`, which has kRowRoom bytes; returns its end.
char* putRow(char* to, const char* record, const ExportOptions& options, std::size_t index) {
    if (!options.json) {
        for (std::size_t i = 0; i < options.fields.size(); ++i) {
            if (i > 0) *to++ = ',';
            to = putCsvField(to, record, options.fields[i]);
        }
        return put(to, "\r\n");
    }
    // The comma goes before each object but the first, so the last one needs no special treatment
    // and the row writer need not know whether more will follow. exportStations adds the closing
    // bracket.
    to = put(to, index == 0 ? "\n{" : ",\n{");
    for (std::size_t i = 0; i < options.fields.size(); ++i) {
        if (i > 0) *to++ = ',';
        *to++ = '"';
        // The key goes out unescaped, which holds as long as no entry of kFieldNames contains a
        // quote, a backslash or a control character.
        to = put(to, kFieldNames[options.fields[i]]);
        to = put(to, "\":");
        to = putJsonString(to, record, options.fields[i]);
    }
    *to++ = '}';
    return to;
}

// The export's target: standard output, or a file that appears under its name only once it is
// whole.
class Target {
public:
    // The partial file stands beside the final one, so that commit can rename it without crossing
    // into another file system.
    explicit Target(const std::string& file) : file_(file), part_(file + ".part") {}
    ~Target() {
        // An open descriptor here means that commit was not reached, for instance after an early
        // return. The partial file is then removed, and a file already under the final name stays
        // untouched.
        if (fd_ >= 0) {
            close(fd_);
            unlink(part_.c_str());
        }
    }
    bool open() {
        if (file_.empty()) return true;
        // A partial file left by an earlier run is emptied and used again. The umask still narrows
        // the 0666.
        fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd_ >= 0;
    }
    Sink sink(Console& console) {
        if (file_.empty()) return console.out;
        // The sink holds a pointer to this Target, so it must not outlive it. It reports nothing
        // itself: the first failed write sets failed_, later bytes are dropped, and commit turns
        // the flag into its result.
        return [this](std::string_view bytes) {
            while (!failed_ && !bytes.empty()) {
                // write may take only part of the bytes. The loop cuts off what was taken and
                // offers the rest, and repeats a call that a signal interrupted.
                const ssize_t n = write(fd_, bytes.data(), bytes.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) failed_ = true;
                else bytes.remove_prefix(static_cast<std::size_t>(n));
            }
        };
    }
    bool commit() {
        if (file_.empty()) return true;
        // Takes the descriptor out of the object before closing it, so that the destructor does
        // not close the same number again.
        const int fd = std::exchange(fd_, -1);
        // The result of close counts too, because some file systems report a failed write only
        // then.
        const bool closed = close(fd) == 0;
        // rename replaces an older file of that name in one step: another program sees either the
        // old contents or the new, not a half-written mixture.
        if (!failed_ && closed && rename(part_.c_str(), file_.c_str()) == 0) return true;
        unlink(part_.c_str());
        return false;
    }

private:
    std::string file_;
    std::string part_;
    int fd_ = -1;
    bool failed_ = false;
};

// --- import ---

bool readWholeFile(const std::string& file, std::string* text) {
    if (file == "-") {
        std::ostringstream all;
        all << std::cin.rdbuf();
        *text = std::move(all).str();
        return true;
    }
    // Binary, so that the CSV reader gets the bytes and line ends just as they are in the file.
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    *text = std::string(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

std::string lineLabel(std::size_t line) { return "line " + std::to_string(line); }

// A value's bytes in its field: the text, then zeros to the field's end.
void putValue(char* record, int field, std::string_view value) {
    const dbxfile::Field& f = dbxfile::kFields[field];
    // The length is not checked here. putColumn passes at most capacity - 1 bytes, so at least one
    // of these zeros remains as the end of the text.
    std::memset(record + f.offset, 0, f.capacity);
    std::memcpy(record + f.offset, value.data(), value.size());
}

// The imported fields of `row` over the stored station: a field whose text is the same stays
// exactly as stored, so importing an export changes no byte.
void overlay(const char* row, const std::vector<int>& columns, char* stored) {
    for (int field : columns) {
        const dbxfile::Field& f = dbxfile::kFields[field];
        const std::string_view now = fieldText(stored, field);
        // Equal text is not copied because the stored bytes behind its closing zero may differ
        // from the row's, which are all zeros. A stored text that fills the field to its last byte
        // has no closing zero and is written anew even if equal.
        if (now.size() < f.capacity && now == fieldText(row, field)) continue;
        std::memcpy(stored + f.offset, row + f.offset, f.capacity);
    }
}

// The rows of an import, turned into station records in a file of their own: an update file.
class ImportFile {
public:
    ImportFile() {
        // mkostemp writes the chosen name over the six X, so this has to be an array of its own
        // and not a pointer to a literal. The file lies in the working folder, from where
        // publishAs renames it.
        char name[] = ".dbxtool-import-XXXXXX";
        fd_ = mkostemp(name, O_CLOEXEC);
        if (fd_ < 0) return;
        // Set only after success. An empty name tells the destructor that there is no file to
        // remove.
        name_ = name;
        // The umask can be read only by setting it, hence the two calls, the second of which puts
        // the old value back. With a mask of 022 the file gets 0666 & ~022 = 0644.
        const mode_t mask = umask(0);  // made private; published, it gets the usual permissions
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
    ~ImportFile() {
        if (fd_ >= 0) close(fd_);
        if (!name_.empty()) unlink(name_.c_str());
    }
    // A copy would close the same descriptor and remove the same file a second time.
    ImportFile(const ImportFile&) = delete;
    ImportFile& operator=(const ImportFile&) = delete;
    bool opened() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    std::uint32_t rows() const { return rows_; }
    // With the calls AB1C and XY2 joined to AB1CXY2, callEnd_ is {4, 7}: row 1 starts at 4 and is
    // 7 - 4 = 3 long. The view points into calls_, so another add may leave it dangling.
    std::string_view callOf(std::uint32_t row) const {
        const std::uint32_t start = row == 0 ? 0 : callEnd_[row - 1];
        return std::string_view(calls_).substr(start, callEnd_[row] - start);
    }

    // Records gather in memory and go to the file about a megabyte at a time. True therefore says
    // only that no write has failed in this call; the last rows are not in the file until flush is
    // called.
    bool add(const char* record) {
        pending_.append(record, kRecordSize);
        calls_ += dbxfile::callsignOf(record);
        callEnd_.push_back(static_cast<std::uint32_t>(calls_.size()));
        ++rows_;
        return pending_.size() < (1 << 20) || flush();
    }
    bool flush() {
        // The block is dropped and the position moved on even when the write fails, so a false
        // result must not be lost. CsvImport keeps it in writeFailed_, and importStations stops
        // there.
        const bool written = writeAll(pending_.data(), pending_.size(), written_);
        written_ += static_cast<off_t>(pending_.size());
        pending_.clear();
        return written;
    }
    // Row r lies at r * kRecordSize, as add appends records without gaps. Only flushed rows can be
    // read back. pread and pwrite take the position as an argument, so reads and writes in any
    // order do not disturb each other.
    bool read(std::uint32_t row, char* record) const {
        return pread(fd_, record, kRecordSize, static_cast<off_t>(row) * kRecordSize) == static_cast<ssize_t>(kRecordSize);
    }
    bool write(std::uint32_t row, const char* record) const {
        return writeAll(record, kRecordSize, static_cast<off_t>(row) * kRecordSize);
    }
    bool sync() const { return fdatasync(fd_) == 0; }
    // Gives the file its final name; it is no longer removed.
    bool publishAs(const char* name) {
        if (rename(name_.c_str(), name) != 0) return false;
        // With the name cleared, the destructor still closes the descriptor but leaves the
        // published file alone.
        name_.clear();
        return true;
    }

private:
    bool writeAll(const char* from, std::size_t count, off_t at) const {
        // Goes on after a short write from the first byte not yet taken, and repeats a call that a
        // signal broke off. A count of zero succeeds at once, which makes a flush with nothing
        // pending harmless.
        while (count > 0) {
            const ssize_t n = pwrite(fd_, from, count, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            from += n;
            count -= static_cast<std::size_t>(n);
            at += n;
        }
        return true;
    }
    int fd_ = -1;
    std::string name_;
    std::string pending_;
    off_t written_ = 0;
    std::uint32_t rows_ = 0;
    std::string calls_;                  // the rows' callsigns, one after the other
    std::vector<std::uint32_t> callEnd_;  // where each ends in calls_
};

// Reads and checks the CSV text; every row that passes goes into `into`. Problems are gathered
// in `problems`, with their line numbers.
class CsvImport {
public:
    // Both arguments are kept as references and must outlive this object.
    CsvImport(const ImportOptions& options, ImportFile& into) : options_(options), into_(into) {}

    bool header(csv::Reader& reader) {
        std::vector<std::string> names;
        // next also returns false for a faulty first row, and only an empty error text means that
        // there was no row at all.
        if (!reader.next(names)) return problem(reader.error().empty() ? "the file is empty: no header row"
                                                                        : lineLabel(reader.line()) + ": " + reader.error());
        for (const std::string& name : names) {
            const std::optional<int> field = fieldNamed(name);
            if (!field)
                return problem(lineLabel(reader.line()) + ": " + inQuotes(name) +
                               " is no field; the header names some of call, oldcall, name, geburtstag, strasse, "
                               "plz, ort, dok, qth_loc, tel, e_mail, pr_adr, notiz");
            // Two columns for one field would leave it open which value counts, so the import is
            // refused instead of letting the later one win.
            if (std::find(columns_.begin(), columns_.end(), *field) != columns_.end())
                return problem(lineLabel(reader.line()) + ": the field " + name + " comes twice");
            // The order matters: columns_[i] is the field that takes the i-th value of each row.
            columns_.push_back(*field);
        }
        if (std::find(columns_.begin(), columns_.end(), kCallField) == columns_.end())
            return problem(lineLabel(reader.line()) + ": the header has no call column, which names each station");
        return true;
    }

    void rows(csv::Reader& reader) {
        std::vector<std::string> values;
        char record[kRecordSize];
        while (reader.next(values)) {
            // A row of the wrong length is counted as a problem and skipped, but reading goes on,
            // so that one run shows the mistakes of the whole file.
            if (values.size() != columns_.size()) {
                problem(lineLabel(reader.line()) + ": " + std::to_string(values.size()) + " values for the " +
                        std::to_string(columns_.size()) + " columns of the header");
                continue;
            }
            // Fields that the CSV does not name stay all zeros, and so does nothing of the
            // previous row remain in the record.
            std::memset(record, 0, kRecordSize);
            bool fine = true;
            // putColumn stands to the left of && so that it runs for each value, even after an
            // earlier one in the row has failed. The other way round, only the first problem of a
            // row would be found.
            for (std::size_t i = 0; i < values.size(); ++i) fine = putColumn(reader.line(), i, values[i], record) && fine;
            // After the first problem no more rows are stored, since the import will be refused
            // anyway. The rest of the file is only checked.
            if (fine && problems_.empty() && !into_.add(record)) writeFailed_ = true;
        }
        // next returns false both at the end of the text and at a syntax error; the error text
        // tells the two apart.
        if (!reader.error().empty()) problem(lineLabel(reader.line()) + ": " + reader.error());
    }

    const std::vector<int>& columns() const { return columns_; }
    const std::vector<std::string>& problems() const { return problems_; }
    std::size_t problemCount() const { return problemCount_; }
    bool writeFailed() const { return writeFailed_; }

private:
    bool putColumn(std::size_t line, std::size_t column, const std::string& utf8, char* record) {
        const int field = columns_[column];
        const std::string where = lineLabel(line) + ", " + kFieldNames[field];
        std::size_t badAt = 0;
        if (!win16::utf8ToAnsi(utf8, &ansi_, options_.replaceUnmappable ? '?' : 0, &badAt)) {
            // A second try with '?' as replacement finds the reason. If that fails as well, the
            // bytes are not UTF-8; if it works, a character had no Windows-1252 form, and ansi_
            // now holds a version that the message can show.
            if (!win16::utf8ToAnsi(utf8, &ansi_, '?'))
                return problem(where + ": the text is not UTF-8 (at byte " + std::to_string(badAt + 1) + ")");
            return problem(where + ": " + inQuotes(ansi_) + " has a character without a Windows-1252 form (at byte " +
                           std::to_string(badAt + 1) + "); --replace-unmappable stores '?' for it");
        }
        // Texts in a record end at the first zero, so whatever followed a zero byte would be lost
        // without notice.
        if (ansi_.find('\0') != std::string::npos) return problem(where + ": the text holds a zero byte");
        // One byte of the field is kept for the closing zero.
        const std::size_t room = dbxfile::kFields[field].capacity - 1;
        if (ansi_.size() > room) {
            if (!options_.truncate)
                return problem(where + ": " + inQuotes(ansi_) + " has " + std::to_string(ansi_.size()) +
                               " characters, the field holds " + std::to_string(room) + "; --truncate cuts it");
            // The cut comes after the conversion, where each character is one byte. Cutting the
            // UTF-8 text instead could split a character.
            ansi_.resize(room);
        }
        putValue(record, field, ansi_);
        return true;
    }

    // Returns false so that a check can record its problem and give up in one statement. Problems
    // past kShown are counted but their texts are not kept.
    bool problem(std::string text) {
        ++problemCount_;
        if (problems_.size() < kShown) problems_.push_back(std::move(text));
        return false;
    }

    static constexpr std::size_t kShown = 20;
    const ImportOptions& options_;
    ImportFile& into_;
    std::vector<int> columns_;
    std::vector<std::string> problems_;
    std::size_t problemCount_ = 0;
    bool writeFailed_ = false;
    std::string ansi_;
};

// Gives each imported row the stored station it updates as its base, so that fields the CSV
// leaves out keep what is stored: one walk over the directory.
bool applyStoredStations(ImportFile& rows, const std::vector<int>& columns, bool* hadDirectory) {
    // The rows of each callsign, chained: the first row in a map, each row's next in `nextRow`.
    const auto callOf = [&](std::uint32_t r) { return rows.callOf(r); };
    constexpr std::uint32_t kNone = UINT32_MAX;
    // The keys are views into the callsigns that `rows` holds, so no row may be added while this
    // map is in use.
    std::unordered_map<std::string_view, std::uint32_t> firstRow;
    std::vector<std::uint32_t> nextRow(rows.rows(), kNone);
    // Used only at the index of a callsign's first row, where it holds the last row of the chain
    // so far. If rows 0, 2 and 3 share a callsign, nextRow[0] is 2, nextRow[2] is 3 and lastRow[0]
    // ends as 3.
    std::vector<std::uint32_t> lastRow(rows.rows(), kNone);
    for (std::uint32_t r = 0; r < rows.rows(); ++r) {
        auto [it, added] = firstRow.emplace(callOf(r), r);
        if (!added) nextRow[lastRow[it->second]] = r;
        lastRow[it->second] = r;
    }
    bool fine = true;
    const Status status = dbxfile::walkRecords(dbxfile::kDatabase, nullptr, [&](const char* stored, std::int32_t) {
        auto it = firstRow.find(dbxfile::callsignOf(stored));
        if (it == firstRow.end()) return true;
        char row[kRecordSize], merged[kRecordSize];
        for (std::uint32_t r = it->second; r != kNone && fine; r = nextRow[r]) {
            // Each row starts from the stored station afresh. Two rows with one callsign do not
            // build on each other: a field that the CSV leaves out comes from the directory in
            // both.
            std::memcpy(merged, stored, kRecordSize);
            fine = rows.read(r, row);
            overlay(row, columns, merged);
            fine = fine && rows.write(r, merged);
        }
        firstRow.erase(it);  // only the first stored station of a callsign is updated
        // Once no callsign is waiting for its station, or a read or write has failed, the rest of
        // the directory is of no interest.
        return fine && !firstRow.empty();
    });
    *hadDirectory = status != Status::NoFile;
    return fine;
}

int importFailed(Console& console, const CsvImport& import) {
    std::string text;
    for (const std::string& p : import.problems()) text += "\n  " + p;
    // With 25 problems, the first 20 are listed and the last line says that there are 5 more.
    if (import.problemCount() > import.problems().size())
        text += "\n  ... and " + std::to_string(import.problemCount() - import.problems().size()) + " more";
    return report(console, "the import was refused, nothing was written:" + text);
}

}  // namespace

int exportStations(Console& console, const ExportOptions& given) {
    ExportOptions options = given;
    // No choice of fields means all of them, in the order of their numbers.
    if (options.fields.empty())
        for (int f = 0; f < kFieldCount; ++f) options.fields.push_back(f);
    std::optional<FolderLock> lock;
    // The lock is held until the function returns, so the directory cannot be changed by an
    // import, which asks for the exclusive one, while rows are being read.
    if (!lockFolder(console, FolderLock::Shared, lock)) return kLocked;
    // Asked before the target is opened, so that a missing directory does not even lead to a
    // partial file.
    if (access(dbxfile::kDatabase, F_OK) != 0) return noDirectory(console);
    Target target(options.file);
    if (!target.open()) return report(console, "cannot write " + options.file + ": " + std::strerror(errno));
    std::size_t count = 0;
    {
        // The inner block ends the life of `out` before commit closes the descriptor that its sink
        // writes to.
        Output out(target.sink(console));
        // One buffer serves for all rows. putRow fills it from the start each time and its
        // contents are then appended to the output.
        std::vector<char> row(kRowRoom);
        if (options.byteOrderMark) out << "\xEF\xBB\xBF";
        if (options.json) {
            out << "[";
        } else {
            std::vector<std::string> names;
            for (int f : options.fields) names.emplace_back(kFieldNames[f]);
            csv::appendRow(out.buffer(), names);
        }
        const Status status = walkAhead(dbxfile::kDatabase, [&](const char* record) {
            // count goes in as the row's index, starting at 0, and ends up as the number of rows,
            // which the closing bracket below depends on.
            const char* end = putRow(row.data(), record, options, count++);
            out.buffer().append(row.data(), static_cast<std::size_t>(end - row.data()));
            out.maybeFlush();
        });
        if (status == Status::NoFile) return noDirectory(console);
        // With no stations the output is [] on one line. Otherwise the last object has no line end
        // yet, so one comes before the bracket.
        if (options.json) out << (count == 0 ? "]\n" : "\n]\n");
    }
    if (!target.commit()) return report(console, "cannot write " + options.file + ": " + std::strerror(errno));
    return kSuccess;
}

int importStations(Console& console, const ImportOptions& options) {
    // Checked before anything is read, as an update file that has not been merged yet would be
    // replaced by the rename below.
    if (options.updateFile && !options.overwrite && access(dbxfile::kUpdate, F_OK) == 0)
        return report(console, std::string(dbxfile::kUpdate) +
                                   " exists already: merge it first, or replace it with --overwrite");
    std::string text;
    if (!readWholeFile(options.file, &text))
        return report(console, "cannot read " + options.file + ": " + std::strerror(errno));
    ImportFile rows;
    if (!rows.opened()) return report(console, std::string("cannot write in this folder: ") + std::strerror(errno));
    CsvImport import(options, rows);
    csv::Reader reader(text);
    // Without a usable header the values cannot be matched to fields, so the rows are not looked
    // at.
    if (import.header(reader)) import.rows(reader);
    if (import.problemCount() > 0) return importFailed(console, import);
    // The last rows, fewer than fill a block, are still in memory. They must be in the file before
    // applyStoredStations reads it back and mergeUpdate opens it by name.
    if (import.writeFailed() || !rows.flush()) return report(console, "cannot write in this folder; nothing was written");
    const std::uint32_t count = rows.rows();

    std::optional<FolderLock> lock;
    // Taken only now, when the CSV has been read and checked, so that others are not shut out
    // meanwhile. It has to cover both the walk and the merge: a change between them would be
    // overwritten with older field values.
    if (!lockFolder(console, FolderLock::Exclusive, lock)) return kLocked;
    bool hadDirectory = false;
    // The sync comes before the file is published or merged, so that a crash cannot leave the
    // final name on records that were never written to disk.
    if (!applyStoredStations(rows, import.columns(), &hadDirectory) || !rows.sync())
        return report(console, "cannot write in this folder; nothing was written");
    std::string done;
    if (options.updateFile) {
        if (!rows.publishAs(dbxfile::kUpdate))
            return report(console, std::string("cannot write ") + dbxfile::kUpdate + ": " + std::strerror(errno));
        // The rename itself is an entry in the folder and is made durable by syncing the folder. A
        // failure here is not reported, as the update file is already complete under its name.
        if (int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
            fsync(folder);
            close(folder);
        }
        done = "wrote " + std::to_string(count) + " stations to " + dbxfile::kUpdate + "\n";
    } else {
        // A folder without a directory gets one: the import starts it.
        bool created = false;
        if (!hadDirectory) {
            // O_EXCL makes the call fail if a file of that name has turned up after all, instead
            // of opening it.
            const int fd = open(dbxfile::kDatabase, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) return report(console, "the directory could not be written; nothing was changed");
            close(fd);
            created = true;
        }
        char last[kRecordSize];
        const dbxfile::Merge merge = dbxfile::mergeUpdate(rows.name().c_str(), dbxfile::kDatabase, last);
        if (merge.status != Status::Done) {
            // Only a directory that this import began is removed again. One that was there before
            // is kept, whatever was merged into it.
            if (created) unlink(dbxfile::kDatabase);
            return report(console, "the directory could not be written (is the disk full, or the file read-only?); "
                                   "every station in it is whole, but not every row was merged");
        }
        done = "imported " + std::to_string(count) + " rows: " + std::to_string(merge.replaced) + " replaced, " +
               std::to_string(merge.appended) + " added\n";
    }
    console.out(done);
    return kSuccess;
}

}  // namespace dbxtool
