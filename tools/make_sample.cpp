// make_sample: fills a working folder with a small directory of fictional stations, an update
// file, two pictures and the help page, so that every part of the program has something to
// show.
//
//   make_sample DIR HELP_FILE
//
// The user's data is never touched: when DIR already holds a directory ("quintara.dbx"), no
// sample is written, and no file that exists is ever replaced. Only the help page is copied in
// whenever it is missing, since it is the program's own file. The directory is written last,
// so that a run that fails half-way is simply run again.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/record.h"

namespace fs = std::filesystem;

namespace {

// ---- the station record -------------------------------------------------------------------

using dbxfile::kFields;
using dbxfile::kRecordSize;

// How many characters the edit form keeps of a field: the sample never holds more than the form
// would save back unchanged.
std::size_t formLimit(const dbxfile::Field& f) { return static_cast<std::size_t>(f.formCount - 1); }

// One station as written here, in UTF-8, in the order of kFields.
using Station = std::array<std::string_view, 13>;
using Record = std::array<char, kRecordSize>;

// The text as the program stores it: Windows-1252. Throws for a character it cannot hold.
std::string toWindows1252(std::string_view utf8) {
    std::string out;
    if (!codepage::utf8ToAnsi(utf8, &out))
        throw std::runtime_error("text that is not Windows-1252 in \"" + std::string(utf8) + "\"");
    return out;
}

// The record of a station: each text zero-terminated at its field's offset, the rest zero.
Record encode(const Station& station) {
    Record record{};
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        const std::string text = toWindows1252(station[i]);
        if (text.size() > formLimit(kFields[i]))
            throw std::runtime_error(std::string(kFields[i].name) + " too long: \"" + std::string(station[i]) + "\"");
        std::memcpy(record.data() + kFields[i].offset, text.data(), text.size());
    }
    return record;
}

