// The video BIOS: services, and teletype behaving like a PC BIOS.
#include <vector>

#include "platform/machine/video.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine_test::MachineTest;

class VideoBios : public MachineTest {};

TEST_F(VideoBios, CursorShapeModeAndPositionRoundTrip) {
    video(VIDEO_SET_CURSOR_SHAPE, 0, 0, 0x2000);
    EXPECT_FALSE(screen().cursor_visible());
    set_cursor(12, 40);
    Regs r = video(VIDEO_READ_CURSOR);
    EXPECT_EQ(r.dh, 12);
    EXPECT_EQ(r.dl, 40);
    EXPECT_EQ(r.cx, 0x2000);
    r = video(VIDEO_GET_MODE);
    EXPECT_EQ(r.al, VIDEO_MODE_COLOR_TEXT);
    EXPECT_EQ(r.ah, 80);
    EXPECT_EQ(r.bh, 0);
    // Page 1 exists for reading only: its cursor reads 0, 0 and writes are ignored.
    video(VIDEO_SET_CURSOR, 0, 0x0100, 0, 0x0505);
    EXPECT_EQ(cursor(), 1240);
    r = video(VIDEO_READ_CURSOR, 0, 0x0100);
    EXPECT_EQ(r.dx, 0);
    video(VIDEO_WRITE_CHAR_ATTR, 'Z', 0x0117, 3);
    EXPECT_EQ(row(12), "");
}

TEST_F(VideoBios, WriteCharKeepsCursorAndAttributeRules) {
    set_cursor(3, 78);
    video(VIDEO_WRITE_CHAR_ATTR, 'x', 0x001F, 4);  // runs on past the row end
    EXPECT_EQ(cursor(), 378);
    EXPECT_EQ(screen().cells[3][78], (machine::Cell{'x', 0x1F}));
    EXPECT_EQ(screen().cells[4][1], (machine::Cell{'x', 0x1F}));
    EXPECT_EQ(screen().cells[4][2].ch, ' ');
    video(VIDEO_WRITE_CHAR, 'y', 0x0000, 1);
    EXPECT_EQ(screen().cells[3][78], (machine::Cell{'y', 0x1F}));
    Regs r = video(VIDEO_READ_CHAR_ATTR);
    EXPECT_EQ(r.al, 'y');
    EXPECT_EQ(r.ah, 0x1F);
    // A run never passes the end of the screen.
    set_cursor(24, 79);
    video(VIDEO_WRITE_CHAR_ATTR, 'e', 0x0007, 500);
    EXPECT_EQ(screen().cells[24][79].ch, 'e');
}

TEST_F(VideoBios, ScrollMovesTheWindowAndBlanksWithBh) {
    letter_rows();
    video(VIDEO_SCROLL_UP, 2, 0x4700, 0x0503, 0x0A06);  // rows 5-10, columns 3-6, 2 lines
    EXPECT_EQ(screen().cells[5][3].ch, 'H');
    EXPECT_EQ(screen().cells[8][6].ch, 'K');
    EXPECT_EQ(screen().cells[9][3], (machine::Cell{' ', 0x47}));
    EXPECT_EQ(screen().cells[10][6], (machine::Cell{' ', 0x47}));
    EXPECT_EQ(screen().cells[5][2].ch, 'F');  // outside the window
    EXPECT_EQ(screen().cells[11][3].ch, 'L');
    // AL 0 blanks the window; a window past the screen edge is cut to it.
    video(VIDEO_SCROLL_UP, 0, 0x0700, 0x0000, 0xFFFF);
    for (int r = 0; r < SCREEN_ROWS; ++r) EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(screen().cells[24][79].attr, 0x07);
}

