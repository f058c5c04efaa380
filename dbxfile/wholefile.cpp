/*
 * Follows a target name through its links, writes to an exclusive temporary file beside the result
 * and then puts that file in place in one step. begin() must succeed before anything is written to
 * fd(). Both commits go through publish(), which falls back on discard() when a step fails, as the
 * destructor does for a file never committed. The slot signalTemp is shared by all instances, so
 * only the file registered last is removed when a signal ends the process.
 */
#include "dbxfile/wholefile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "dbxfile/paths.h"
#include "dbxfile/os.h"

namespace dbxfile {

namespace {

constexpr int kMaxLinks = 40;
// Room for the dot and ".XXXXXX" within the longest name a folder takes.
constexpr std::size_t kLongestName = 255;  // what common file systems take
// A name of 250 characters is cut to 247, and the 8 added bring it to 255. isTemporaryOf() has to
// cut at the same place, or leftovers of long names would not be recognised.
constexpr std::size_t kMaxStem = kLongestName - 8;

// Holds the address of a path, not a copy, and forgetOnSignal() compares addresses, not text: the
// string must neither move nor change while it is registered.
std::atomic<const char*> signalTemp{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads it");

// Clears the slot only while it holds `path`, so that a later file's registration stays.
void forgetOnSignal(const char* path) { signalTemp.compare_exchange_strong(path, nullptr); }

}  // namespace

std::vector<std::string> linkChain(const std::string& path) {
    std::vector<std::string> chain{path};
    for (int links = 0; links <= kMaxLinks; ++links) {
        const std::string& at = chain.back();
        if (os::lookAt(at.c_str()).entry != os::Entry::Link) return chain;
        std::string to;
        if (!os::readLink(at.c_str(), &to)) return {};
        // A link "a/x" that holds "y" leads to "a/y". The new name is built in full before
        // push_back may move the strings `at` refers to.
        chain.push_back(std::filesystem::path(to).is_absolute() ? to : folderPart(at) + to);
    }
    errno = ELOOP;
    return {};
}

std::string finalTarget(const std::string& path) {
    const std::vector<std::string> chain = linkChain(path);
    return chain.empty() ? std::string() : chain.back();
}

WholeFile::~WholeFile() { discard(); }

bool WholeFile::begin(const std::string& target, const char* ownTemp) {
    discard();
    final_ = finalTarget(target);
    if (final_.empty()) return false;
    if (!final_.empty() && std::strchr(kSeparators, final_.back())) {
        errno = EISDIR;  // the name of a folder, whether there is one or not
        return false;
    }
    unsigned permissions = 0;
    if (const os::Name name = os::lookAt(final_.c_str()); name.entry != os::Entry::Missing) {
        if (name.entry != os::Entry::File) {
            errno = name.entry == os::Entry::Folder ? EISDIR : EINVAL;
            return false;
        }
        permissions = name.permissions;
    } else if (errno == ENOENT) {
        permissions = os::newFilePermissions();
    } else {
        return false;
    }
    {
        // Made and noted for the cleanup at one moment: an end requested between the two would
        // leave the file behind.
        const os::EndRequestsHeld held;
        // final_ equals target only when no link was followed; with no folder part either, the
        // fixed name lands in the current folder, beside the target.
        if (ownTemp && final_ == target && folderPart(target).empty()) {
            temp_ = ownTemp;
            fd_ = os::open(ownTemp, os::Write | os::Create | os::Exclusive | os::NoFollow);
        } else {
            const std::string name = final_.substr(folderPart(final_).size());
            temp_ = folderPart(final_) + "." + name.substr(0, kMaxStem) + ".XXXXXX";
            fd_ = os::makeTemporary(&temp_);
        }
        if (fd_ == os::kNoFile) {
            temp_.clear();
            return false;
        }
        removeOnSignal(temp_.c_str());
    }
    if (!os::setPermissions(fd_, permissions)) {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    return true;
}

bool WholeFile::commit() { return publish(true); }

bool isTemporaryOf(std::string_view entry, std::string_view file) {
    const std::string_view stem = file.substr(0, kMaxStem);
    // For "quintara.dbx", 12 characters, a match has 20: dots at 0 and 13, the name between them.
    // The length is compared first, which keeps the later indexes in range.
    return entry.size() == stem.size() + 8 && entry.front() == '.' && entry.substr(1, stem.size()) == stem &&
           entry[stem.size() + 1] == '.';
}

void removeLeftTemporaries(const std::string& file) {
    const std::string folder = folderPart(file);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        const std::string name = entry.path().filename().string();
        if (isTemporaryOf(name, std::string_view(file).substr(folder.size())) && entry.is_regular_file(error))
            std::filesystem::remove(entry.path(), error);
    }
}

bool WholeFile::commitIfAbsent() { return publish(false); }

bool WholeFile::publish(bool replace) {
    if (fd_ == os::kNoFile) {
        errno = EBADF;
        return false;
    }
    // The contents reach the disk before the rename, so that the new name never leads to data
    // still unwritten. The first error is kept aside, since later steps may set errno again.
    bool done = os::flushToDisk(fd_);
    int error = errno;
    if (!os::close(std::exchange(fd_, os::kNoFile)) && done) {
        done = false;
        error = errno;
    }
    const auto place = replace ? os::replace : os::placeIfAbsent;
    if (done && !place(temp_.c_str(), final_.c_str())) {
        done = false;
        error = errno;
    }
    if (!done) {
        discard();
        errno = error;
        return false;
    }
    // Has to come before temp_ is cleared, because the slot points into that string.
    forgetOnSignal(temp_.c_str());
    temp_.clear();
    os::flushFolder(folderPart(final_));
    return true;
}

void WholeFile::discard() {
    if (fd_ != os::kNoFile) os::close(std::exchange(fd_, os::kNoFile));
    if (temp_.empty()) return;
    // The file goes before its registration does: a signal between the two finds nothing left to
    // remove, while the other order could leave the file behind.
    os::remove(temp_.c_str());
    forgetOnSignal(temp_.c_str());
    temp_.clear();
}

void removeOnSignal(const char* path) { signalTemp.store(path); }

void installSignalCleanup() {
    os::onEndRequest([] {
        if (const char* path = signalTemp.load()) os::remove(path);
    });
}

}  // namespace dbxfile
