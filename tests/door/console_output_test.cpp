// The caller output primitives: what reaches the caller's line, in what
// order, and what the local screen gets.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "caller/output.h"
#include "caller/paging.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "tests/harness/harness.h"
#include "tests/support/console_test_fixture.h"
#include "tests/support/serial_rig.h"

using console_test::erase_units;
using console_test::open_remote_line;
using console_test::remote_scenario;

namespace {

// Compared byte for byte, so the spelling must stay as the door sends it. The text is 32
// characters long with its trailing space, which is where the 32 in erase_units(32) below comes
// from; change one and the other must follow. The paging tests expect a longer prompt, with a
// Redisplay choice, while a file is being displayed.
const std::string MORE_PLAIN = "MORE - [Y]es, [N]o, [C]ontinous ";

}  // namespace

// The flags are passed as bell, then line end, but the bytes go out the other way round: text, CR
// LF, then 07h.
TEST(ConsoleOutput, PutStringSendsTextThenLineEndThenBell) {
    auto s = remote_scenario();
    auto r = s.run([] {
        open_remote_line();
        put_string("Hello", BEEP, NEWLINE);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.line_output, "Hello\r\n\x07");
    EXPECT_EQ(r.row(0), "Hello");
    EXPECT_EQ(r.bells, 0);  // the beep is never sounded locally
}

TEST(ConsoleOutput, PutStringPageCheckRunsBeforeTheBell) {
    auto s = remote_scenario();
    // The script answers only once the prompt has reached the caller's line; the Y lets put_string
    // finish and send its bell.
    s.expect("MORE").send("Y");
    auto r = s.run([] {
        open_remote_line();
        // With a page of one line, the single line end of this put_string already fills the page,
        // so the prompt falls between the CR LF and the bell.
        paging.page_length = 1;
        paging.pausing_enabled = 1;
        put_string("Hi", BEEP, NEWLINE);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.line_output, "Hi\r\n" + MORE_PLAIN + erase_units(32) + "\x07");
}

// A flag counts as set only when it equals 1. If 2 were taken as true, a line end and a bell would
// follow the A; instead A, B and C run together and the one CR LF comes from the last call.
TEST(ConsoleOutput, FlagsOtherThanOneActLikeZero) {
    auto s = remote_scenario();
    auto r = s.run([] {
        open_remote_line();
        put_string("A", 2, 2);
        put_string("B", NO_BEEP, NO_NEWLINE);
        put_string("C", NO_BEEP, NEWLINE);
    });
    EXPECT_EQ(r.line_output, "ABC\r\n");
}

TEST(ConsoleOutput, PutColorOnlyWithAnsi) {
    auto s = remote_scenario();
    auto r = s.run([] {
        open_remote_line();
        ansi_mode = 0;
        put_color(color_bright_red);
        put_string("x", NO_BEEP, NO_NEWLINE);
        ansi_mode = 1;
        put_color(color_bright_red);
        put_string("y", NO_BEEP, NO_NEWLINE);
    });
    EXPECT_EQ(r.line_output, "x\x1b[0;1;31my");
    // Locally the same: x stays light grey, y is bright red.
    EXPECT_EQ(r.row(0), "xy");
    EXPECT_EQ(r.attr(0, 0), 0x07);
    // 0Ch is red (4) plus 8 for bright, the local counterpart of the 1;31 in the sequence sent to
    // the caller.
    EXPECT_EQ(r.attr(0, 1), 0x0C);
}

TEST(ConsoleOutput, EachColourShowsAsItsPcColourOnBothScreens) {
    // An X in each of the sixteen colours: on the sysop's screen, and on the
    // caller's, which gets the same bytes (played here through an ANSI
    // screen of its own on row 2). PC colour numbers: black 0, blue 1,
    // green 2, cyan 3, red 4, magenta 5, brown 6, grey 7, bright + 8.
    struct Case {
        const char* name;
        const char* colour;
        uint8_t attr;
    };
    // Static, so that the lambda below can use the table without capturing it.
    static const Case cases[] = {
        {"black", color_black, 0x00},
        {"red", color_red, 0x04},
        {"green", color_green, 0x02},
        {"yellow", color_yellow, 0x06},
        {"blue", color_blue, 0x01},
        {"magenta", color_magenta, 0x05},
        {"cyan", color_cyan, 0x03},
        {"white", color_white, 0x07},
        {"bright black", color_bright_black, 0x08},
        {"bright red", color_bright_red, 0x0C},
        {"bright green", color_bright_green, 0x0A},
        {"bright yellow", color_bright_yellow, 0x0E},
        {"bright blue", color_bright_blue, 0x09},
        {"bright magenta", color_bright_magenta, 0x0D},
        {"bright cyan", color_bright_cyan, 0x0B},
        {"bright white", color_bright_white, 0x0F},
    };
    auto s = remote_scenario();
    auto r = s.run([] {
        open_remote_line();
        ansi_mode = 1;
        for (const Case& c : cases) {
            put_color(c.colour);
            put_char('X');
        }
        console_test::set_cursor(2, 0);
        // Replays everything sent to the caller through the local ANSI screen. The cursor was
        // moved to row 2 first, so the replayed letters leave the sysop's row 0 intact for
        // comparison.
        for (unsigned char b : serial_rig::caller_line()->from_door) dos_console_out(b);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.row(0), std::string(16, 'X'));
    EXPECT_EQ(r.row(2), std::string(16, 'X')) << "the caller gets only colours and the letters";
    // One X was printed per case, in table order, so the index is also the screen column: bright
    // red is entry 9 and is checked at column 9 for 0Ch.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int col = static_cast<int>(i);
        EXPECT_EQ(r.attr(0, col), cases[i].attr) << cases[i].name << " for the sysop";
        EXPECT_EQ(r.attr(2, col), cases[i].attr) << cases[i].name << " for the caller";
    }
}

TEST(ConsoleOutput, ClearScreenSendsFormFeedOrAnsiClearAndKeepsStatusRows) {
    for (int ansi : {0, 1}) {
        auto s = remote_scenario();
        auto r = s.run([ansi] {
            open_remote_line();
            // Rows get a label first, so that an empty row afterwards proves it was cleared and
            // R23 and R24 prove the status rows were left alone.
            console_test::label_rows();
            ansi_mode = static_cast<int16_t>(ansi);
            clear_screen();
            harness::report("cursor", console_test::cursor_at());
        });
        EXPECT_EQ(r.line_output, ansi ? "\x1b[2J" : "\x0c") << "ansi " << ansi;
        for (int row = 0; row <= 22; ++row) EXPECT_EQ(r.row(row), "") << "row " << row;
        EXPECT_EQ(r.row(23), "R23");
        EXPECT_EQ(r.row(24), "R24");
        EXPECT_EQ(r.values["cursor"], "0");
    }
}

TEST(ConsoleOutput, LocalSessionSendsNothing) {
    harness::Scenario s;
    auto r = s.run([] {
        console_test::local_session();
        // ANSI is switched on so that the colour, erase and clear calls would have sequences to
        // send; the line must stay empty even then.
        ansi_mode = 1;
        put_string("Local", BEEP, NEWLINE);
        put_color(color_bright_green);
        erase_chars(2);
        put_char('!');
        clear_screen();
        put_string("After", NO_BEEP, NO_NEWLINE);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.line_output, "");
    EXPECT_EQ(r.bells, 0);
    EXPECT_EQ(r.row(0), "After");
}

TEST(ConsoleOutput, NewLinesRunsThePageCheckAfterEachLine) {
    auto s = remote_scenario();
    s.expect("MORE").send("Y").expect("MORE").send("Y");
    auto r = s.run([] {
        open_remote_line();
        paging.page_length = 1;
        paging.pausing_enabled = 1;
        new_lines(2);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    const std::string pause = MORE_PLAIN + erase_units(32);
    // Each line end is followed by its own prompt and erase. A check made once after both line
    // ends would give CR LF twice and then a single pause.
    EXPECT_EQ(r.line_output, "\r\n" + pause + "\r\n" + pause);
}

TEST(ConsoleOutput, NewLinesCountsLinesOutsideADisplay) {
    auto s = remote_scenario();
    auto r = s.run([] {
        open_remote_line();
        // Three lines stay well below 24, so the count is not restarted. With a page length of 2,
        // for example, five checks outside a display leave a count of 1.
        paging.page_length = 24;
        new_lines(3);
        harness::report("lines", paging.line_count);
    });
    EXPECT_EQ(r.line_output, "\r\n\r\n\r\n");
    EXPECT_EQ(r.values["lines"], "3");
}

TEST(ConsoleOutput, EraseCharsNothingForZeroOrLess) {
    auto s = remote_scenario();
    auto r = s.run([] {
        open_remote_line();
        put_string("abc", NO_BEEP, NO_NEWLINE);
        // Zero and negative counts must add nothing: only the last call erases, leaving "a" of
        // "abc" on the screen and exactly two erase units on the line.
        erase_chars(0);
        erase_chars(-3);
        erase_chars(2);
    });
    EXPECT_EQ(r.line_output, "abc" + erase_units(2));
    EXPECT_EQ(r.row(0), "a");
}

TEST(ConsoleOutput, PutCharPassesBytesAndCountsOnlyLineFeeds) {
    auto s = remote_scenario();
    auto r = s.run([] {
        open_remote_line();
        // A page of 24 keeps the single line feed far from a page boundary, so the count can be
        // read as it stands: 0 after the CR, 1 after the LF.
        paging.page_length = 24;
        put_char('A');
        put_char('\r');
        harness::report("after_cr", paging.line_count);
        put_char('\n');
        harness::report("after_lf", paging.line_count);
        put_char(0x1A);
        put_char(0xFF);
    });
    EXPECT_EQ(r.line_output, std::string("A\r\n\x1a\xff", 5));
    EXPECT_EQ(r.values["after_cr"], "0");
    EXPECT_EQ(r.values["after_lf"], "1");
}

TEST(ConsoleOutput, LocalSideIsWrittenBeforeTheCallerGetsAByte) {
    // The caller's line holds every send at its first byte; at that moment
    // the local screen must already show the whole operation's text.
    auto s = remote_scenario();
    auto r = s.run([] {
        open_remote_line();
        machine::LoopbackLine* line = serial_rig::caller_line();
        std::string seen;
        // Runs while a send waits for CTS. It notes the first screen row and the bytes sent so
        // far, then raises CTS so that the send can go on; without that the wait would not end.
        // Once CTS is up, further calls return at once, which gives one note per operation.
        machine::current().set_idle_hook([&] {
            if (line->cts) return;
            std::string screen = harness::screen_text(machine::current().screen());
            seen += screen.substr(0, screen.find('\n')) + "|" + line->from_door + ";";
            line->cts = true;
        });
        // CTS is dropped again before each operation, since the hook raised it during the one
        // before.
        line->cts = false;
        put_string("Hello", NO_BEEP, NO_NEWLINE);
        line->cts = false;
        put_char('Q');
        line->cts = false;
        erase_chars(1);
        harness::report("seen", seen);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    // Each note reads screen|line. In the second, Q is on the screen while the line still ends at
    // Hello; in the third, Q is already gone from the screen but the line has no erase bytes yet.
    EXPECT_EQ(r.values["seen"], "Hello|;HelloQ|Hello;Hello|HelloQ;");
    EXPECT_EQ(r.line_output, "HelloQ\b \b");
}
