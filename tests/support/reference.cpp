#include "support/reference.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace reference {

namespace {

constexpr const char* kDatabase = "quintara.dbx";
constexpr const char* kUpdate = "quintara.upd";
constexpr const char* kTemp = "temp.dbx";

long lengthOf(FILE* f) {
    std::fseek(f, 0, SEEK_END);
    return std::ftell(f);
}

// Reads up to one record at `offset`; a short read fills only its bytes and leaves the rest of
// `buffer` as it was.
void readAt(FILE* f, long offset, char* buffer) {
    std::fseek(f, offset, SEEK_SET);
    std::size_t got = std::fread(buffer, 1, kRecord, f);
    (void)got;
}

bool writeAt(FILE* f, long offset, const char* record) {
    std::fseek(f, offset, SEEK_SET);
    return std::fwrite(record, 1, kRecord, f) == static_cast<std::size_t>(kRecord);
}

std::string_view suchtextOf(const State& s) { return {s.suchtext, strnlen(s.suchtext, sizeof s.suchtext)}; }

// The classic scan: reads the record at the cursor, steps past it, and stops without a hit as
// soon as the cursor lies beyond the length taken at the start, so that a fragment at the end
// never matches. On a hit the record is in `buffer` and the cursor just behind it.
bool scan(FILE* f, long datEnde, std::string_view key, char* buffer, std::int32_t* cursor) {
    for (;;) {
        readAt(f, *cursor, buffer);
        bool matched = callsignOf(buffer) == key;
        *cursor += kRecord;
        if (*cursor > datEnde) return false;
        if (matched) return true;
    }
}

}  // namespace

std::string_view textAt(const char* record, long offset) {
    return {record + offset, strnlen(record + offset, static_cast<std::size_t>(kRecord - offset))};
}

int findFirst(std::string_view key, char* out, std::int32_t* offset) {
    FILE* f = std::fopen(kDatabase, "rb");
    if (!f) return -1;
    char record[kRecord] = {};
    std::int32_t cursor = 0;
    bool found = scan(f, lengthOf(f), key, record, &cursor);
    std::fclose(f);
    if (!found) return 0;
    std::memcpy(out, record, kRecord);
    *offset = cursor - static_cast<std::int32_t>(kRecord);
    return 1;
}

int readDbx(State& s) {
    FILE* f = std::fopen(kDatabase, "rb");
    if (!f) return 0;
    char record[kRecord] = {};
    s.recseek = 0;
    bool found = scan(f, lengthOf(f), suchtextOf(s), record, &s.recseek);
    std::fclose(f);
    if (!found) return 1;
    std::memcpy(s.calldbx, record, kRecord);
    return 2;
}

std::vector<std::string> leseList() {
    std::vector<std::string> lines;
    FILE* f = std::fopen(kDatabase, "rb");
    if (!f) return lines;
    long datEnde = lengthOf(f);
    char listRec[kRecord] = {};
    for (long recseek = 0; recseek < datEnde; recseek += kRecord) {
        readAt(f, recseek, listRec);
        std::string_view call = callsignOf(listRec);
        std::string_view name = textAt(listRec, kNameOffset);
        char line[kListLine + 1];
        std::snprintf(line, sizeof line, "%-25.*s%-.*s", static_cast<int>(call.size()), call.data(),
                      static_cast<int>(name.size()), name.data());
        lines.push_back(line);
    }
    std::fclose(f);
    return lines;
}

int writeDbx(State& s) {
    FILE* f = std::fopen(kDatabase, "ab");
    if (!f) return 0;
    long length = lengthOf(f);
    bool ok = length % kRecord == 0 || ftruncate(fileno(f), length - length % kRecord) == 0;
    ok = ok && std::fwrite(s.calldbx, 1, kRecord, f) == static_cast<std::size_t>(kRecord);
    return std::fclose(f) == 0 && ok ? 1 : 0;
}

int editDbx(State& s) {
    std::strncpy(s.suchtext, s.calldbx, sizeof s.suchtext - 1);
    s.suchtext[sizeof s.suchtext - 1] = '\0';
    FILE* f = std::fopen(kDatabase, "r+b");
    if (!f) return writeDbx(s);
    char record[kRecord] = {};
    std::int32_t cursor = 0;
    // [corrected] The record is stored under its own whole callsign; only the copy into the
    // 12-byte suchtext is cut to 11 characters (a longer callsign used to overrun it).
    if (!scan(f, lengthOf(f), callsignOf(s.calldbx), record, &cursor)) {
        std::fclose(f);
        return writeDbx(s);
    }
    bool ok = writeAt(f, cursor - kRecord, s.calldbx);
    return std::fclose(f) == 0 && ok ? 1 : 0;
}

int deleteDbx(State& s, Tally* tally) { return deleteKey(s, suchtextOf(s), tally); }

int deleteKey(State& s, std::string_view key, Tally* tally) {
    std::remove(kTemp);
    if (std::rename(kDatabase, kTemp) != 0) return 0;
    s.ende = 0;
    s.recseek = 0;
    while (!s.ende) {
        FILE* f = std::fopen(kTemp, "rb");
        if (!f) return 0;
        long length = lengthOf(f);
        char oldRec[kRecord] = {};
        readAt(f, s.recseek, oldRec);
        s.recseek += kRecord;
        if (s.recseek > length)
            s.ende = 1;
        else
            std::memcpy(s.calldbx, oldRec, kRecord);
        std::fclose(f);
        if (!s.ende && callsignOf(s.calldbx) != key) {
            writeDbx(s);
            if (tally) ++tally->appended;
        }
    }
    std::remove(kTemp);
    return 1;
}

int updateDbx(State& s, Tally* tally) {
    Tally unused;
    Tally& t = tally ? *tally : unused;
    FILE* upd = std::fopen(kUpdate, "rb");
    if (!upd) {
        t.updateMissing = true;
        return 0;
    }
    long udatEnde = lengthOf(upd);
    char updRec[kRecord] = {};
    for (long uRecseek = 0; uRecseek < udatEnde; uRecseek += kRecord) {
        FILE* dbx = std::fopen(kDatabase, "r+b");
        if (!dbx) {
            std::fclose(upd);
            t.databaseMissing = true;
            return 0;
        }
        if (uRecseek + kRecord > udatEnde) {  // a fragment at the end is not merged
            std::fclose(dbx);
            break;
        }
        readAt(upd, uRecseek, updRec);
        char dRec[kRecord] = {};
        std::int32_t dRecseek = 0;
        if (scan(dbx, lengthOf(dbx), callsignOf(updRec), dRec, &dRecseek)) {
            writeAt(dbx, dRecseek - kRecord, updRec);
            std::fclose(dbx);
            ++t.replaced;
        } else {
            std::fclose(dbx);
            std::memcpy(s.calldbx, updRec, kRecord);
            writeDbx(s);
            ++t.appended;
        }
    }
    std::fclose(upd);
    return 1;
}

}  // namespace reference
