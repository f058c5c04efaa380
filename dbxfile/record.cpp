#include "dbxfile/record.h"

#include <cstdio>
#include <cstring>

namespace dbxfile {

std::string_view callsignOf(const char* record) { return textAt(record, 0); }

std::string_view textAt(const char* record, std::size_t offset) {
    if (offset >= kRecordSize) return {};
    const void* end = std::memchr(record + offset, '\0', kRecordSize - offset);
    std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - (record + offset))
                             : kRecordSize - offset;
    return std::string_view(record + offset, length);
}

void listLine(const char* record, char* zeile) {
    std::string_view call = callsignOf(record);
    std::string_view name = textAt(record, kName.offset);
    std::snprintf(zeile, kListLineMax + 1, "%-25.*s%-.*s", static_cast<int>(call.size()), call.data(),
                  static_cast<int>(name.size()), name.data());
}

}  // namespace dbxfile
