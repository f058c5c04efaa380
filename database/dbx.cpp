// The directory's operations as the program's windows use them: the file work of dbxfile.h,
// the variables of dbx.h, and the message boxes that report what went wrong.
#include "database/dbx.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dbxfile/dbxfile.h"
#include "resources/resource.h"

using dbxfile::Status;

dbx_elem calldbx;
char suchtext[12];
LONG recseek;
int16_t ende;
char bildname[13];

HWND hWndBild;
HWND hWndList;
HWND hWndEintrag;

namespace {

const char kDatabaseMissing[] = "Database not found !";
const char kNotWritten[] = "Database could not be written !";

char* currentRecord() { return reinterpret_cast<char*>(&calldbx); }

std::string_view searchText() { return std::string_view(suchtext, strnlen(suchtext, sizeof suchtext)); }

// The directory's messages have no owner window.
int showMessage(const char* text, const char* caption, UINT type) { return ZeigeMeldung(NULL, text, caption, type); }

void showError(const char* text) { showMessage(text, "-- ERROR --", MB_OK | MB_ICONEXCLAMATION); }

void showInfo(const char* text) { showMessage(text, "-- INFO --", MB_OK | MB_ICONINFORMATION); }

// The notices of an operation that did its work and has no message of its own: a journal
// refused, a directory read only up to its largest size. Nothing failed, so they inform.
void showNotices(void) {
    if (dbxfile::noticesPending()) showInfo("");
}

// A lookup or listing refused: the notice says why, and no file is missing.
void showReadFailure(Status status) {
    if (status != Status::Refused) showError(kDatabaseMissing);
    else if (dbxfile::noticesPending()) showError("");
}

// A cursor moved on by `records`, never past the largest offset a LONG holds.
LONG advanced(LONG at, int records) {
    const int64_t moved = int64_t{at} + int64_t{records} * int64_t{dbxfile::kRecordSize};
    return static_cast<LONG>(std::min<int64_t>(moved, dbxfile::kLargestLength));
}

// The scan's cursor when it found nothing: one record past the last whole one, or the largest
// offset a LONG holds.
LONG pastTheEnd(LONG length) { return advanced(length - length % static_cast<LONG>(dbxfile::kRecordSize), 1); }

void addListLine(const char* zeile) { SendMessage(hWndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(zeile)); }

// The text of a field of the current record, never read past the record's end.
void fieldText(int field, char* out, size_t size) {
    std::string_view text = dbxfile::textAt(currentRecord(), dbxfile::kFields[field].offset);
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The deletion in progress, which readRecord and deleteEintrag step through.
dbxfile::Rewrite* deletion;
bool deletionFailed;

}  // namespace

// What the file work has to tell beside the operation's own message (why a file was refused,
// why nothing was written, what was left out) goes below that message, in the same box.
int ZeigeMeldung(HWND owner, const char* text, const char* caption, UINT type) {
    std::string shown = text;
    for (const std::string& notice : dbxfile::takeNotices()) shown += (shown.empty() ? "" : "\n\n") + notice;
    return MessageBox(owner, shown.c_str(), caption, type);
}

void ClearRecord(void) {
    for (const auto& f : dbxfile::kFields) {
        std::memset(currentRecord() + f.offset, ' ', f.capacity - 1);
        currentRecord()[f.offset + f.capacity - 1] = '\0';
    }
}

// The scan for the first whole record with suchtext as its callsign, with recseek as its
// cursor: behind the hit, or past the end. The hit goes into calldbx. Returns 0 without a
// database, 1 without a hit, 2 with one; *status tells why there was none.
static int scanForSuchtext(Status* status) {
    char output_rec[dbxfile::kRecordSize];
    const dbxfile::Found hit = dbxfile::findFirst(dbxfile::kDatabase, searchText(), output_rec);
    *status = hit.status;
    if (hit.status != Status::Done) return 0;
    recseek = hit.found ? advanced(hit.offset, 1) : pastTheEnd(hit.length);
    if (!hit.found) return 1;
    std::memcpy(currentRecord(), output_rec, dbxfile::kRecordSize);
    return 2;
}

int readDbx(void) {
    Status status;
    int result = scanForSuchtext(&status);
    if (result == 0) {
        showReadFailure(status);
    } else if (result == 1) {
        showInfo("Entry not found !");
    } else {
        findeBild();
        showNotices();
    }
    return result;
}

void findeBild(void) {
    char b_name[13] = {};
    std::string_view call = dbxfile::callsignOf(currentRecord());
    std::memcpy(b_name, call.data(), std::min<size_t>(call.size(), 8));
    std::strcat(b_name, ".*");
    struct ffblk found;
    if (findfirst(b_name, &found, 0) == 0) {
        std::memcpy(bildname, found.ff_name, sizeof bildname);
        bildname[sizeof bildname - 1] = '\0';
        ShowWindow(hWndBild, SW_SHOW);
    } else {
        ShowWindow(hWndBild, SW_HIDE);
    }
}

int sucheEintrag(void) {
    Status status;
    int result = scanForSuchtext(&status);
    if (status == Status::Refused) showReadFailure(status);
    else showNotices();  // silent otherwise: a miss only leaves the form empty
    if (result != 2) return 0;
    for (int field = 0; field < dbxfile::kFieldCount; ++field) {
        char text[dbxfile::kRecordSize + 1];
        fieldText(field, text, sizeof text);
        SetDlgItemText(hWndEintrag, IDC_CALL + field, text);
    }
    return 1;
}

// The listing reads every record anyway: it also makes the index that card lookups use from
// then on.
void leseList(void) {
    dbxfile::keepCallsignIndex(dbxfile::kDatabase);
    const dbxfile::Walk walk = dbxfile::eachListLineSorted(dbxfile::kDatabase, addListLine);
    if (walk.status != Status::Done) {
        showReadFailure(walk.status);
        return;
    }
    showNotices();
    LONG whole = walk.length - walk.fragmentLength;
    recseek = advanced(whole, walk.fragmentLength > 0 ? 1 : 0);
}

int writeDbx(void) {
    if (dbxfile::appendRecord(dbxfile::kDatabase, currentRecord()).status != Status::Done) {
        showError(kNotWritten);
        return 0;
    }
    showNotices();
    return 1;
}

int editDbx(void) {
    std::string_view call = dbxfile::callsignOf(currentRecord());
    std::memset(suchtext, 0, sizeof suchtext);
    std::memcpy(suchtext, call.data(), std::min(call.size(), sizeof suchtext - 1));
    const dbxfile::Placement where = dbxfile::replaceOrAppend(dbxfile::kDatabase, currentRecord());
    if (where.scannedLength) recseek = where.replaced ? advanced(where.offset, 1) : pastTheEnd(*where.scannedLength);
    if (where.status != Status::Done) {
        showError(kNotWritten);
        return 0;
    }
    showNotices();
    return 1;
}

// Deletion step: the next whole record of the old directory into calldbx; ende past the last.
static int readRecord(void) {
    char old_rec[dbxfile::kRecordSize];
    recseek = advanced(recseek, 1);
    if (!deletion || !deletion->next(old_rec)) {
        ende = 1;
        return 0;
    }
    std::memcpy(currentRecord(), old_rec, dbxfile::kRecordSize);
    return 1;
}

// Deletion step: read one record, and keep it unless it is suchtext's.
static int deleteEintrag(void) {
    readRecord();
    if (ende || dbxfile::callsignOf(currentRecord()) == searchText()) return 0;
    if (deletion->keep(currentRecord()) != Status::Done) deletionFailed = true;
    return 1;
}

// Runs the deletion's steps over the old directory; false when the new one could not be made.
// The lock goes with the rewrite, before any message is shown.
static bool rewriteWithout(bool* hadDatabase) {
    dbxfile::Rewrite rewrite;
    Status status = rewrite.begin();
    *hadDatabase = status != Status::NoFile;
    if (!*hadDatabase) return true;  // no directory: nothing changes
    if (status != Status::Done) return false;
    deletion = &rewrite;
    deletionFailed = false;
    ende = 0;
    recseek = 0;
    while (!ende) deleteEintrag();
    deletion = nullptr;
    return !deletionFailed && rewrite.commit() == Status::Done;
}

int deleteDbx(void) {
    bool hadDatabase = false;
    if (!rewriteWithout(&hadDatabase)) {
        showError(kNotWritten);
        return 0;
    }
    showNotices();
    return hadDatabase ? 1 : 0;
}

// The merge leaves its last appended station as the current record, as the classic one-by-one
// merge did; a merge that failed is undone, and the card keeps the station it showed.
int updateDbx(void) {
    char lastAppended[dbxfile::kRecordSize];
    dbxfile::Merge merge = dbxfile::mergeUpdate(dbxfile::kUpdate, dbxfile::kDatabase, lastAppended);
    if (merge.status == Status::Done && merge.appended > 0)
        std::memcpy(currentRecord(), lastAppended, dbxfile::kRecordSize);
    if (merge.updateMissing) {
        showError("Update-File not found");
        return 0;
    }
    if (merge.databaseMissing) {
        showError(kDatabaseMissing);
        return 0;
    }
    if (merge.status != Status::Done) {
        showError(kNotWritten);
        return 0;
    }
    return 1;  // what the merge has to tell waits for the report of its success
}
