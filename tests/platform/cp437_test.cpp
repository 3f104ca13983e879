// Code page 437 table, its reverse and UTF-8 encoding.
#include "platform/machine/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace machine;

namespace {

// The high half as Python's cp437 codec decodes it, written out once with
//   python3 -c "print([hex(ord(bytes([b]).decode('cp437'))) for b in range(128, 256)])"
// clang-format off
constexpr char32_t CODEC_HIGH_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};
// clang-format on

// The picture glyphs of the control bytes and of 7Fh, by their Unicode
// names (looked up once with Python's unicodedata.lookup).
constexpr struct {
    uint8_t b;
    char32_t u;
} PICTURE_GLYPHS[] = {
    {0x01, 0x263A},  // WHITE SMILING FACE
    {0x02, 0x263B},  // BLACK SMILING FACE
    {0x03, 0x2665},  // BLACK HEART SUIT
    {0x04, 0x2666},  // BLACK DIAMOND SUIT
    {0x05, 0x2663},  // BLACK CLUB SUIT
    {0x06, 0x2660},  // BLACK SPADE SUIT
    {0x07, 0x2022},  // BULLET
    {0x08, 0x25D8},  // INVERSE BULLET
    {0x09, 0x25CB},  // WHITE CIRCLE
    {0x0A, 0x25D9},  // INVERSE WHITE CIRCLE
    {0x0B, 0x2642},  // MALE SIGN
    {0x0C, 0x2640},  // FEMALE SIGN
    {0x0D, 0x266A},  // EIGHTH NOTE
    {0x0E, 0x266B},  // BEAMED EIGHTH NOTES
    {0x0F, 0x263C},  // WHITE SUN WITH RAYS
    {0x10, 0x25BA},  // BLACK RIGHT-POINTING POINTER
    {0x11, 0x25C4},  // BLACK LEFT-POINTING POINTER
    {0x12, 0x2195},  // UP DOWN ARROW
    {0x13, 0x203C},  // DOUBLE EXCLAMATION MARK
    {0x14, 0x00B6},  // PILCROW SIGN
    {0x15, 0x00A7},  // SECTION SIGN
    {0x16, 0x25AC},  // BLACK RECTANGLE
    {0x17, 0x21A8},  // UP DOWN ARROW WITH BASE
    {0x18, 0x2191},  // UPWARDS ARROW
    {0x19, 0x2193},  // DOWNWARDS ARROW
    {0x1A, 0x2192},  // RIGHTWARDS ARROW
    {0x1B, 0x2190},  // LEFTWARDS ARROW
    {0x1C, 0x221F},  // RIGHT ANGLE
    {0x1D, 0x2194},  // LEFT RIGHT ARROW
    {0x1E, 0x25B2},  // BLACK UP-POINTING TRIANGLE
    {0x1F, 0x25BC},  // BLACK DOWN-POINTING TRIANGLE
    {0x7F, 0x2302},  // HOUSE
};

// The glyph every byte should have, from the two tables above; 00h is
// blank and 20h-7Eh are ASCII.
std::vector<char32_t> expected_glyphs() {
    std::vector<char32_t> glyphs(256, 0);
    glyphs[0] = U' ';
    for (int b = 0x20; b < 0x7F; ++b) glyphs[b] = static_cast<char32_t>(b);
    for (const auto& g : PICTURE_GLYPHS) glyphs[g.b] = g.u;
    for (int b = 0x80; b < 0x100; ++b) glyphs[b] = CODEC_HIGH_HALF[b - 0x80];
    return glyphs;
}

TEST(Cp437, EveryGlyphMatchesTheIndependentTableAndTypesBackToItsByte) {
    const std::vector<char32_t> glyphs = expected_glyphs();
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(uint32_t(cp437_glyph(static_cast<uint8_t>(b))), uint32_t(glyphs[b])) << "byte " << b;
        if (b > 0) {
            EXPECT_EQ(cp437_from_unicode(glyphs[b]), b) << "glyph of byte " << b;
        }
    }
}

TEST(Cp437, KnownGlyphs) {
    struct Case {
        uint8_t b;
        char32_t u;
    } cases[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x1F, 0x25BC}, {0x41, 'A'},    {0x7F, 0x2302}, {0x80, 0x00C7},
        {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_glyph(c.b), c.u) << int(c.b);
}

TEST(Cp437, EveryByteRoundTripsAndGlyphsAreDistinct) {
    std::set<char32_t> seen;
    for (int b = 1; b < 256; ++b) {
        char32_t u = cp437_glyph(static_cast<uint8_t>(b));
        EXPECT_TRUE(seen.insert(u).second) << "duplicate glyph at " << b;
        EXPECT_EQ(cp437_from_unicode(u), b) << b;
    }
}

TEST(Cp437, ReverseLookupAsciiAliasesAndMisses) {
    EXPECT_EQ(cp437_from_unicode('\r'), '\r');
    EXPECT_EQ(cp437_from_unicode(0x1B), 0x1B);
    EXPECT_EQ(cp437_from_unicode(0x03B2), 0xE1);  // Greek beta typed for sharp s
    EXPECT_EQ(cp437_from_unicode(0x20AC), -1);    // euro sign: none
    EXPECT_EQ(cp437_from_unicode(0x1F600), -1);
}

TEST(Cp437, Utf8Encode) {
    struct Case {
        char32_t u;
        std::string bytes;
    } cases[] = {
        {'A', "A"},
        {0x00E9, "\xC3\xA9"},
        {0x2591, "\xE2\x96\x91"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        char out[4];
        size_t n = utf8_encode(c.u, out);
        EXPECT_EQ(std::string(out, n), c.bytes) << uint32_t(c.u);
    }
}

}  // namespace
