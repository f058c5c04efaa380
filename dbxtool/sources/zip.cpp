// The zip reader: the end of central directory record found from the back of the file, the
// central directory read whole (it is small beside the data), each member read from its local
// header on, inflated by zlib as it is read.
#include "dbxtool/sources/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace dbxtool::zip {

namespace {

namespace os = dbxfile::os;

// Signatures as u32 reads them, low byte first: 0x06054B50 stands in the file as 50 4B 05 06.
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
// The fixed part of each record; names, extra fields and comments of variable length come after
// it.
constexpr std::size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30, kZip64LocatorSize = 20;
// The comment's length is a 16-bit field, so the end record begins at most 22 + 65535 = 65557
// bytes before the end of the file.
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint64_t kLargestCentralDirectory = 256u << 20;  // far more than any member list needs
constexpr std::size_t kInputBlock = 256 << 10;
// kEncrypted is a bit of a member's flags, while kStored and kDeflated are values of its method.
constexpr std::uint16_t kEncrypted = 1, kStored = 0, kDeflated = 8;

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Widened before the shift, since a byte of 0x80 or more shifted by 24 as an int would reach the
// sign bit.
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A short read counts as failure too, so after true the buffer holds exactly `count` bytes.
bool readExactly(os::Handle file, std::vector<unsigned char>& to, std::size_t count, std::int64_t at) {
    to.resize(count);
    const os::Got got = os::readAt(file, reinterpret_cast<char*>(to.data()), count, at);
    return got.ok && got.bytes == count;
}

// A member's packed bytes from the archive, then unpacked, with the CRC-32 and length checked at
// the end. The archive's file stays open while the archive lives.
class MemberStream : public Stream {
public:
    // The input block is no larger than the member needs. The + 1 keeps it from being empty when
    // packedSize is 0; a member of 100 packed bytes gets a block of 101.
    MemberStream(os::Handle file, const Member& member, std::uint64_t dataAt)
        : file_(file),
          member_(member),
          next_(dataAt),
          left_(member.packedSize),
          input_(static_cast<std::size_t>(std::min<std::uint64_t>(kInputBlock, member.packedSize + 1))) {}
    ~MemberStream() override {
        if (inflating_) inflateEnd(&z_);
    }

    // Must succeed before the first read: it sets up zlib for a deflated member. A stored member
    // needs no set-up, but its two lengths must agree, because read takes `size` as its end while
    // refill counts down packedSize.
    bool start() {
        if (member_.method == kStored) {
            if (member_.packedSize != member_.size) return fail("its stored length and its length differ");
            return true;
        }
        std::memset(&z_, 0, sizeof z_);
        // Negative window bits ask zlib for raw deflate data, without the zlib header and trailer.
        // Zlib then has no checksum to test, which is why this class keeps its own CRC.
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return fail("zlib could not start");
        inflating_ = true;
        return true;
    }

    // An error is final: later calls return false again. The end is true with *got at 0, also when
    // asked again, which AheadStream relies on. Bytes are handed out before the whole member has
    // been checked, so a caller must read to the end to learn whether the CRC and length match.
    bool read(char* to, std::size_t count, std::size_t* got) override {
        *got = 0;
        if (!error_.empty()) return false;
        if (count == 0 || ended_) return true;
        // Zlib counts in uInt, so a larger request is cut to 1 GiB to fit avail_out and the crc32
        // length; the caller gets the rest by reading again.
        count = std::min<std::size_t>(count, 1u << 30);
        const bool fine = member_.method == kStored ? readStored(to, count, got) : inflate(to, count, got);
        if (!fine) return false;
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(to), static_cast<uInt>(*got));
        produced_ += *got;
        // Tested on each read and not just at the end, so that data which unpacks to far more than
        // its stated length is stopped early.
        if (produced_ > member_.size) return fail("it holds more bytes than its length says");
        // A stored member is checked together with its last bytes, a deflated one on the read that
        // yields nothing. A false result can therefore come with *got above 0.
        if (*got == 0 || (member_.method == kStored && produced_ == member_.size)) return finish();
        return true;
    }
    std::uint64_t size() const override { return member_.size; }

private:
    bool fail(const std::string& why) {
        error_ = member_.name + " in the archive is damaged: " + why;
        return false;
    }

