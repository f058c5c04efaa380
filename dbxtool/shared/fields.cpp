/*
 * Turns field numbers into names and back, and finds a field's text inside a raw record. Both
 * directions use the same name table, and a list is split at commas with each piece looked up in
 * it. What fieldText returns is a view into the caller's record, so the record must outlive it.
 */
#include "dbxtool/shared/fields.h"

#include <algorithm>
#include <cstring>

#include "codepage/codepage.h"
#include "dbxtool/shared/lanes.h"

namespace dbxtool {

std::string fieldNamesJoined(std::string_view separator, std::span<const int> fields) {
    std::string joined;
    // An empty span stands for every field, so a caller whose own selection came out empty gets
    // all the names, not an empty string.
    const std::size_t count = fields.empty() ? std::size_t{kFieldCount} : fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) joined += separator;
        joined += kFieldNames[fields.empty() ? static_cast<int>(i) : fields[i]];
    }
    return joined;
}

std::optional<int> fieldNamed(std::string_view name) {
    for (int f = 0; f < kFieldCount; ++f)
        if (codepage::compareAnsiNoCase(name, kFieldNames[f]) == 0) return f;
    return std::nullopt;
}

std::optional<std::vector<int>> fieldList(std::string_view names, std::string* bad) {
    std::vector<int> fields;
    while (true) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        const std::optional<int> field = fieldNamed(name);
        if (!field || std::find(fields.begin(), fields.end(), *field) != fields.end()) {
            *bad = std::string(name);
            return std::nullopt;
        }
        fields.push_back(*field);
        if (comma == std::string_view::npos) return fields;
        names.remove_prefix(comma + 1);
    }
}

std::string_view fieldText(const char* record, int field) {
    const dbxfile::Field& f = dbxfile::kFields[field];
    const char* start = record + f.offset;
    // The search stops at the field's capacity, though its sixteen-byte loads may run on as far as
    // the record's end.
    return {start, lanes::findZero(start, f.capacity, dbxfile::kRecordSize - f.offset)};
}

std::string_view cardText(const char* record, int field) {
    return dbxfile::textAt(record, dbxfile::kFields[field].offset);
}

}  // namespace dbxtool
