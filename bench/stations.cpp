/*
 * Fills station files with random but plausible records and provides the plain copy, read and
 * read-plus-write passes that benchmarks are measured against. writeDirectory and writeUpdate pick
 * the callsigns, makeStation lays out one record in place, and BlockWriter gathers the records and
 * puts them on disk when it goes out of scope. Randomness comes from the generator the caller
 * passes in, so one extra draw anywhere changes everything generated after it. The file functions
 * take names relative to the current directory, which has to be set beforehand.
 */
#include "stations.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

namespace bench {

namespace {

constexpr std::size_t kBlock = 1 << 20;  // the sequential reads' block

// The array's length is deduced as N, so a list can grow or shrink without a count to adjust.
template <std::size_t N>
const char* pick(std::mt19937& rng, const char* const (&from)[N]) {
    return from[rng() % N];
}

// Callsigns of the usual shape: a prefix, a digit (HB9 brings its own) and a suffix of two or
// three letters, mostly three.
std::string randomCallsign(std::mt19937& rng) {
    // Results run from four characters (G4AB) to six (DL1ABC or HB9ABC). Only HB9 ends in 9, which
    // is how the digit step below recognises it; another prefix ending in 9 would go without a
    // digit as well.
    static const char* const prefixes[] = {"DL", "DK", "DJ", "DO", "DB", "DC", "DD", "DF", "DG", "DH", "DM",
                                           "G",  "M",  "F",  "EA", "I",  "IK", "IZ", "OE", "HB9", "PA", "PD",
                                           "ON", "OZ", "SM", "LA", "OH", "SP", "OK", "OM", "HA", "K",  "W",
                                           "N",  "AA", "KB", "VE", "JA", "VK", "LU", "PY", "CT", "YO", "LZ"};
    std::string call = pick(rng, prefixes);
    if (call.back() != '9') call += static_cast<char>('0' + rng() % 10);
    for (unsigned n = rng() % 5 == 0 ? 2 : 3; n > 0; --n) call += static_cast<char>('A' + rng() % 26);
    return call;
}

// A field's text and terminator over a blank field, as the edit form stores it.
void putField(char* record, int field, const std::string& text) {
    const dbxfile::Field& f = dbxfile::kFields[field];
    // One byte of the capacity is kept for the terminator, so longer text is cut. The blanks
    // behind the terminator stay as they were.
    std::size_t n = std::min(text.size(), f.capacity - 1);
    std::memcpy(record + f.offset, text.data(), n);
    record[f.offset + n] = '\0';
}

// Built as text so that leading zeros survive: two digits may come out as "07".
std::string digits(std::mt19937& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

// Record must point to kRecord writable bytes. The numbers passed to putField are positions in
// dbxfile::kFields, so a change of order there has to be followed here. Field 1 gets no text and
// stays blank.
void makeStation(std::mt19937& rng, const std::string& call, const char* note, char* record) {
    static const char* const firsts[] = {"Erika", "Max",   "Anna",   "Johannes", "Maria",  "Peter",     "Ingrid",
                                         "Olaf",  "Jean",  "Sophie", "Giuseppe", "Hannah", "Margarethe"};
    static const char* const lasts[] = {"Mustermann", "Schmidt", "Meyer",    "Dupont", "Rossi",         "Jansen",
                                        "Andersson",  "Novak",   "Kowalski", "Smith",  "Brandenburger", "Yamamoto"};
    static const char* const streets[] = {"Hauptstrasse", "Bahnhofstrasse", "Am Sender", "Lindenweg", "Antennenring"};
    static const char* const towns[] = {"Duesseldorf", "Muenchen", "Hamburg", "Leipzig", "Baden-Baden", "Kiel"};
    for (const dbxfile::Field& f : dbxfile::kFields) {  // every field blank, as ClearRecord leaves it
        std::memset(record + f.offset, ' ', f.capacity - 1);
        record[f.offset + f.capacity - 1] = '\0';
    }
    std::string lower = call;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    putField(record, 0, call);
    putField(record, 2, std::string(pick(rng, firsts)) + ' ' + pick(rng, lasts));
    // The digits are drawn freely, so the result has the shape of a date but need not be one:
    // 47.83.1961 is possible.
    putField(record, 3, digits(rng, 2) + '.' + digits(rng, 2) + '.' + "19" + digits(rng, 2));
    putField(record, 4, std::string(pick(rng, streets)) + ' ' + std::to_string(1 + rng() % 120));
    putField(record, 5, digits(rng, 5));
    putField(record, 6, pick(rng, towns));
    putField(record, 7, std::string(1, static_cast<char>('A' + rng() % 26)) + digits(rng, 2));
    // Letters from J to L and K to R, two digits, then two letters from A to X, for example
    // JO62QM.
    putField(record, 8, std::string{static_cast<char>('J' + rng() % 3), static_cast<char>('K' + rng() % 8)} +
                            digits(rng, 2) + static_cast<char>('A' + rng() % 24) + static_cast<char>('A' + rng() % 24));
    putField(record, 9, "+49 " + digits(rng, 3) + ' ' + digits(rng, 6));
    putField(record, 10, lower + "@darc.example");
    putField(record, 11, lower + " @ DB0ABC.#NRW.DEU.EU");
    putField(record, 12, note);
}

// Collects records and writes them in blocks of 4 MB.
class BlockWriter {
public:
    // Owns the descriptor until destruction, and copying is deleted because two owners would flush
    // and close it twice.
    explicit BlockWriter(const char* path) : fd_(open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
    ~BlockWriter() {
        // The order matters: the buffered rest must be written before the sync can cover it, and
        // both need the descriptor open.
        flush();
        fdatasync(fd_);  // no write-back left over to disturb the timings
        close(fd_);
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    // Returns room for one record, zero-filled by resize, so bytes that no field covers are
    // written as zeros. The pointer holds only until the following call, which may flush the
    // buffer or move it. Flushing happens before the buffer would exceed kCapacity, so a block
    // consists of whole records.
    char* next() {
        if (buffer_.size() + kRecord > kCapacity) flush();
        buffer_.resize(buffer_.size() + kRecord);
        return buffer_.data() + buffer_.size() - kRecord;
    }

private:
    static constexpr std::size_t kCapacity = 4 << 20;
    void flush() {
        if (!buffer_.empty() && write(fd_, buffer_.data(), buffer_.size()) != static_cast<ssize_t>(buffer_.size()))
            std::perror("writing the station files");
        buffer_.clear();
    }
    int fd_;
    std::vector<char> buffer_;
};

}  // namespace

std::vector<std::string> writeDirectory(std::size_t records, std::mt19937& rng) {
    std::vector<std::string> calls;
    calls.reserve(records);
    std::unordered_set<std::string> used;
    // Destroyed on return, so the file is complete and synced by the time the caller has the
    // callsigns.
    BlockWriter out(dbxfile::kDatabase);
    for (std::size_t i = 0; i < records; ++i) {
        std::string call;
        // The first record has nothing earlier to repeat, and rng() % i would divide by zero
        // there. The last is excluded so that its callsign stays unique: with three records only
        // the middle one can be a repeat.
        if (i > 0 && i + 1 < records && rng() % 100 == 0) {
            call = calls[rng() % i];
        } else {
            // Drawn again until the set accepts it, so a repeat can only come from the branch
            // above.
            do call = randomCallsign(rng);
            while (!used.insert(call).second);
        }
        makeStation(rng, call, "QSL via bureau", out.next());
        calls.push_back(call);
    }
    return calls;
}

void writeUpdate(const std::vector<std::string>& stored, std::mt19937& rng) {
    // Starting from the stored callsigns makes the loop below refuse both those and new ones
    // already drawn. Stored must not be empty, since its size is used as a divisor.
    std::unordered_set<std::string> known(stored.begin(), stored.end());
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < kUpdateRecords; ++i) {
        if (i % 2 == 0) {
            // Drawn with replacement, so the same stored station may appear more than once in the
            // update.
            calls.push_back(stored[rng() % stored.size()]);
        } else {
            std::string call;
            do call = randomCallsign(rng);
            while (!known.insert(call).second);
            calls.push_back(call);
        }
    }
    // Without the shuffle stored and new stations would strictly alternate.
    std::shuffle(calls.begin(), calls.end(), rng);
    BlockWriter out(dbxfile::kUpdate);
    for (const auto& call : calls) makeStation(rng, call, "updated", out.next());
}

bool copyFile(const char* from, const char* to) {
    int in = open(from, O_RDONLY);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    struct stat st {};
    if (ok) ok = fstat(in, &st) == 0;
    // One call may copy less than asked, so the loop goes on with the remainder; the null offsets
    // let both descriptors advance by themselves. A return of 0 with bytes still due means the
    // source ended early and counts as failure. An empty source skips the loop and succeeds.
    for (off_t left = st.st_size; ok && left > 0;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
        ok = n > 0;
        left -= n;
    }
    if (ok) ok = fdatasync(out) == 0;  // flushed now, not during the next measurement
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

std::size_t readSequentially(const char* path) {
    // Static, so only the first call pays for allocating and touching the block. Calls from
    // several threads would share it.
    static std::vector<char> block(kBlock);
    int fd = open(path, O_RDONLY);
    std::size_t total = 0;
    // Returns 0 for a file that cannot be opened; a read error ends the count at the bytes read so
    // far.
    for (ssize_t n; fd >= 0 && (n = read(fd, block.data(), block.size())) > 0;) total += static_cast<std::size_t>(n);
    if (fd >= 0) close(fd);
    return total;
}

bool readPlusWrite(const char* from, const char* to) {
    static std::vector<char> block(kBlock);
    int in = open(from, O_RDONLY);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t n; ok && (n = read(in, block.data(), block.size())) > 0;)
        ok = write(out, block.data(), static_cast<std::size_t>(n)) == n;
    if (ok) ok = fdatasync(out) == 0;
    // Syncing the folder is what makes a new file's name durable, as fdatasync covers the file
    // itself. It is the current directory that is synced, so the target has to lie there.
    if (int folder = open(".", O_RDONLY | O_DIRECTORY); folder >= 0) {
        fsync(folder);
        close(folder);
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

}  // namespace bench