    bool finish() {
        // Set before the checks; if one fails, read still reports it later because it looks at
        // error_ before ended_.
        ended_ = true;
        if (produced_ != member_.size) return fail("it ends before its length");
        if (crc_ != member_.crc) return fail("its CRC-32 does not match its bytes");
        return true;
    }

    // The next piece of packed bytes into the input block; false at a read error.
    bool refill() {
        // Called when the block is used up, as it overwrites it from the start. A member of 600000
        // packed bytes comes in pieces of 262144, 262144 and 75712.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left_, input_.size()));
        const os::Got got = os::readAt(file_, input_.data(), wanted, static_cast<std::int64_t>(next_));
        if (!got.ok) {
            error_ = "cannot read the archive: " + std::string(std::strerror(errno));
            return false;
        }
        if (got.bytes < wanted) return fail("the archive ends inside it");
        next_ += got.bytes;
        left_ -= got.bytes;
        inputAt_ = 0;
        inputEnd_ = got.bytes;
        return true;
    }

    // Copies until `count` is reached or the packed bytes run out; coming back with fewer is no
    // error here, as read compares the length.
    bool readStored(char* to, std::size_t count, std::size_t* got) {
        while (*got < count && (inputAt_ < inputEnd_ || left_ > 0)) {
            if (inputAt_ == inputEnd_ && !refill()) return false;
            const std::size_t n = std::min(count - *got, inputEnd_ - inputAt_);
            std::memcpy(to + *got, input_.data() + inputAt_, n);
            inputAt_ += n;
            *got += n;
        }
        return true;
    }

    bool inflate(char* to, std::size_t count, std::size_t* got) {
        z_.next_out = reinterpret_cast<Bytef*>(to);
        z_.avail_out = static_cast<uInt>(count);
        while (z_.avail_out > 0 && !streamEnded_) {
            if (inputAt_ == inputEnd_) {
                if (left_ == 0) return fail("its packed bytes end before their end mark");
                if (!refill()) return false;
            }
            // Set anew on each pass, because refill puts new bytes at the start of the block and
            // inputAt_ alone remembers the position between calls.
            z_.next_in = reinterpret_cast<Bytef*>(input_.data() + inputAt_);
            z_.avail_in = static_cast<uInt>(inputEnd_ - inputAt_);
            // The :: is needed: inside the class, plain inflate names this method.
            const int status = ::inflate(&z_, Z_NO_FLUSH);
            // What zlib left over gives the new position: with inputEnd_ at 100 and 30 bytes left,
            // inputAt_ becomes 70.
            inputAt_ = inputEnd_ - z_.avail_in;
            if (status == Z_STREAM_END)
                streamEnded_ = true;
            else if (status != Z_OK)
                return fail(std::string("it is no deflated data (") + (z_.msg ? z_.msg : "zlib error") + ")");
        }
        *got = count - z_.avail_out;
        return true;
    }

    os::Handle file_;
    // A copy, so the stream does not depend on the archive's member list.
    const Member member_;
    std::uint64_t next_;  // where the packed bytes not yet read begin
    std::uint64_t left_;  // how many of them there are
    std::vector<char> input_;
    // The bytes from inputAt_ up to inputEnd_ are read but not yet used; both at 0 make the first
    // read call refill.
    std::size_t inputAt_ = 0, inputEnd_ = 0;
    z_stream z_{};
    bool inflating_ = false;
    // Zlib has seen the end mark of the deflated data. ended_ below comes later, when finish has
    // run.
    bool streamEnded_ = false;
    bool ended_ = false;
    uLong crc_ = crc32(0, Z_NULL, 0);
    std::uint64_t produced_ = 0;
};

// A plain file read from front to back. It keeps its own offset for readAt, and unlike
// MemberStream it has no stated length or CRC to check against.
class FileStream : public Stream {
public:
    explicit FileStream(os::Handle file, std::string name) : file_(file), name_(std::move(name)) {}
    std::uint64_t size() const override { return static_cast<std::uint64_t>(os::sizeOf(file_.get())); }
    // One readAt for each call, so the end shows as true with *got at 0.
    bool read(char* to, std::size_t count, std::size_t* got) override {
        const os::Got read = os::readAt(file_.get(), to, count, at_);
        *got = read.bytes;
        at_ += static_cast<std::int64_t>(read.bytes);
        if (!read.ok) error_ = "cannot read " + name_ + ": " + std::strerror(errno);
        return read.ok;
    }

private:
    os::File file_;
    std::string name_;
    std::int64_t at_ = 0;
};

