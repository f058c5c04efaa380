// remembered.h: the directory's callsign index, bound to the file it was read from; only the
// file work includes it.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "dbxfile/callindex.h"
#include "dbxfile/os.h"

namespace dbxfile {

// Where each callsign first lies in one directory file, with the file's stamp as it was when it
// was read. The index holds while the stamp does: a write in place never moves a callsign, so only
// an append (which this process notes itself) or another file under the name (a deletion, or
// another program's work) make it wrong, and each changes the stamp.
class RememberedDirectory {
public:
    explicit RememberedDirectory(std::string path) : path_(std::move(path)) {}
    ~RememberedDirectory();
    RememberedDirectory(const RememberedDirectory&) = delete;
    RememberedDirectory& operator=(const RememberedDirectory&) = delete;
    const std::string& path() const { return path_; }

    // Whether the index holds for the open file.
    bool current(os::Handle fd) const;
    // A walk over the whole file begins: its stamp is taken first, and the records it notes
    // make the index anew.
    void begin(os::Handle fd);
    void note(const char* records, std::size_t count, std::int32_t at) { index_.note(records, count, at); }
    // The walk ended: `whole` bytes of whole records were noted, all there were when `complete`.
    void finish(bool complete, std::int64_t whole);
    void forget() { stamp_.reset(); }
    // The index is settled as soon as the walk that noted it ends, so that no lookup waits for it.
    std::optional<std::int32_t> firstOf(std::string_view call);

    // This process takes the folder to change it, and gives it back: what it appended is noted
    // then; anything else makes the index wait for the next whole walk.
    void changeTaken();
    void changeGivingBack();

private:
    bool noteTail();
    void settleAside();
    CallsignIndex& settled();

    std::string path_;
    CallsignIndex index_;
    std::optional<os::Stamp> stamp_;    // the file the index holds for; none while it holds for none
    std::optional<os::Stamp> walking_;  // the stamp of the file a walk is noting
    std::int64_t whole_ = 0;            // where the whole records noted end
    bool heldBeforeChange_ = false;
    std::future<void> settling_;  // the buckets being made, while valid
};

// The directory that this process remembers under `path`, when it remembers one.
RememberedDirectory* rememberedAt(const char* path);
// The directory that this process remembers, whichever it is; nullptr when none.
const RememberedDirectory* rememberedDirectory();

}  // namespace dbxfile
