#include "dbxtool/shared/locator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dbxtool {
namespace {

constexpr double kEarthRadiusKm = 6371.0;

// One pair of locator characters: the first steps longitude, the second latitude.
struct Level {
    char first;  // lowest character ('A' or '0')
    int count;   // how many characters are allowed
    double lonStep;
    double latStep;
};

// Each level splits the cell of the one before: fields 20x10 degrees, squares 2x1,
// subsquares 5'x2.5', extended squares 30"x15".
constexpr std::array<Level, 4> kLevels{{
    {'A', 18, 20.0, 10.0},
    {'0', 10, 2.0, 1.0},
    {'A', 24, 2.0 / 24, 1.0 / 24},
    {'0', 10, 2.0 / 240, 1.0 / 240},
}};

// The field arrives as raw Windows-1252 bytes, so case folding stays within ASCII and
// never goes through the locale-dependent (and, for negative char, undefined) std::toupper.
unsigned char asciiUpper(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Position of `ch` within the level's range, or nullopt when it lies outside it.
std::optional<int> indexIn(char ch, const Level& level) {
    const int index = asciiUpper(static_cast<unsigned char>(ch)) - level.first;
    if (index < 0 || index >= level.count) return std::nullopt;
    return index;
}

std::string_view trimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

double toRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double toDegrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

std::optional<LatLon> locatorCentre(std::string_view locator) {
    const std::string_view text = trimSpaces(locator);
    if (text.size() != 4 && text.size() != 6 && text.size() != 8) return std::nullopt;

    LatLon corner{-90.0, -180.0};  // south-west corner of the cell named so far
    const Level* last = nullptr;
    for (std::size_t pair = 0; pair < text.size() / 2; ++pair) {
        const Level& level = kLevels[pair];
        const auto lonIndex = indexIn(text[2 * pair], level);
        const auto latIndex = indexIn(text[2 * pair + 1], level);
        if (!lonIndex || !latIndex) return std::nullopt;
        corner.lon += *lonIndex * level.lonStep;
        corner.lat += *latIndex * level.latStep;
        last = &level;
    }
    return LatLon{corner.lat + last->latStep / 2, corner.lon + last->lonStep / 2};
}

double distanceKm(LatLon a, LatLon b) {
    const double lat1 = toRadians(a.lat);
    const double lat2 = toRadians(b.lat);
    const double sinHalfLat = std::sin((lat2 - lat1) / 2);
    const double sinHalfLon = std::sin(toRadians(b.lon - a.lon) / 2);
    double h = sinHalfLat * sinHalfLat + std::cos(lat1) * std::cos(lat2) * sinHalfLon * sinHalfLon;
    h = std::clamp(h, 0.0, 1.0);  // rounding may push near-antipodal points just past 1
    return 2 * kEarthRadiusKm * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

double bearingDegrees(LatLon from, LatLon to) {
    const double lat1 = toRadians(from.lat);
    const double lat2 = toRadians(to.lat);
    const double dLon = toRadians(to.lon - from.lon);
    const double y = std::sin(dLon) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
    double degrees = toDegrees(std::atan2(y, x));
    if (degrees < 0) degrees += 360.0;
    return degrees >= 360.0 ? 0.0 : degrees;  // a tiny negative angle rounds up to 360
}

}  // namespace dbxtool