// Blocks go from the reading thread to the reader full, and come back empty.
class AheadStream : public Stream {
public:
    // The spare blocks are there before the thread starts. Since blocks are reused, the data held
    // ahead stays within 4 blocks of 1 MiB.
    explicit AheadStream(std::unique_ptr<Stream> inner) : inner_(std::move(inner)) {
        for (int i = 0; i < kBlocks; ++i) spare_.emplace_back(kBlockBytes);
        reader_ = std::thread([this] { readAll(); });
    }
    std::uint64_t size() const override { return inner_->size(); }
    // The thread looks at stopping_ when it wants a spare block, so a read of the inner stream
    // under way is finished first. The join must come before the members it uses are destroyed.
    ~AheadStream() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        reader_.join();
    }

    // Fills the whole of `count` unless the stream ends or fails, waiting for the thread when no
    // full block is ready. After a failure *got still counts the bytes copied before it.
    bool read(char* to, std::size_t count, std::size_t* got) override {
        *got = 0;
        while (*got < count) {
            if (at_ == current_.size()) {
                // A block just used up goes back to the thread. At the start and after giveBack,
                // current_ has no capacity and there is nothing to return.
                if (!current_.empty() || current_.capacity() > 0) giveBack();
                std::unique_lock lock(mutex_);
                // Full blocks are taken before ended_ counts, so all that was queued ahead of the
                // end or an error is still delivered.
                changed_.wait(lock, [&] { return !full_.empty() || ended_; });
                if (full_.empty()) {
                    if (!failed_) return true;
                    // The thread sets failed_ and ended_ together under the lock and then returns,
                    // so it no longer touches inner_ when its error is read here.
                    error_ = inner_->error();
                    return false;
                }
                current_ = std::move(full_.front());
                full_.pop_front();
                changed_.notify_all();
                at_ = 0;
                if (current_.empty()) return true;  // the end
            }
            const std::size_t n = std::min(count - *got, current_.size() - at_);
            std::memcpy(to + *got, current_.data() + at_, n);
            at_ += n;
            *got += n;
        }
        return true;
    }

    // Public because readAhead measures its threshold in blocks.
    static constexpr std::size_t kBlockBytes = 1 << 20;

private:
    static constexpr int kBlocks = 4;

    void giveBack() {
        // The last block was cut to the bytes it held, and readAll takes a block's size as the
        // room to fill. Done before the lock is taken, so the thread is not held up by it.
        current_.resize(kBlockBytes);
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(current_));
        current_ = {};
        at_ = 0;
        changed_.notify_all();
    }

    // The thread's loop: take a spare block, fill it, queue it. The inner stream is read without
    // the lock, so that read can empty full blocks meanwhile.
    void readAll() {
        for (;;) {
            std::vector<char> block;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !spare_.empty() || stopping_; });
                if (stopping_) return;
                block = std::move(spare_.front());
                spare_.pop_front();
            }
            std::size_t filled = 0, got = 0;
            bool fine = true;
            // Short reads are gathered until the block is full or nothing more comes. A stream of
            // 2.5 MiB gives blocks of 1, 1 and 0.5 MiB; a fourth round then reads nothing and
            // marks the end.
            while (filled < block.size() && (fine = inner_->read(block.data() + filled, block.size() - filled, &got)) && got > 0)
                filled += got;
            block.resize(filled);
            std::lock_guard lock(mutex_);
            if (!fine) failed_ = true;
            // On an error the bytes already in this block are dropped; the blocks queued earlier
            // remain.
            if (!fine || filled == 0) {
                ended_ = true;
                changed_.notify_all();
                return;
            }
            full_.push_back(std::move(block));
            changed_.notify_all();
        }
    }

    std::unique_ptr<Stream> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> spare_, full_;
    // current_ and at_ belong to the thread that calls read and need no lock; the queues and the
    // three flags are shared under mutex_.
    std::vector<char> current_;
    std::size_t at_ = 0;
    bool ended_ = false, failed_ = false, stopping_ = false;
    std::thread reader_;
};

