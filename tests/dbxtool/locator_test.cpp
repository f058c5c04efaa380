#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dbxtool/shared/locator.h"

namespace {

using dbxtool::bearingDegrees;
using dbxtool::distanceKm;
using dbxtool::LatLon;
using dbxtool::locatorCentre;

constexpr double kDegreeTolerance = 1e-9;
constexpr double kKmTolerance = 0.1;
constexpr double kBearingTolerance = 0.1;

struct CentreCase {
    std::string_view locator;
    double lat;
    double lon;
};

// Worked by hand: field gives lon (L-'A')*20-180 and lat (L-'A')*10-90, the square adds
// 2 and 1 degree a digit, the subsquare 1/12 and 1/24, the extended square 1/120 and 1/240;
// the centre is the corner plus half the last cell.
const CentreCase kCentres[] = {
    // J=9: 9*20-180=0, +3*2=6, +1 -> 7; O=14: 14*10-90=50, +1=51, +0.5 -> 51.5
    {"JO31", 51.5, 7.0},
    // l=11: 6+11/12=6.91667, +1/24 -> 6.958333; e=4: 51+4/24=51.16667, +1/48 -> 51.1875
    {"JO31le", 51.1875, 6.958333333333},
    // 6.91667+5/120=6.958333, +1/240 -> 6.9625; 51.16667+5/240=51.1875, +1/480 -> 51.189583
    {"JO31le55", 51.189583333333, 6.9625},
    // F=5: 100-180=-80, +6+1 -> -73; N=13: 130-90=40, +1+0.5 -> 41.5
    {"FN31", 41.5, -73.0},
    // the first and last cell of every level
    {"AA00", -89.5, -179.0},
    {"AA00AA00", -90 + 1.0 / 480, -180 + 1.0 / 240},
    {"RR99XX99", 90 - 1.0 / 480, 180 - 1.0 / 240},
    // case and surrounding blanks do not matter
    {"jo31", 51.5, 7.0},
    {"jO31LE", 51.1875, 6.958333333333},
    {"  JO31le55 ", 51.189583333333, 6.9625},
    {"JO31   ", 51.5, 7.0},
};

TEST(LocatorCentre, GivesTheCentreOfTheNamedSquare) {
    for (const auto& c : kCentres) {
        SCOPED_TRACE(std::string(c.locator));
        const auto centre = locatorCentre(c.locator);
        ASSERT_TRUE(centre.has_value());
        EXPECT_NEAR(centre->lat, c.lat, kDegreeTolerance);
        EXPECT_NEAR(centre->lon, c.lon, kDegreeTolerance);
    }
}

const std::string_view kInvalid[] = {
    "",
    "        ",
    "JO3",
    "JO31A",
    "JO31le5",
    "JO31le55X",
    "SA00",  // field letters stop at R
    "AS00",
    "JO31aY",  // subsquare letters stop at X
    "JO31Ya",
    "J031",  // digit zero where a letter belongs
    "JOA1",
    "JO31l5",
    "JO31le5e",
    "JO 31",  // blanks inside
    "JO31 le",
    "\tJO31",  // only spaces are padding
    "JO31\r\n",
    std::string_view("JO31\0", 5),
    "\x80O31",
    "JO31\xE9"
    "e",                 // Windows-1252 e-acute
    "\xCA\xCF\xB3\xB1",  // "JO31" with the top bit set
    "JO31le\xB5\xB5",
};

TEST(LocatorCentre, RejectsMalformedLocators) {
    for (const auto locator : kInvalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(locator)));
        EXPECT_FALSE(locatorCentre(locator).has_value());
    }
}

TEST(LocatorCentre, RejectsEveryHighAndControlByte) {
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == ' ' || (byte >= '0' && byte <= '9')) continue;
        const std::string locator = std::string("JO3") + static_cast<char>(byte);
        EXPECT_FALSE(locatorCentre(locator).has_value()) << "byte " << byte;
    }
}

struct PairCase {
    const char* name;
    LatLon from;
    LatLon to;
    double km;
    double bearing;
};

// One degree of a great circle is 6371 * pi / 180 = 111.1949 km.
// JO31 -> FN31 by python3 with the same formulas: 5911.517 km, 292.844 deg; back 49.995 deg.
const PairCase kPairs[] = {
    {"same point", {51.5, 7.0}, {51.5, 7.0}, 0.0, 0.0},
    {"equator eastwards", {0.0, 0.0}, {0.0, 1.0}, 111.1949, 90.0},
    {"equator westwards", {0.0, 1.0}, {0.0, 0.0}, 111.1949, 270.0},
    {"across the date line", {0.0, 179.5}, {0.0, -179.5}, 111.1949, 90.0},
    {"JO31 -> JO32 north", {51.5, 7.0}, {52.5, 7.0}, 111.1949, 0.0},
    {"JO32 -> JO31 south", {52.5, 7.0}, {51.5, 7.0}, 111.1949, 180.0},
    {"JO31 -> FN31", {51.5, 7.0}, {41.5, -73.0}, 5911.517, 292.844},
    {"FN31 -> JO31", {41.5, -73.0}, {51.5, 7.0}, 5911.517, 49.995},
};

TEST(GreatCircle, DistanceAndInitialBearing) {
    for (const auto& p : kPairs) {
        SCOPED_TRACE(p.name);
        EXPECT_NEAR(distanceKm(p.from, p.to), p.km, kKmTolerance);
        const double bearing = bearingDegrees(p.from, p.to);
        EXPECT_GE(bearing, 0.0);
        EXPECT_LT(bearing, 360.0);
        EXPECT_NEAR(bearing, p.bearing, kBearingTolerance);
    }
}

TEST(GreatCircle, AntipodesAreHalfTheCircumference) {
    // pi * 6371 = 20015.087 km
    EXPECT_NEAR(distanceKm({10.0, 20.0}, {-10.0, -160.0}), 20015.087, kKmTolerance);
}

TEST(GreatCircle, WorksOnLocatorCentres) {
    const auto home = locatorCentre("jo31LE");
    const auto far = locatorCentre(" FN31 ");
    ASSERT_TRUE(home && far);
    EXPECT_DOUBLE_EQ(distanceKm(*home, *home), 0.0);
    // JO31le (51.1875, 6.958333) -> FN31 (41.5, -73) by python3: 5922.395 km, 293.034 deg
    EXPECT_NEAR(distanceKm(*home, *far), 5922.395, kKmTolerance);
    EXPECT_NEAR(bearingDegrees(*home, *far), 293.034, kBearingTolerance);
}

}  // namespace
