// Code page 437 table, its reverse and UTF-8 encoding.
#include "platform/machine/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace machine;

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
