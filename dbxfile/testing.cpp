// The seams of testing.h, over the file work's own parts.
#include "dbxfile/testing.h"

#include "dbxfile/os.h"
#include "dbxfile/remembered.h"

namespace dbxfile {

bool callsignIndexHolds() {
    const RememberedDirectory* directory = rememberedDirectory();
    if (!directory) return false;
    os::File fd(os::openRegular(directory->path().c_str(), os::Read));
    return fd && directory->current(fd.get());
}

}  // namespace dbxfile
