// The status bar: its three pages on rows 23 and 24, colours, the cursor
// put back, lines that never wrap or scroll, and the once-a-minute clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "caller/output.h"
#include "caller/paging.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "session/door_session.h"
#include "sysop/status_bar.h"
#include "tests/harness/harness.h"

namespace {

// 2026-12-22 13:07:30 UTC on the virtual clock.
constexpr int64_t START = 1797944850;
constexpr uint8_t BAR = 0x70;        // black on white
constexpr uint8_t BAR_BLINK = 0xF0;  // black on white, blinking

// The caller of the tests: the fields the pages show.
void caller(bool local) {
    DoorSession& s = door_session;
    local_mode = local ? 1 : 0;
    s.node_number = 1;
    s.connect_baud = static_cast<int16_t>(57600);
    strcpy(s.user_name, "Rick Greer");
    strcpy(s.start_time_text, "12:58");
    strcpy(s.last_date_called, "03/14/88");
    s.times_on = 1456;
    s.security_level = 110;
    s.total_uploads = 3;
    s.total_downloads = 4;
    strcpy(s.city, "Lewisville, Tx.");
    strcpy(s.home_phone, "214 221-7814");
    strcpy(s.business_phone, "214 221-7815");
    strcpy(s.password, "SECRET");
    strcpy(s.expiration_date, "01/01/99");
    paging.page_length = 23;
}

// Row r of the live screen, trailing spaces cut.
std::string live_row(int r) {
    std::string line;
    for (const auto& cell : machine::current().screen().cells[r]) line.push_back(static_cast<char>(cell.ch));
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// Puts the cursor of page 0 at row, column.
void set_cursor(uint8_t row, uint8_t column) { video_set_cursor(row, column); }

// Moves the virtual clock on.
void advance(int seconds) { machine::current().clock().advance_ns(int64_t(seconds) * 1000000000); }

// Draws one page for a caller and returns the finished screen.
harness::Result draw(int16_t page, bool local) {
    harness::Scenario s;
    s.start_wall_seconds = START;
    return s.run([page, local] {
        caller(local);
        status_bar_draw(page);
    });
}

TEST(StatusBar, PagesShowTheirTwoLines) {
    struct PageCase {
        int16_t page;
        bool local;
        std::string row23, row24;
    };
    const std::vector<PageCase> cases = {
        {0, true, " 1 (Local) Rick Greer                                              12:58  13:07",
         " 03/14/88  TO = 1456    Level = 110    U =    3    D =    4        [End]=Keys"},
        {0, false, " 1 (57600) Rick Greer                                              12:58  13:07",
         " 03/14/88  TO = 1456    Level = 110    U =    3    D =    4        [End]=Keys"},
        {2, true, "            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat",
         "          [Home] = User Info      [CF10] = Answer Page      [\x18\x19] = Time"},
        {4, false, " Lewisville, Tx.                 Home : 214 221-7814    Bus : 214 221-7815",
         " Pwrd : ******           Subscription : 01/01/99       Page : 23"},
    };
    for (const auto& c : cases) {
        harness::Result r = draw(c.page, c.local);
        ASSERT_EQ(r.exit_code, harness::RETURNED) << c.page;
        EXPECT_EQ(r.row(23), c.row23) << "page " << c.page;
        EXPECT_EQ(r.row(24), c.row24) << "page " << c.page;
        EXPECT_EQ(r.attr(23, 0), BAR) << c.page;
        EXPECT_EQ(r.attr(24, 79), BAR) << c.page;
        EXPECT_EQ(r.row(22), "") << c.page;  // nothing scrolled up into the work area
        if (c.page == 0) {
            EXPECT_EQ(r.attr(23, 75), BAR);
            EXPECT_EQ(r.attr(23, 76), BAR_BLINK);  // the clock's colon
            EXPECT_EQ(r.attr(23, 77), BAR);
        }
    }
}

TEST(StatusBar, CursorGoesBackAndTheNextLocalColourIsBrightYellow) {
    for (int16_t page : {0, 2, 4}) {
        harness::Scenario s;
        harness::Result r = s.run([page] {
            caller(true);
            set_cursor(5, 10);
            status_bar_draw(page);
            console_putc('Y');
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.screen.cells[5][10].ch, 'Y') << page;
        EXPECT_EQ(r.attr(5, 10), 0x0E) << page;
        EXPECT_EQ(r.screen.cursor_row, 5) << page;
        EXPECT_EQ(r.screen.cursor_col, 11) << page;
        EXPECT_TRUE(r.screen.cursor_visible()) << page;
    }
}

TEST(StatusBar, LongOrControlTextNeverWrapsOrScrolls) {
    harness::Scenario s;
    harness::Result r = s.run([] {
        caller(false);
        DoorSession& d = door_session;
        strcpy(d.user_name, "\r\n\x1b[2J\x1b[1;1HABCDEFGHIJKLMNOPQRSTUVWXYZ\a\b\t");
        d.node_number = -32768;
        d.times_on = -2000000000;
        d.total_uploads = 2000000000;
        d.total_downloads = -2000000000;
        memset(d.city, 'C', 30);
        memset(d.home_phone, 'H', 14);
        memset(d.business_phone, 'B', 97);
        memset(d.password, 'P', 20);
        paging.page_length = -32768;
        console_printf("TOP");
        for (int16_t page : {0, 2, 4, 0}) {
            status_bar_draw(page);
            harness::report("top " + std::to_string(page), live_row(0));
            harness::report("row23 " + std::to_string(page), live_row(23));
        }
        harness::report("last cell", machine::current().screen().cells[24][79].ch);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    for (const char* page : {"0", "2", "4"})
        EXPECT_EQ(r.values.at(std::string("top ") + page), "TOP") << page;
    EXPECT_EQ(r.values.at("last cell"), std::to_string(' '));
    // Row 23 is cut at 80 columns and row 24 at 79.
    EXPECT_EQ(r.values.at("row23 4").size(), 80u);
    EXPECT_EQ(r.values.at("row23 4").substr(0, 31), " " + std::string(30, 'C'));
    EXPECT_EQ(r.row(23).substr(0, 11), "-32768 (576");
    EXPECT_EQ(r.row(24).size(), 79u);
    // The caller line keeps its last colour after a cut: row 24 is not blinking.
    EXPECT_EQ(r.attr(24, 0), BAR);
}

TEST(StatusBar, ClockRefreshesOnceAMinuteOnlyOnTheCallerLine) {
    harness::Scenario s;
    s.start_wall_seconds = START;
    harness::Result r = s.run([] {
        caller(true);
        status_bar_draw(0);
        set_cursor(7, 3);
        status_clock();  // the first call only notes the time
        advance(59);     // 13:08:29
        status_clock();
        harness::report("after 59", live_row(23).substr(74));
        advance(1);  // 13:08:30
        status_clock();
        harness::report("after 60", live_row(23).substr(74));
        const auto& screen = machine::current().screen();
        harness::report("cursor", screen.cursor_row * 100 + screen.cursor_col);
        harness::report("visible", screen.cursor_visible() ? 1 : 0);
        harness::report("colon", screen.cells[23][76].attr);
        advance(50);  // 13:09:20: 50 seconds after the refresh
        status_clock();
        harness::report("50 after", live_row(23).substr(74));
        status_bar_draw(2);
        std::string keys = live_row(23);
        advance(120);
        status_clock();
        harness::report("page 2 unchanged", live_row(23) == keys ? 1 : 0);
        status_bar_draw(0);  // shows the present time: 13:11
        harness::report("redrawn", live_row(23).substr(74));
        // The redraw did not restart the interval: the next call refreshes.
        harness::report("interval kept", status_bar.clock_last_time == START + 60 ? 1 : 0);
        status_clock();
        harness::report("refreshed after redraw", status_bar.clock_last_time == rt_time() ? 1 : 0);
        // A clock set back (the last refresh now in the future) refreshes nothing.
        status_bar.clock_last_time = rt_time() + 3600;
        advance(120);
        status_clock();
        harness::report("set back", status_bar.clock_last_time == rt_time() + 3600 - 120 ? 1 : 0);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values.at("after 59"), "13:07");
    EXPECT_EQ(r.values.at("after 60"), "13:08");
    EXPECT_EQ(r.values.at("cursor"), "703");
    EXPECT_EQ(r.values.at("visible"), "1");
    EXPECT_EQ(r.values.at("colon"), std::to_string(BAR_BLINK));
    EXPECT_EQ(r.values.at("50 after"), "13:08");
    EXPECT_EQ(r.values.at("page 2 unchanged"), "1");
    EXPECT_EQ(r.values.at("redrawn"), "13:11");
    EXPECT_EQ(r.values.at("interval kept"), "1");
    EXPECT_EQ(r.values.at("refreshed after redraw"), "1");
    EXPECT_EQ(r.values.at("set back"), "1");
}

}  // namespace
