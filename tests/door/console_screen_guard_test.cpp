// The local screen guard and the local screen helpers: the status bar rows
// 23 and 24 stay untouched by the work area's cursor moves, scrolls and line feeds.
#include <gtest/gtest.h>

#include <string>

#include "caller/screen_guard.h"
#include "platform/bios.h"
#include "platform/pc.h"
#include "tests/harness/harness.h"
#include "tests/support/console_test_fixture.h"

using console_test::cursor_at;
using console_test::label_rows;
using console_test::row_label;
using console_test::set_cursor;

namespace {

// Labels every row, then installs the guard on the video interrupt.
void label_and_guard() {
    label_rows();
    guard.saved_video_vector = getvect(INT_VIDEO);
    setvect(INT_VIDEO, screen_guard);
}

// Runs body on a labelled screen with the guard installed and reports the cursor.
harness::Result guarded(std::function<void()> body) {
    harness::Scenario s;
    return s.run([body] {
        label_and_guard();
        body();
        harness::report("cursor", cursor_at());
    });
}

// Scrolls a window up through the video interrupt.
void scroll_up(uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    video_scroll_up(lines, 0x07, {top, left}, {bottom, right});
}

// Writes one character by teletype and reports the registers it came back with.
void teletype(uint8_t c) {
    Regs regs{};
    regs.ah = VIDEO_TELETYPE;
    regs.al = c;
    int86(INT_VIDEO, regs);
    harness::report("ax", regs.ax);
    harness::report("dx", regs.dx);
}

// Rows 0 to 21 moved up one line, row 22 blank in 07h, rows 23 and 24 kept.
void expect_work_area_scrolled(const harness::Result& r) {
    for (int row = 0; row <= 21; ++row) EXPECT_EQ(r.row(row), row_label(row + 1)) << "row " << row;
    EXPECT_EQ(r.row(22), "");
    EXPECT_EQ(r.attr(22, 0), 0x07);
    EXPECT_EQ(r.attr(22, 79), 0x07);
    EXPECT_EQ(r.row(23), "R23");
    EXPECT_EQ(r.row(24), "R24");
}

// Every row shows its own label.
void expect_unscrolled(const harness::Result& r) {
    for (int row = 0; row < 25; ++row) EXPECT_EQ(r.row(row), row_label(row)) << "row " << row;
}

}  // namespace

TEST(ScreenGuard, CursorToTheStatusRowsScrollsTheWorkArea) {
    auto r = guarded([] { set_cursor(24, 10); });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    expect_work_area_scrolled(r);
    EXPECT_EQ(r.values["cursor"], "2200");
}

TEST(ScreenGuard, StandsAsideForTheStatusBarAndItself) {
    for (int which : {0, 1}) {
        auto r = guarded([which] {
            if (which == 0) guard.status_line_busy = 1;
            else guard.nesting = 1;
            set_cursor(24, 10);
            scroll_up(1, 0, 0, 24, 79);
        });
        EXPECT_EQ(r.values["cursor"], "2410") << which;
        // The whole screen scrolled: the labels moved past row 23.
        EXPECT_EQ(r.row(22), "R23") << which;
        EXPECT_EQ(r.row(23), "R24") << which;
    }
}

TEST(ScreenGuard, CursorInsideTheWorkAreaPassesUnchanged) {
    auto r = guarded([] { set_cursor(22, 40); });
    expect_unscrolled(r);
    EXPECT_EQ(r.values["cursor"], "2240");
}

TEST(ScreenGuard, ScrollOfTheWholeScreenStopsAtRow22) {
    auto r = guarded([] { scroll_up(1, 0, 0, 24, 79); });
    expect_work_area_scrolled(r);
}

