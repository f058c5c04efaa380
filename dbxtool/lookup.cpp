// The reading commands list, find and near.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codepage/codepage.h"
#include "dbxtool/commands.h"
#include "dbxtool/fields.h"
#include "dbxtool/internal.h"
#include "dbxtool/locator.h"
#include "dbxtool/text.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::Status;

// --- find and near ---

// A station's line in the results: the list form's line of it.
void appendStationLine(std::string& out, const char* record) {
    char zeile[dbxfile::kListLineMax + 1];
    dbxfile::listLine(record, zeile);
    appendDisplayText(out, zeile);
}

// The field that matches, or -1.
int matchingField(const Pattern& pattern, const char* record, const std::optional<int>& only) {
    if (only) return pattern.matches(fieldText(record, *only)) ? *only : -1;
    for (int f = 0; f < kFieldCount; ++f)
        if (pattern.matches(fieldText(record, f))) return f;
    return -1;
}

constexpr double kKmPerDegree = 6371.0 * 3.14159265358979323846 / 180.0;  // along a meridian

struct NearStation {
    double km;
    double bearing;
    std::string call;
    std::string locator;
    std::string name;
};

// A list line as the sort sees it: its first sixteen bytes with case folded once, and where its
// text lies. Most lines differ within the sixteen bytes (the callsign and its padding); only
// the others are compared again in full, and equal lines by where they came.
struct SortedLine {
    std::uint64_t head;
    std::uint64_t next;
    std::uint32_t offset;
    std::uint32_t length;
};

}  // namespace

int listStations(Console& console) {
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    // All lines in one buffer; the list box's order: by capitals, equal lines as they came.
    std::string lines;
    std::vector<SortedLine> sorted;
    if (const Status read = dbxfile::eachListLine(dbxfile::kDatabase, [&](const char* zeile) {
            const std::string_view line(zeile);
            sorted.push_back({codepage::ansiSortKey(line), codepage::ansiSortKey(line, 8),
                              static_cast<std::uint32_t>(lines.size()), static_cast<std::uint32_t>(line.size())});
            lines += line;
        }).status;
        read != Status::Done)
        return notRead(console, read);
    lock.reset();
    const auto text = [&](const SortedLine& s) { return std::string_view(lines).substr(s.offset, s.length); };
    // A total order (the offset breaks ties in arrival order), so an unstable sort is stable.
    std::sort(sorted.begin(), sorted.end(), [&](const SortedLine& a, const SortedLine& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        if (const int order = codepage::compareAnsiNoCase(text(a), text(b)); order != 0) return order < 0;
        return a.offset < b.offset;
    });
    Output out(console.out);
    for (const SortedLine& s : sorted) {
        appendDisplayText(out.buffer(), text(s));
        out << "\n";
        out.maybeFlush();
    }
    return kSuccess;
}

int findStations(Console& console, const FindOptions& options) {
    std::string pattern;
    if (!argumentToAnsi(options.pattern, &pattern))
        return report(console, "the pattern " + inQuotes(pattern) + " holds a character no station can hold");
    const Pattern compiled(pattern);
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    Output out(console.out);
    std::size_t hits = 0;
    if (const Status read = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
            if (!options.field && !compiled.mayMatchWithin(record, dbxfile::kRecordSize)) return true;
            const int field = matchingField(compiled, record, options.field);
            if (field < 0) return true;
            ++hits;
            std::string& line = out.buffer();
            appendStationLine(line, record);
            if (field != kCallField && field != 2) {
                line += "  (";
                line += kFieldNames[field];
                line += ": ";
                appendDisplayText(line, fieldText(record, field));
                line += ')';
            }
            line += '\n';
            out.maybeFlush();
            return true;
        }).status;
        read != Status::Done)
        return notRead(console, read);
    return hits > 0 ? kSuccess : kNoResult;
}

int nearStations(Console& console, const NearOptions& options) {
    const std::optional<LatLon> centre = locatorCentre(options.locator);
    if (!centre)
        return report(console, "\"" + displayText(options.locator) +
                                   "\" is no QTH locator: two letters A-R, two digits, and optionally two letters "
                                   "A-X and two more digits");
    if (!(options.km >= 0) || !std::isfinite(options.km))
        return report(console, "the distance must be a number of kilometres, 0 or more");
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    std::vector<NearStation> found;
    std::size_t withoutLocator = 0;
    if (const Status read = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
            const std::string_view text = fieldText(record, kLocatorField);
            const std::optional<LatLon> at = locatorCentre(text);
            if (!at) {
                ++withoutLocator;
                return true;
            }
            // No great circle is shorter than the difference in latitude: most stations are
            // turned away by it before any trigonometry.
            if (std::abs(at->lat - centre->lat) * kKmPerDegree > options.km + 1e-6) return true;
            const double km = distanceKm(*centre, *at);
            if (km <= options.km)
                found.push_back({km, bearingDegrees(*centre, *at), std::string(dbxfile::callsignOf(record)),
                                 std::string(text), std::string(fieldText(record, 2))});
            return true;
        }).status;
        read != Status::Done)
        return notRead(console, read);
    lock.reset();
    std::stable_sort(found.begin(), found.end(),
                     [](const NearStation& a, const NearStation& b) { return a.km < b.km; });
    Output out(console.out);
    for (const NearStation& s : found) {
        char figures[48];
        std::snprintf(figures, sizeof figures, "%8.1f km %5.1f\xC2\xB0  ", s.km, s.bearing);
        std::string& line = out.buffer();
        line += figures;
        const std::size_t callStart = line.size();
        appendDisplayText(line, s.call);
        line.append(std::max<std::size_t>(1, 12 - std::min<std::size_t>(12, line.size() - callStart)), ' ');
        const std::size_t locatorStart = line.size();
        appendDisplayText(line, s.locator);
        if (!s.name.empty()) {
            line.append(std::max<std::size_t>(1, 10 - std::min<std::size_t>(10, line.size() - locatorStart)), ' ');
            appendDisplayText(line, s.name);
        }
        line += '\n';
        out.maybeFlush();
    }
    if (withoutLocator > 0) {
        out << counted(withoutLocator, "station") << " without a valid QTH locator left out\n";
    }
    return kSuccess;
}

}  // namespace dbxtool