// A licence file or archive, opened as the folder's own files are: without waiting for anything
// and only when it is (or a link leads to) a plain file, so that a FIFO cannot hang the reader
// and a device cannot feed it without end. kNoFile with *why naming the file otherwise.
os::Handle openPlainFile(const std::string& path, std::string* why) {
    const os::Handle file = os::openRegular(path.c_str(), os::Read | os::NoTerminal);
    if (file != os::kNoFile) return file;
    if (errno == EINVAL)
        *why = path + " is " + os::kindOf(path.c_str()) + ", not a plain file";
    else
        *why = "cannot read " + path + ": " + std::strerror(errno);
    return os::kNoFile;
}

// Compares without regard to case for A to Z alone, whatever the locale. The sizes are compared
// first, since std::equal reads as many characters of b as a has.
bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

bool Archive::open(const std::string& path, std::string* why) {
    file_ = std::make_unique<os::File>(openPlainFile(path, why));
    if (!*file_) return false;
    size_ = os::sizeOf(file_->get());
    const std::string notZip = path + " is no zip archive";
    if (size_ < static_cast<std::int64_t>(kEndSize)) {
        *why = notZip + " (it is too short for one)";
        return false;
    }
    // The end record: its signature, and a comment that reaches exactly to the file's end.
    const std::size_t tail = static_cast<std::size_t>(std::min<std::int64_t>(size_, kEndSize + kLongestComment));
    std::vector<unsigned char> bytes;
    if (!readExactly(file_->get(), bytes, tail, size_ - static_cast<std::int64_t>(tail))) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Starts one past the last place where an end record fits, because the loop condition steps
    // back before the test: with a tail of 1000 bytes it begins at 979 and first tries 978. The
    // comment must reach the end of the tail exactly, so signature bytes that merely occur inside
    // a comment are normally passed over.
    std::size_t end = tail - kEndSize + 1;
    for (; end-- > 0;)
        if (u32(&bytes[end]) == kEndSignature && end + kEndSize + u16(&bytes[end + 20]) == tail) break;
    // When position 0 has failed too, the last step back wraps `end` round to the largest size_t.
    if (end == static_cast<std::size_t>(-1)) {
        *why = notZip + " (it has no end of central directory record)";
        return false;
    }
    const unsigned char* record = &bytes[end];
    // From a place in the tail to one in the file: with 100000 bytes, a tail of 65557 and `end` at
    // 65535, the record is at 99978.
    const std::uint64_t endAt = static_cast<std::uint64_t>(size_) - tail + end;
    const std::uint16_t entries = u16(record + 10);
    const std::uint32_t length = u32(record + 12), at = u32(record + 16);
    // Zip64 fills fields that are too small with ones and puts a locator right before the end
    // record. The test of `end` keeps the index from going below 0.
    const bool zip64 = entries == 0xFFFF || length == 0xFFFFFFFF || at == 0xFFFFFFFF ||
                       (end >= kZip64LocatorSize && u32(&bytes[end - kZip64LocatorSize]) == kZip64LocatorSignature);
    if (zip64) {
        *why = path + " is a zip64 archive, which dbxtool does not read; unpack it and give the folder instead";
        return false;
    }
    // This disk's number, the disk where the directory starts, and the entries on this disk, which
    // must equal the total.
    if (u16(record + 4) != 0 || u16(record + 6) != 0 || u16(record + 8) != entries) {
        *why = path + " is one part of an archive over several disks, which dbxtool does not read";
        return false;
    }
    // Added in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass.
    if (std::uint64_t{at} + length > endAt) {
        *why = notZip + " (its central directory lies outside the file)";
        return false;
    }
    // On failure the comma expression puts the path before the reason and yields false.
    return readCentralDirectory(at, length, entries, why) || (*why = path + ": " + *why, false);
}