std::vector<char> encodeAll(const std::vector<Station>& stations) {
    std::vector<char> bytes;
    for (const Station& station : stations) {
        const Record record = encode(station);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// ---- the sample stations ------------------------------------------------------------------
// Every name, address, number and callsign is made up. Telephone numbers come from the ranges
// set aside for fiction where a country has one (UK 01632 96xxxx and 07700 900xxx, US 555-01xx).

//   call         old call          name                        born          street                        ZIP      town                      DOK    QTH       tel                   e-mail                               PR address                        comment
const std::vector<Station> kDirectory = {
    {"DK1EXA",    "DH1EXA",         "Erika Mustermann",         "12.08.1964", "Musterweg 1",                "12345", "Musterstadt",            "Z99", "JO62QM", "+49 30 1234567",     "erika.mustermann@example.org",      "DK1EXA@DB0XMP.#BLN.DEU.EU",      "QRV on 2 m and 70 cm, mostly FM"},
    {"DO9SMP",    "",               "Max Beispiel",             "03.11.1988", "Beispielstraße 22",          "12345", "Musterstadt",            "Z99", "JO62QN", "+49 30 2345678",     "max.beispiel@example.org",          "DO9SMP@DB0XMP.#BLN.DEU.EU",      "Newcomer, licensed 2019, 10 W on 2 m"},
    {"DL0TEST",   "",               "OV Musterstadt (club)",    "",           "Vereinsheim, Musterweg 5",   "12345", "Musterstadt",            "Z99", "JO62QM", "+49 30 3456789",     "ov-musterstadt@example.org",        "DL0TEST@DB0XMP.#BLN.DEU.EU",     "Club evening every Friday – guests welcome"},
    {"DB0XMP",    "",               "PR mailbox Musterberg",    "",           "Funkturm am Musterberg",     "12346", "Musterberg",             "Z99", "JO62RN", "",                   "sysop@example.org",                 "DB0XMP.#BLN.DEU.EU",             "Packet-radio mailbox, 9600 baud; sysop DK1EXA"},
    {"DC1XMP",    "DE1XMP, DH2XMP", "Max Mustermann",           "01.02.1970", "Hauptstraße 7",              "23456", "Beispielhausen",         "X01", "JO53AO", "+49 40 1234567",     "max.mustermann@example.org",        "DC1XMP@DB0HHX.#HH.DEU.EU",       "Fieldday organiser"},
    {"DJ0DEMO",   "",               "Lieschen Müller",          "24.12.1975", "Am Anger 3",                 "34567", "Kleinkleckersdorf",      "Y12", "JO40HC", "+49 69 1234567",     "lieschen.mueller@example.org",      "DJ0DEMO@DB0FFX.#HES.DEU.EU",     "CW at 20 wpm, straight key"},
    {"DF0NORM",   "",               "Otto Normalverbraucher",   "17.06.1953", "Durchschnittsweg 10",        "45678", "Mittelstadt",            "W23", "JN58SD", "+49 89 1234567",     "otto.normal@example.net",           "DF0NORM@DB0MUX.#BAY.DEU.EU",     "Evening rounds on 80 m"},
    {"DG9XMP",    "",               "Björn Beispiel",           "30.09.1991", "Straße des Beispiels 9",     "56789", "Übungsdorf",             "V07", "JO30LW", "+49 221 1234567",    "bjoern.beispiel@example.com",       "",                               "SOTA activator, QRP with 5 W"},
    {"OE0XMP",    "",               "Maria Musterfrau",         "05.05.1980", "Mustergasse 4",              "1234",  "Musterdorf",             "",    "JN88EF", "+43 1 2345678",      "maria.musterfrau@example.org",      "OE0XMP@OE0XBB.#W.AUT.EU",        "Mountain-top operation in summer"},
    {"HB9XMP",    "HB3XMP",         "Hans Muster",              "11.11.1966", "Musterstrasse 1",            "9999",  "Beispielwil",            "",    "JN47PH", "+41 44 123 45 67",   "hans.muster@example.org",           "HB9XMP@HB9XBB.#ZH.CHE.EU",       "EME on 23 cm"},
    {"G0EXAMPLE", "",               "Joe Bloggs",               "01.04.1958", "1 Example Road",             "",      "Exampleton, X1 2YZ",     "",    "IO91WM", "+44 1632 960123",    "joe.bloggs@example.org",            "G0EXAMPLE@GB7XMP.#42.GBR.EURO",  "Contest operator, HF only"},
    {"M0XMP",     "",               "Fred Bloggs",              "22.02.1990", "2 Example Lane",             "",      "Exampleton, X1 3YZ",     "",    "IO91WL", "+44 7700 900123",    "fred.bloggs@example.org",           "",                               "Portable with a magnetic loop"},
    {"K0TEST",    "N0TEST",         "John Doe",                 "04.07.1976", "123 Main Street",            "12345", "Anytown, KS",            "",    "EM28QX", "+1 202 555 0123",    "john.doe@example.com",              "K0TEST@W0XBB.#KS.USA.NOAM",      "DXCC hunter"},
    {"W0DEMO",    "",               "Jane Doe",                 "15.03.1982", "456 Elm Street",             "12345", "Anytown, KS",            "",    "EM28QW", "+1 202 555 0142",    "jane.doe@example.com",              "",                               "Satellites via QO-100"},
    {"F0XMP",     "",               "Jean Dupont",              "14.07.1969", "1 rue de l'Exemple",         "75000", "Exempleville",           "",    "JN18EU", "+33 1 23 45 67 89",  "jean.dupont@example.org",           "",                               "Fox hunting (ARDF), président du club"},
    {"PA0XMP",    "",               "Jan Modaal",               "08.08.1988", "Voorbeeldstraat 1",          "1234",  "Voorbeeldstad",          "",    "JO22NC", "+31 20 123 4567",    "jan.modaal@example.org",            "",                               "Digital modes: FT8 and RTTY"},
    {"OK0XMP",    "",               "Jan Novák",                "28.10.1968", "Vzorová 1",                  "12345", "Vzorov",                 "",    "JO70FB", "+420 123 456 789",   "jan.novak@example.org",             "",                               "Builds his own transceivers"},
    {"SM0XMP",    "",               "Sven Svensson",            "06.06.1979", "Exempelgatan 1",             "12345", "Exempelby",              "",    "JO99BH", "+46 8 123 456 78",   "sven.svensson@example.org",         "",                               "Aurora on 6 m"},
    {"I0XMP",     "",               "Mario Rossi",              "02.06.1960", "Via Esempio 1",              "00100", "Esempiopoli",            "",    "JN61FV", "+39 06 1234 5678",   "mario.rossi@example.org",           "",                               "Microwaves, 10 GHz"},
    {"OH9XMP",    "",               "Matti Meikäläinen",        "06.12.1985", "Esimerkkikatu 1",            "00100", "Esimerkkilä",            "",    "KP20LE", "+358 9 123 4567",    "matti.meikalainen@example.org",     "",                               "Meteor scatter on 2 m"},
};

// The update: one station stored already, with a new telephone number, and two new ones.
const std::vector<Station> kUpdate = {
    {"DK1EXA",    "DH1EXA",         "Erika Mustermann",         "12.08.1964", "Musterweg 1",                "12345", "Musterstadt",            "Z99", "JO62QM", "+49 30 7654321",     "erika.mustermann@example.org",      "DK1EXA@DB0XMP.#BLN.DEU.EU",      "QRV on 2 m and 70 cm, mostly FM; new telephone"},
    {"LA0XMP",    "",               "Ola Nordmann",             "17.05.1977", "Eksempelveien 1",            "1234",  "Eksempeløy",             "",    "JO59JW", "+47 12 34 56 78",    "ola.nordmann@example.org",          "",                               "QRP on 40 m from the cabin"},
    {"EA4XMP",    "",               "Fulano de Tal",            "23.04.1984", "Calle de la Montaña 1",      "28000", "Villarriba",             "",    "IN80DK", "+34 91 123 45 67",   "fulano.detal@example.org",          "",                               "Contests from Villarriba; 73 y buena suerte"},
};

// ---- the pictures -------------------------------------------------------------------------

struct Rgb {
    std::uint8_t r, g, b;
};

// A picture drawn pixel by pixel, top row first.
class Canvas {
public:
    Canvas(int width, int height, Rgb background)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), background) {}
    int width() const { return width_; }
    int height() const { return height_; }
    void set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<std::size_t>(y * width_ + x)] = c;
    }
    Rgb at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }
    void fill(int left, int top, int right, int bottom, Rgb c) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) set(x, y, c);
    }

