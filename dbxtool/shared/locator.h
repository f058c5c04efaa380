// locator.h: Maidenhead (QTH) locators and the great-circle distance and bearing between them.
#pragma once

#include <optional>
#include <string_view>

namespace dbxtool {

struct LatLon {
    double lat;  // degrees, north positive
    double lon;  // degrees, east positive
};

// The centre of the square a locator of 4, 6 or 8 characters names: field letters A-R,
// square digits 0-9, subsquare letters A-X, extended square digits 0-9, letters in either
// case. Leading and trailing spaces are ignored; anything else gives std::nullopt.
std::optional<LatLon> locatorCentre(std::string_view locator);

// Great-circle distance on a sphere of radius 6371 km (haversine formula).
double distanceKm(LatLon a, LatLon b);

// Initial bearing from `from` towards `to`, degrees clockwise from north, in [0, 360).
double bearingDegrees(LatLon from, LatLon to);

}  // namespace dbxtool