bool Archive::readCentralDirectory(std::uint64_t at, std::uint64_t length, std::uint64_t entries, std::string* why) {
    // Tested before the buffer is allocated, as the length comes from the file.
    if (length > kLargestCentralDirectory) {
        *why = "its central directory is larger than any list of members";
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!readExactly(file_->get(), bytes, static_cast<std::size_t>(length), static_cast<std::int64_t>(at))) {
        *why = std::string("cannot read its central directory: ") + std::strerror(errno);
        return false;
    }
    // The directory's start is also the limit of the members' part; openMember holds headers and
    // data to it.
    centralDirectory_ = at;
    std::size_t next = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        // The fixed part must fit before its fields are read, and the variable parts are tested
        // again below once their lengths are known. An entry with a 6-byte name and nothing else
        // takes 52 bytes.
        if (next + kCentralSize > bytes.size() || u32(&bytes[next]) != kCentralSignature) {
            *why = "its central directory is damaged (member " + std::to_string(i + 1) + ")";
            return false;
        }
        const unsigned char* e = &bytes[next];
        const std::size_t nameLength = u16(e + 28), extraLength = u16(e + 30), commentLength = u16(e + 32);
        if (next + kCentralSize + nameLength + extraLength + commentLength > bytes.size()) {
            *why = "its central directory is damaged (member " + std::to_string(i + 1) + ")";
            return false;
        }
        Member m;
        m.flags = u16(e + 8);
        m.method = u16(e + 10);
        m.crc = u32(e + 16);
        m.packedSize = u32(e + 20);
        m.size = u32(e + 24);
        m.localHeader = u32(e + 42);
        m.name.assign(reinterpret_cast<const char*>(e + kCentralSize), nameLength);
        members_.push_back(std::move(m));
        next += kCentralSize + nameLength + extraLength + commentLength;
    }
    return true;
}

// The first match in directory order wins. The pointer leads into members_, so it holds as long as
// that list is unchanged.
const Member* Archive::find(std::string_view name) const {
    for (const Member& m : members_) {
        // A member in a folder of the archive counts by its own name.
        const std::size_t slash = m.name.find_last_of('/');
        // "weekly/HD.dat" is found as "hd.dat"; a view is cut from the name, so nothing is copied.
        if (sameLetters(slash == std::string::npos ? m.name : std::string_view(m.name).substr(slash + 1), name)) return &m;
    }
    return nullptr;
}

// The stream reads through the archive's own file handle, so the archive must outlive it.
std::unique_ptr<Stream> Archive::openMember(const Member& member, std::string* why) const {
    const std::string damaged = member.name + " in the archive is damaged: ";
    if (member.flags & kEncrypted) {
        *why = member.name + " in the archive is encrypted";
        return nullptr;
    }
    if (member.method != kStored && member.method != kDeflated) {
        *why = member.name + " in the archive is packed by method " + std::to_string(member.method) +
               "; dbxtool reads stored and deflated members";
        return nullptr;
    }
    std::vector<unsigned char> header;
    if (member.localHeader + kLocalSize > centralDirectory_ ||
        !readExactly(file_->get(), header, kLocalSize, static_cast<std::int64_t>(member.localHeader)) ||
        u32(header.data()) != kLocalSignature) {
        *why = damaged + "no local header where the central directory says";
        return nullptr;
    }
    // The lengths come from the local header, whose extra field may differ from the one in the
    // central directory. A header at 0 with a 6-byte name and no extra field puts the data at 36.
    const std::uint64_t dataAt = member.localHeader + kLocalSize + u16(&header[26]) + u16(&header[28]);
    if (dataAt + member.packedSize > centralDirectory_) {
        *why = damaged + "its bytes reach past the members' part of the archive";
        return nullptr;
    }
    auto stream = std::make_unique<MemberStream>(file_->get(), member, dataAt);
    if (!stream->start()) {
        *why = stream->error();
        return nullptr;
    }
    return stream;
}

std::unique_ptr<Stream> readAhead(std::unique_ptr<Stream> stream) {
    // size is the unpacked length, so a well-packed member still gets a thread; below 4 MiB the
    // stream comes back as it was.
    if (stream->size() < 4 * AheadStream::kBlockBytes) return stream;  // a thread would cost more than it saves
    return std::make_unique<AheadStream>(std::move(stream));
}

std::unique_ptr<Stream> fileStream(const std::string& path, std::string* why) {
    const os::Handle file = openPlainFile(path, why);
    if (file == os::kNoFile) return nullptr;
    return std::make_unique<FileStream>(file, path);
}

}  // namespace dbxtool::zip