TEST(ScreenGuard, ScrollWindowIsClippedToRow22AndWidenedToColumn79) {
    harness::Scenario s;
    auto r = s.run([] {
        label_rows();
        // Marks at column 60, outside the window as asked, inside it as clipped.
        for (uint8_t row : {6, 23}) {
            set_cursor(row, 60);
            video_write_char_attr('X', 0x07);
        }
        guard.saved_video_vector = getvect(INT_VIDEO);
        setvect(INT_VIDEO, screen_guard);
        scroll_up(1, 5, 10, 23, 40);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.row(4), "R04");
    EXPECT_EQ(r.row(5).substr(0, 3), "R05");   // left of the window
    EXPECT_EQ(r.screen.cells[5][60].ch, 'X');  // moved up from row 6
    EXPECT_EQ(r.screen.cells[6][60].ch, ' ');
    EXPECT_EQ(r.row(22), "R22");                // columns 0 to 9 stay
    EXPECT_EQ(r.screen.cells[23][60].ch, 'X');  // row 23 untouched
    EXPECT_EQ(r.row(24), "R24");
}

TEST(ScreenGuard, BlankingScrollOfTheWholeScreenBlanksRows0To22) {
    auto r = guarded([] { scroll_up(0, 0, 0, 24, 79); });
    for (int row = 0; row <= 22; ++row) EXPECT_EQ(r.row(row), "") << "row " << row;
    EXPECT_EQ(r.row(23), "R23");
    EXPECT_EQ(r.row(24), "R24");
}

TEST(ScreenGuard, LineFeedOnRow22ScrollsTheWorkArea) {
    auto r = guarded([] {
        set_cursor(22, 5);
        teletype('\n');
    });
    expect_work_area_scrolled(r);
    EXPECT_EQ(r.values["cursor"], "2200");
    // The request came back as a cursor read.
    EXPECT_EQ(r.values["ax"], std::to_string(0x0300));
    EXPECT_EQ(r.values["dx"], std::to_string(0x1600));
}

TEST(ScreenGuard, OtherTeletypeRequestsPassUnchanged) {
    struct Case {
        uint8_t row, column, c;
        int cursor;
    };
    const Case cases[] = {
        {21, 5, '\n', 2205},  // LF above row 22 moves down as the BIOS does
        {22, 5, '\r', 2200},  // CR on row 22
        {22, 5, 'Q', 2206},   // a character on row 22
    };
    for (const Case& c : cases) {
        auto r = guarded([c] {
            set_cursor(c.row, c.column);
            teletype(c.c);
        });
        EXPECT_EQ(r.values["cursor"], std::to_string(c.cursor)) << int(c.c);
        EXPECT_EQ(r.values["ax"], std::to_string(0x0E00 | c.c)) << int(c.c);
        EXPECT_EQ(r.row(0), "R00") << int(c.c);
        EXPECT_EQ(r.row(23), "R23") << int(c.c);
    }
}

TEST(ScreenGuard, LineFeedOnAStatusRowIsNotRewritten) {
    // With status_line_busy set (the status bar drawing) a LF on row 23 is
    // the BIOS's own: the cursor moves to row 24.
    auto r = guarded([] {
        guard.status_line_busy = 1;
        set_cursor(23, 3);
        teletype('\n');
    });
    EXPECT_EQ(r.values["cursor"], "2403");
    expect_unscrolled(r);
    // Without it the LF itself still passes as a teletype request.
    auto r2 = guarded([] {
        guard.status_line_busy = 1;
        set_cursor(23, 3);
        guard.status_line_busy = 0;
        teletype('\n');
    });
    EXPECT_EQ(r2.values["ax"], std::to_string(0x0E0A));
    EXPECT_EQ(r2.row(23), "R23");
    EXPECT_EQ(r2.row(24), "R24");
}

TEST(ScreenGuard, LongOutputNeverReachesTheStatusRows) {
    auto r = guarded([] {
        for (int i = 0; i < 40; ++i) {
            for (char c : "line " + std::to_string(i) + "\r\n") dos_console_out(static_cast<uint8_t>(c));
        }
    });
    EXPECT_EQ(r.row(21), "line 39");
    EXPECT_EQ(r.row(22), "");
    EXPECT_EQ(r.row(23), "R23");
    EXPECT_EQ(r.row(24), "R24");
    EXPECT_EQ(r.values["cursor"], "2200");
}

TEST(ScreenGuard, LocalClearLeavesTheStatusRows) {
    auto r = guarded([] {
        set_cursor(10, 10);
        local_clear();
    });
    for (int row = 0; row <= 22; ++row) {
        EXPECT_EQ(r.row(row), "") << "row " << row;
        EXPECT_EQ(r.attr(row, 0), 0x07) << "row " << row;
    }
    EXPECT_EQ(r.row(23), "R23");
    EXPECT_EQ(r.row(24), "R24");
    EXPECT_EQ(r.values["cursor"], "0");
}

namespace {

// A stand-in video BIOS that answers the mode request with fake_mode and
// records the last cursor shape set.
uint8_t fake_mode = 3;
uint16_t fake_shape = 0;

// The stand-in's handler.
void fake_video(Regs& regs) {
    if (regs.ah == VIDEO_GET_MODE) regs.al = fake_mode;
    else if (regs.ah == VIDEO_SET_CURSOR_SHAPE) fake_shape = regs.cx;
}

}  // namespace

TEST(ScreenGuard, SetCursorVisibleShapes) {
    struct Case {
        uint8_t mode, visible;
        uint16_t shape;
    };
    const Case cases[] = {
        {3, 0, 0x2000}, {7, 0, 0x2000}, {3, 1, 0x0607}, {7, 1, 0x0C0D}, {3, 5, 0x0607},
    };
    for (const Case& c : cases) {
        harness::Scenario s;
        auto r = s.run([c] {
            setvect(INT_VIDEO, fake_video);
            fake_mode = c.mode;
            harness::report("result", set_cursor_visible(c.visible));
            harness::report("shape", fake_shape);
        });
        EXPECT_EQ(r.values["result"], "1");
        EXPECT_EQ(r.values["shape"], std::to_string(c.shape)) << int(c.mode) << int(c.visible);
    }
}

TEST(ScreenGuard, SetCursorVisibleOnTheScreen) {
    harness::Scenario s;
    auto r = s.run([] {
        set_cursor_visible(0);
        Regs regs{};
        regs.ah = VIDEO_READ_CURSOR;
        int86(INT_VIDEO, regs);
        harness::report("hidden", regs.cx);
        set_cursor_visible(1);
    });
    EXPECT_EQ(r.values["hidden"], std::to_string(0x2000));
    EXPECT_TRUE(r.screen.cursor_visible());
    EXPECT_EQ(r.screen.cursor_shape, 0x0607);
}

namespace {

// What the displaced handler saw of the interrupt flag.
int seen_interrupts = -1;

// A displaced handler that notes the interrupt flag.
void note_interrupt_flag(Regs&) { seen_interrupts = interrupts_enabled() ? 1 : 0; }

}  // namespace

TEST(ScreenGuard, PassesOnWithInterruptsOffAndPutsTheFlagBack) {
    harness::Scenario s;
    auto r = s.run([] {
        guard.saved_video_vector = note_interrupt_flag;
        setvect(INT_VIDEO, screen_guard);
        for (bool on : {true, false}) {
            if (on) enable();
            else disable();
            Regs regs{};
            regs.ah = VIDEO_GET_MODE;
            int86(INT_VIDEO, regs);
            std::string name = on ? "on" : "off";
            harness::report(name + "_inside", seen_interrupts);
            harness::report(name + "_after", interrupts_enabled() ? 1 : 0);
        }
        enable();
    });
    EXPECT_EQ(r.values["on_inside"], "0");
    EXPECT_EQ(r.values["on_after"], "1");
    EXPECT_EQ(r.values["off_inside"], "0");
    EXPECT_EQ(r.values["off_after"], "0");
}