private:
    int width_, height_;
    std::vector<Rgb> pixels_;
};

// A 5 x 7 font for callsigns: each row's five bits, the leftmost pixel highest.
struct Glyph {
    char c;
    std::uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
};

const Glyph* glyphOf(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;  // drawn as a blank
}

constexpr int kGlyphAdvance = 6;

void drawGlyphs(Canvas& canvas, int left, int top, std::string_view text, Rgb ink) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph* g = glyphOf(text[i]);
        if (!g) continue;
        const int x0 = left + static_cast<int>(i) * kGlyphAdvance;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[row] & (0x10 >> col)) canvas.set(x0 + col, top + row, ink);
    }
}

// Arcs of radius 14, 20 and 26 around a point, both sides, as a mast's radiated waves.
void drawWaves(Canvas& canvas, int cx, int cy, Rgb ink) {
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const double dx = std::abs(x - cx), dy = y - cy;
            if (dx < 1 || std::abs(dy) > dx * 0.8) continue;  // within about 40 degrees of level
            const double r = std::hypot(dx, dy);
            for (double radius : {14.0, 20.0, 26.0})
                if (std::abs(r - radius) < 0.7) canvas.set(x, y, ink);
        }
}

// A mast with a small beam antenna on green ground, its waves, and the callsign on a band below.
Canvas stationPicture(std::string_view callsign, Rgb sky) {
    constexpr Rgb kGround{70, 140, 60}, kSteel{20, 20, 20}, kRed{220, 0, 0}, kPaper{255, 255, 0},
        kNavy{8, 0, 128};
    Canvas canvas(96, 64, sky);
    canvas.fill(0, 44, 96, 52, kGround);
    const int mastX = 48;
    const int boomY = 22;
    canvas.fill(mastX - 1, boomY, mastX + 1, 44, kSteel);
    canvas.fill(mastX - 9, boomY, mastX + 10, boomY + 1, kSteel);  // the boom
    for (int x = mastX - 9; x <= mastX + 9; x += 3)  // its elements
        canvas.fill(x, boomY - 3, x + 1, boomY + 4, kSteel);
    drawWaves(canvas, mastX, boomY, kRed);
    canvas.fill(0, 52, 96, 64, kPaper);
    canvas.fill(0, 52, 96, 53, kNavy);
    const int textWidth = static_cast<int>(callsign.size()) * kGlyphAdvance - 1;
    drawGlyphs(canvas, (canvas.width() - textWidth) / 2, 55, callsign, kNavy);
    return canvas;
}

