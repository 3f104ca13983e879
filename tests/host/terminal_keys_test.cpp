// Host terminal input to BIOS key words, without a terminal.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/key_decoder.h"

// After gtest: curses.h defines short macro names.
#include <curses.h>

namespace {

// The words a batch of UTF-8 terminal bytes decodes to.
std::vector<uint16_t> decode_bytes(const std::string& bytes) {
    // A fresh decoder for each batch keeps an unfinished sequence in one case from leaking into
    // the next.
    host::KeyDecoder decoder;
    std::deque<uint16_t> out;
    // Plain char may be signed, so the cast keeps bytes such as C3h in the range 0 to 255.
    for (char c : bytes) decoder.feed_byte(static_cast<uint8_t>(c), out);
    // An escape may be the start of a longer sequence, so the decoder can settle a trailing one
    // only when told that no more bytes follow; the lone escape and unfinished sequence cases
    // depend on this call.
    decoder.end_of_input(out);
    return {out.begin(), out.end()};
}

struct ByteCase {
    const char* name;
    // Built from a C literal, so a case's bytes end at the first NUL.
    std::string bytes;
    std::vector<uint16_t> words;
};

// A word holds the scan code in its high byte and the character in its low byte: "a" is 1E61h,
// scan code 1Eh and character 61h. Cursor and function keys have a low byte of 0, and characters
// reached through UTF-8 have a scan code of 0.
TEST(TerminalKeys, BytesDecodeToBiosWords) {
    const ByteCase cases[] = {
        {"enter", "\r", {0x1C0D}},
        {"backspace as DEL", "\x7f", {0x0E08}},
        {"backspace as BS", "\x08", {0x0E08}},
        {"tab", "\t", {0x0F09}},
        {"space", " ", {0x3920}},
        {"lone escape", "\x1b", {0x011B}},
        {"ctrl-c", "\x03", {0x2E03}},
        {"ctrl-k", "\x0b", {0x250B}},
        {"ctrl-x", "\x18", {0x2D18}},
        {"upper and lower case share the scan code", "aA", {0x1E61, 0x1E41}},
        {"shifted digit row", "!@)", {0x0221, 0x0340, 0x0B29}},
        {"ctrl-f10 as xterm sends it", "\x1b[21;5~", {0x6700}},
        {"shift-f1", "\x1b[1;2P", {0x5400}},
        {"cursor keys, CSI and SS3", "\x1b[A\x1bOB\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
        {"home end pgup pgdn ins del",
         "\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
         {0x4700, 0x4F00, 0x4900, 0x5100, 0x5200, 0x5300}},
        {"f1 and f10", "\x1bOP\x1b[21~", {0x3B00, 0x4400}},
        {"escape then a letter", "\x1bx", {0x011B, 0x2D78}},
        {"two escapes", "\x1b\x1b", {0x011B, 0x011B}},
        {"unknown sequence is dropped", "\x1b[99~z", {0x2C7A}},
        {"unfinished sequence is given back", "\x1b[", {0x011B, 0x1A5B}},
        {"e acute in UTF-8 is code page byte 82h", "\xc3\xa9", {0x0082}},
        {"box corner in UTF-8 is C9h", "\xe2\x95\x94", {0x00C9}},
        {"no-break space is FFh", "\xc2\xa0", {0x00FF}},
        {"a character the code page lacks is dropped", "\xe2\x82\xac!", {0x0221}},
        {"stray continuation byte is dropped", "\x80q", {0x1071}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_bytes(c.bytes), c.words) << c.name;
}

TEST(TerminalKeys, KeyboardRowsHaveTheirScanCodes) {
    const struct {
        const char* keys;
        // Scan code of the row's leftmost key; the keys to its right count up by one.
        uint8_t first_scan;
    } rows[] = {{"1234567890", 0x02}, {"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
    for (const auto& row : rows) {
        for (int i = 0; row.keys[i]; ++i) {
            uint8_t c = static_cast<uint8_t>(row.keys[i]);
            // The sum is done in int and before the shift: "w" is (10h + 1) << 8 | 77h = 1177h,
            // and "0", tenth in its row, is 0B30h.
            EXPECT_EQ(host::bios_key_for_ascii(c), (row.first_scan + i) << 8 | c) << row.keys[i];
        }
    }
}

TEST(TerminalKeys, CursesKeyCodes) {
    const struct {
        int code;
        // Wider than a key word so that -1, for codes with no BIOS key, cannot be mistaken for
        // FFFFh.
        int word;
    } cases[] = {
        {KEY_F(1), 0x3B00},  {KEY_F(5), 0x3F00},      {KEY_F(8), 0x4200},  {KEY_F(10), 0x4400},
        {KEY_HOME, 0x4700},  {KEY_UP, 0x4800},        {KEY_PPAGE, 0x4900}, {KEY_LEFT, 0x4B00},
        {KEY_RIGHT, 0x4D00}, {KEY_END, 0x4F00},       {KEY_DOWN, 0x5000},  {KEY_NPAGE, 0x5100},
        {KEY_IC, 0x5200},    {KEY_DC, 0x5300},        {KEY_F(34), 0x6700}, {KEY_F(25), 0x5E00},
        {KEY_F(13), 0x5400}, {KEY_BACKSPACE, 0x0E08}, {KEY_ENTER, 0x1C0D}, {KEY_RESIZE, -1},
        {KEY_MOUSE, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(host::bios_key_for_curses(c.code), c.word) << c.code;
}

// A function key that curses has already decoded cannot continue an escape sequence, so the held
// escape must come out first, as a key of its own.
TEST(TerminalKeys, PendingEscapeIsFlushedBeforeAFunctionKey) {
    host::KeyDecoder decoder;
    std::deque<uint16_t> out;
    decoder.feed_char(0x1B, out);
    decoder.feed_curses_key(KEY_F(5), out);
    decoder.end_of_input(out);
    // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), (std::vector<uint16_t>{0x011B, 0x3F00}));
}

}  // namespace
