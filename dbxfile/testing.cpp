// The seams of testing.h, over the file work's own parts.
#include "dbxfile/testing.h"

#include "dbxfile/journal.h"
#include "dbxfile/os.h"
#include "dbxfile/remembered.h"

namespace dbxfile {

bool callsignIndexHolds() {
    const RememberedDirectory* directory = rememberedDirectory();
    if (!directory) return false;
    os::File fd(os::openRegular(directory->path().c_str(), os::Read));
    return fd && directory->current(fd.get());
}

PlantedJournal::PlantedJournal(os::Handle directory) : journal_(std::make_unique<Journal>()) {
    journal_->begin(directory);
}

PlantedJournal::~PlantedJournal() = default;

void PlantedJournal::keep(std::int64_t at, const char* old, const char* fresh, std::size_t count) {
    journal_->keep(at, old, fresh, count);
}

void PlantedJournal::keepAppended(std::int64_t at, const char* fresh, std::size_t count) {
    journal_->keepAppended(at, fresh, count);
}

Status PlantedJournal::sync() { return journal_->sync(); }

void PlantedJournal::end() { journal_->end(); }

}  // namespace dbxfile
