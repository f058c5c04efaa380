// wholefile.h: a file written whole under a private name beside its target and renamed over it,
// so that nobody ever sees half of it, and what a write through a name really reaches.
//
// The name may be a symbolic link, or a chain of them: the write goes to the file at its end
// and the links stay links. The temporary file is made exclusively under a name nobody can
// guess, in the target's own folder, so that the rename stays on one file system and no link
// planted there can redirect it. Only plain files are replaced: a folder, a FIFO, a device or a
// socket is refused, since a rename would put a plain file in its place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbxfile/os.h"

namespace dbxfile {

// Resolves a path through symbolic links to the file that a write through it would reach: each
// relative link is read against the folder of the link, a dangling one ends at the name it
// points to. "" (errno ELOOP) after 40 links, as the kernel gives up too; "" when a link cannot
// be read.
std::string finalTarget(const std::string& path);
// Every name a write through `path` passes on the way: `path` itself, then what each link leads
// to, the last the final target; empty, as above, when that cannot be told.
std::vector<std::string> linkChain(const std::string& path);

// A file written whole beside its final target. Abandoned without a commit, its temporary file
// is removed and the target stays as it was.
class WholeFile {
public:
    WholeFile() = default;
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Follows `target`'s links and makes the temporary file beside the file at their end, with
    // that file's permission bits (a new one gets 0666 less the umask). False, errno set, when
    // the file cannot be made: EISDIR for a folder, EINVAL for a FIFO, device or socket.
    // `ownTemp`, when given, is the temporary file's name where `target` is a name of the current
    // folder and no link (the deletion's "temp.dbx"): made exclusively, never through a link.
    bool begin(const std::string& target, const char* ownTemp = nullptr);
    os::Handle fd() const { return fd_; }
    // Flushes the file to disk, renames it over the final target and flushes the folder, so that
    // the new name lasts through a power cut. False, errno set and the temporary file removed,
    // when any of it fails; the target is then as it was.
    bool commit();
    // The same, but never replaces: EEXIST when the final target exists by then.
    bool commitIfAbsent();
    const std::string& finalPath() const { return final_; }

private:
    bool publish(bool replace);
    void discard();
    std::string final_;
    std::string temp_;
    os::Handle fd_ = os::kNoFile;
};

// Whether `entry` is a name that a WholeFile of `file`, both names in one folder, gives its
// temporary file: a dot, the name, a dot and six characters.
bool isTemporaryOf(std::string_view entry, std::string_view file);
// Removes what a WholeFile of `file` left beside it when its process died before the rename:
// plain files named as its temporary files are. `file` is a path to a file that is no link. The
// caller holds the lock of that file's folder exclusively, so that no live one is among them.
void removeLeftTemporaries(const std::string& file);

// The temporary file that a signal should remove, in one slot; nullptr clears it. The path must
// stay as it is until it is cleared: the handler reads it while the program may be anywhere.
void removeOnSignal(const char* path);
// Makes SIGINT, SIGTERM and SIGHUP remove that file, then end the process as they would have.
// A signal ignored when the process started (nohup) stays ignored.
void installSignalCleanup();

}  // namespace dbxfile