TEST_F(VideoBios, ScrollDownMovesTheWindowAndBlanksItsTopWithBh) {
    letter_rows();
    video(VIDEO_SCROLL_DOWN, 2, 0x4700, 0x0503, 0x0A06);  // rows 5-10, columns 3-6, 2 lines
    EXPECT_EQ(screen().cells[5][3], (machine::Cell{' ', 0x47}));
    EXPECT_EQ(screen().cells[6][6], (machine::Cell{' ', 0x47}));
    EXPECT_EQ(screen().cells[7][3].ch, 'F');
    EXPECT_EQ(screen().cells[10][6].ch, 'I');
    EXPECT_EQ(screen().cells[7][2].ch, 'H');  // outside the window
    EXPECT_EQ(screen().cells[11][3].ch, 'L');
    video(VIDEO_SCROLL_DOWN, 0, 0x0700, 0x0000, 0xFFFF);
    for (int r = 0; r < SCREEN_ROWS; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(VideoBios, EveryChangeBumpsTheGeneration) {
    uint32_t g = screen().generation;
    set_cursor(1, 1);
    EXPECT_GT(screen().generation, g);
    g = screen().generation;
    video(VIDEO_WRITE_CHAR, 'a', 0, 1);
    EXPECT_GT(screen().generation, g);
    g = screen().generation;
    video(VIDEO_READ_CURSOR);
    EXPECT_EQ(screen().generation, g);
}

TEST_F(VideoBios, TeletypeControlsAndWrap) {
    teletype("ab\bc");
    EXPECT_EQ(row(0), "ac");
    EXPECT_EQ(cursor(), 2);
    teletype("\b\b\b");  // BS stops at column 0
    EXPECT_EQ(cursor(), 0);
    teletype("\a");
    EXPECT_EQ(console->bells, 1);
    EXPECT_EQ(row(0), "ac");
    set_cursor(2, 5);
    teletype("\r\n");
    EXPECT_EQ(cursor(), 300);
    teletype("\n");  // LF keeps the column
    set_cursor(4, 79);
    teletype("XY");
    EXPECT_EQ(screen().cells[4][79].ch, 'X');
    EXPECT_EQ(screen().cells[5][0].ch, 'Y');
    EXPECT_EQ(cursor(), 501);
    // Teletype keeps the cell's attribute.
    screen().cells[6][0].attr = 0x4E;
    set_cursor(6, 0);
    teletype("q");
    EXPECT_EQ(screen().cells[6][0], (machine::Cell{'q', 0x4E}));
}

TEST_F(VideoBios, LineFeedOrWrapOnTheLastRowScrollsAllTwentyFiveRows) {
    letter_rows();
    set_cursor(24, 7);
    teletype("\n");
    EXPECT_EQ(screen().cells[0][0].ch, 'B');
    EXPECT_EQ(screen().cells[23][0].ch, 'Y');
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(screen().cells[24][0].attr, 0x1E);  // the attribute found at the cursor
    EXPECT_EQ(cursor(), 2407);
    set_cursor(24, 79);
    teletype("Z");
    EXPECT_EQ(screen().cells[23][79].ch, 'Z');
    EXPECT_EQ(screen().cells[0][0].ch, 'C');
    EXPECT_EQ(cursor(), 2400);
}

// Records the service numbers that reach vector 10h, then chains.
std::vector<int> g_seen;
InterruptHandler g_saved = nullptr;
void recording_hook(Regs& regs) {
    g_seen.push_back(regs.ah << 8 | (regs.ah == VIDEO_SET_CURSOR ? regs.dh : regs.al));
    g_saved(regs);
}

TEST_F(VideoBios, AHookSeesTeletypesOwnRequests) {
    g_seen.clear();
    g_saved = getvect(INT_VIDEO);
    setvect(INT_VIDEO, recording_hook);
    set_cursor(22, 79);
    g_seen.clear();
    teletype("x");
    // the request, read cursor, write the character, the wrap's move to row 23
    const std::vector<int> wrap = {0x0E00 | 'x', 0x0300, 0x0A00 | 'x', 0x0217};
    EXPECT_EQ(g_seen, wrap);
    set_cursor(24, 0);
    g_seen.clear();
    teletype("\n");
    // the request, read cursor, cursor placed, attribute read, the scroll
    const std::vector<int> feed = {0x0E0A, 0x0300, 0x0218, 0x0800, 0x0601};
    EXPECT_EQ(g_seen, feed);
    setvect(INT_VIDEO, g_saved);
}

}  // namespace
