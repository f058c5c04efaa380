// zip.h: the members of a zip archive read as streams, without unpacking them to disk.
//
// The archive comes from outside: every length and offset in it is checked against the file
// before it is used, and each member's CRC-32 and length are checked at its end. Members are
// stored or deflated; zip64 archives, encrypted members and archives over several disks are
// refused with a message that says so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbxfile/os.h"

namespace dbxtool::zip {

struct Member {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeader = 0;  // where its local header begins
};

// Bytes handed out in order, to their end.
class Stream {
public:
    virtual ~Stream() = default;
    // Up to `count` bytes into `to`: *got is 0 at the end. False after a read error or damaged
    // data, error() then saying why.
    virtual bool read(char* to, std::size_t count, std::size_t* got) = 0;
    // How many bytes there are to read, as far as is known before: for the memory to read them in.
    virtual std::uint64_t size() const = 0;
    const std::string& error() const { return error_; }

protected:
    std::string error_;
};

class Archive {
public:
    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    // Opens the file and reads its central directory; false with *why when it is no plain file
    // (a FIFO, a device, a directory: nothing that could block or never end) or no zip archive
    // this reader can read.
    bool open(const std::string& path, std::string* why);
    // The member of this name, its letters in either case; nullptr when there is none.
    const Member* find(std::string_view name) const;
    const std::vector<Member>& members() const { return members_; }
    // The member's bytes, unpacked as they are read; nullptr with *why when it cannot be read.
    std::unique_ptr<Stream> openMember(const Member& member, std::string* why) const;

private:
    bool readCentralDirectory(std::uint64_t at, std::uint64_t length, std::uint64_t entries, std::string* why);
    std::unique_ptr<dbxfile::os::File> file_;
    std::int64_t size_ = 0;
    std::uint64_t centralDirectory_ = 0;  // members' data lies before it
    std::vector<Member> members_;
};

// A plain file's bytes as a stream; nullptr with *why for anything else, as for the archive.
std::unique_ptr<Stream> fileStream(const std::string& path, std::string* why);

// The same bytes, read (and unpacked) on a thread of its own a few blocks ahead of the reader,
// so that unpacking and the work on what was unpacked go on at the same time; a stream of a few
// blocks is handed back as it is.
std::unique_ptr<Stream> readAhead(std::unique_ptr<Stream> stream);

}  // namespace dbxtool::zip