void putLe(std::vector<char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A Windows bitmap: 24 bits a pixel, rows bottom-up, each padded to four bytes.
std::vector<char> bmpBytes(const Canvas& canvas) {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(canvas.width()) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(canvas.height());
    constexpr std::uint32_t kHeaders = 14 + 40;
    std::vector<char> out;
    out.push_back('B');
    out.push_back('M');
    putLe(out, kHeaders + imageBytes, 4);
    putLe(out, 0, 4);  // reserved
    putLe(out, kHeaders, 4);
    putLe(out, 40, 4);  // BITMAPINFOHEADER
    putLe(out, static_cast<std::uint32_t>(canvas.width()), 4);
    putLe(out, static_cast<std::uint32_t>(canvas.height()), 4);
    putLe(out, 1, 2);     // planes
    putLe(out, 24, 2);    // bits a pixel
    putLe(out, 0, 4);     // uncompressed
    putLe(out, imageBytes, 4);
    putLe(out, 2835, 4);  // 72 dpi across
    putLe(out, 2835, 4);  // and down
    putLe(out, 0, 4);     // no palette
    putLe(out, 0, 4);
    for (int y = canvas.height() - 1; y >= 0; --y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const Rgb c = canvas.at(x, y);
            out.insert(out.end(), {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)});
        }
        out.resize(out.size() + (rowBytes - static_cast<std::uint32_t>(canvas.width()) * 3), '\0');
    }
    return out;
}

// The program looks for a picture named after the first eight characters of the callsign.
std::string pictureName(std::string_view callsign) { return std::string(callsign.substr(0, 8)) + ".BMP"; }

// ---- the files ----------------------------------------------------------------------------

// Writes a file that does not exist yet; an existing one is left alone. Returns whether it was
// written; throws when it could not be, after taking back what was begun.
bool writeNew(const fs::path& path, const std::vector<char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");  // x: fails when the file exists
    if (!file) {
        if (errno == EEXIST) return false;
        throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::error_code ignored;
        fs::remove(path, ignored);
        throw std::runtime_error("cannot write " + path.string());
    }
    return true;
}

std::vector<char> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void report(const fs::path& path, bool written) {
    std::cout << (written ? "wrote " : "kept  ") << path.string() << '\n';
}

void writeSample(const fs::path& folder) {
    const std::vector<char> update = encodeAll(kUpdate), directory = encodeAll(kDirectory);  // may throw: first
    constexpr Rgb kDaySky{150, 200, 240}, kEveningSky{250, 190, 130};
    const struct {
        std::string_view callsign;
        Rgb sky;
    } pictures[] = {{"DK1EXA", kDaySky}, {"G0EXAMPLE", kEveningSky}};
    for (const auto& p : pictures) {
        const fs::path path = folder / pictureName(p.callsign);
        report(path, writeNew(path, bmpBytes(stationPicture(p.callsign, p.sky))));
    }
    report(folder / "quintara.upd", writeNew(folder / "quintara.upd", update));
    report(folder / "quintara.dbx", writeNew(folder / "quintara.dbx", directory));
}

int run(const fs::path& folder, const fs::path& helpFile) {
    const std::vector<char> help = readWhole(helpFile);  // before anything is written
    fs::create_directories(folder);
    report(folder / "quintr_e.htm", writeNew(folder / "quintr_e.htm", help));
    if (fs::exists(folder / "quintara.dbx")) {
        std::cout << folder.string() << " already holds a directory; no sample written\n";
        return 0;
    }
    writeSample(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_sample DIR HELP_FILE\n"
                     "  fills DIR with a sample directory unless it holds quintara.dbx already\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "make_sample: " << e.what() << '\n';
        return 1;
    }
}
