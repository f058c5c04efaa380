#include "dbxfile/record.h"

#include <algorithm>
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

// The callsign left-aligned in 25 columns, then the name, cut to kListLineMax characters; copied
// directly rather than through snprintf, which cost a tenth of filling the list.
void listLine(const char* record, char* line) {
    constexpr std::size_t kCallColumns = 25;
    const std::string_view call = callsignOf(record);
    const std::string_view name = textAt(record, kName.offset);
    std::size_t length = 0;
    const auto put = [&](const char* bytes, std::size_t count, bool fill) {
        const std::size_t n = std::min(count, kListLineMax - length);
        if (fill) std::memset(line + length, ' ', n);
        else std::memcpy(line + length, bytes, n);
        length += n;
    };
    put(call.data(), call.size(), false);
    if (call.size() < kCallColumns) put(nullptr, kCallColumns - call.size(), true);
    put(name.data(), name.size(), false);
    line[length] = '\0';
}

}  // namespace dbxfile
