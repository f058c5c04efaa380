// windows1252.h: the bytes of Windows-1252 whose characters tests check, with their Unicode
// characters: the letters and marks of 0x80 to 0x9F, the five undefined bytes kept as the C1
// controls of the same value, and a few of the Latin-1 half.
#pragma once

namespace windows1252 {

struct Character {
    int byte;
    char16_t unicode;
};

inline constexpr Character kCharacters[] = {
    {0x41, u'A'},    {0x80, u'€'},    {0x84, u'„'},    {0x8A, u'Š'},    {0x8C, u'Œ'},
    {0x91, u'‘'},    {0x94, u'”'},    {0x96, u'–'},    {0x97, u'—'},    {0x99, u'™'},
    {0x9F, u'Ÿ'},    {0xA0, 0x00A0},  {0xE9, u'é'},    {0xFF, u'ÿ'},    {0x81, 0x0081},
    {0x8D, 0x008D},  {0x8F, 0x008F},  {0x90, 0x0090},  {0x9D, 0x009D},
};

}  // namespace windows1252
