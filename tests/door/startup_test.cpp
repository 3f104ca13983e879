// Door start-up and shutdown: the fixed order, the vectors installed and put
// back, the farewell, and the failures before and during start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/door_menu.h"
#include "caller/output.h"
#include "caller/paging.h"
#include "caller/screen_guard.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "session/utility.h"
#include "sysop/random.h"
#include "tests/harness/harness.h"
#include "tests/support/serial_rig.h"

namespace {

using harness::has;

// Sets the configuration fields start-up reads.
void configure(bool pcboard = false) {
    strcpy(door_session.drop_dir, ".");
    strcpy(door_session.bbs_name, "Test BBS");
    door_session.pcboard_flag = pcboard ? 1 : 0;
}

// Makes dos_exit throw, so the body can look at the machine after shutdown.
void throw_on_exit() {
    machine::current().set_exit_hook([](int code) { throw machine::DoorExit{code}; });
}

// Starts up, reports the vectors, shuts down with code and reports the
// vectors again, and what the local console writes next.
void start_and_stop(int16_t code) {
    configure();
    InterruptHandler video = getvect(INT_VIDEO);
    InterruptHandler ctrl_break = getvect(INT_CTRL_BREAK);
    door_startup();
    harness::report("guard_installed", getvect(INT_VIDEO) == screen_guard ? 1 : 0);
    harness::report("guard_chains", guard.saved_video_vector == video ? 1 : 0);
    harness::report("break_harmless", getvect(INT_CTRL_BREAK) == null_break_handler ? 1 : 0);
    harness::report("ctrl_c_harmless", getvect(INT_CTRL_C) == null_break_handler ? 1 : 0);
    bool seeded = false;
    for (int32_t entry : random_generator.table) seeded = seeded || entry != 0;
    harness::report("seeded", seeded ? 1 : 0);
    throw_on_exit();
    try {
        door_shutdown(code);
    } catch (const machine::DoorExit&) {
        harness::report("video_back", getvect(INT_VIDEO) == video ? 1 : 0);
        harness::report("break_back", getvect(INT_CTRL_BREAK) == ctrl_break ? 1 : 0);
        harness::report("ctrl_c_left", getvect(INT_CTRL_C) == null_break_handler ? 1 : 0);
        console_putc('W');  // in the colour shutdown leaves behind
        throw;
    }
}

// Finds the cell holding the last 'W' on the screen and returns its attribute.
int attribute_of_marker(const harness::Result& r) {
    for (int row = 22; row >= 0; --row)
        for (int col = 0; col < 80; ++col)
            if (r.screen.cells[row][col].ch == 'W' && r.row(row) == std::string(col, ' ') + "W")
                return r.attr(row, col);
    return -1;
}

TEST(Startup, LocalSessionInstallsAndRemovesTheVectors) {
    harness::Scenario s;
    s.file("DOOR.SYS", harness::drop_file(false));
    harness::Result r = s.run([] { start_and_stop(0); });
    ASSERT_EQ(r.exit_code, EXIT_NORMAL);
    for (const char* key : {"guard_installed", "guard_chains", "break_harmless", "ctrl_c_harmless", "seeded",
                            "video_back", "break_back", "ctrl_c_left"})
        EXPECT_EQ(r.values.at(key), "1") << key;
    // The farewell after two line ends, in bright yellow; no pause locally.
    EXPECT_EQ(r.row(0), "");
    EXPECT_EQ(r.row(1), "");
    EXPECT_EQ(r.row(2), "Returning to Test BBS.");
    EXPECT_EQ(r.attr(2, 0), 0x0E);
    EXPECT_LT(r.virtual_seconds, 1.0);
    EXPECT_EQ(attribute_of_marker(r), 0x07);  // plain white after shutdown
    // The status bar was drawn as start-up's last step.
    EXPECT_TRUE(has(r.row(23), "(Local) Rick Greer")) << r.row(23);
}

TEST(Startup, RemoteSessionClearsTheCallerAndSaysGoodbye) {
    struct RemoteCase {
        const char* label;
        const char* graphics;
        std::string clear;
        std::string farewell;
    };
    const std::vector<RemoteCase> cases = {
        {"ANSI", "GR", "\x1b[2J", "\x1b[0;1;33m\r\n\r\nReturning to Test BBS.\r\n"},
        {"plain", "NG", "\x0c", "\r\n\r\nReturning to Test BBS.\r\n"},
    };
    for (const auto& c : cases) {
        harness::Scenario s;
        s.remote = true;
        std::string drop = harness::drop_file(true);
        drop.replace(drop.find("\r\nGR\r\n"), 6, std::string("\r\n") + c.graphics + "\r\n");
        s.file("DOOR.SYS", drop);
        harness::Result r = s.run([] { start_and_stop(0); });
        ASSERT_EQ(r.exit_code, EXIT_NORMAL) << c.label;
        EXPECT_EQ(r.line_output.substr(0, c.clear.size()), c.clear) << c.label;
        EXPECT_EQ(r.line_output.substr(c.clear.size()), c.farewell) << c.label;
        EXPECT_GE(r.virtual_seconds, 1.9) << c.label;  // the 36-tick pause
        EXPECT_EQ(r.values.at("video_back"), "1") << c.label;
        // Nothing of the status bar reaches the caller.
        EXPECT_FALSE(has(r.line_output, "Keys")) << c.label;
    }
}

TEST(Startup, ShutdownMinus99SkipsTheFarewellAndThePause) {
    harness::Scenario s;
    s.remote = true;
    s.file("DOOR.SYS", harness::drop_file(true));
    harness::Result r = s.run([] { start_and_stop(EXIT_DOOR_CHOSEN); });
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_EQ(r.line_output, "\x1b[2J");
    EXPECT_FALSE(has(r.screen_text, "Returning"));
    EXPECT_LT(r.virtual_seconds, 1.0);
    EXPECT_EQ(r.values.at("video_back"), "1");
    EXPECT_EQ(r.values.at("break_back"), "1");
}

TEST(Startup, MissingDropFileExitsWithOneBeforeAnythingIsInstalled) {
    for (bool pcboard : {false, true}) {
        harness::Scenario s;
        harness::Result r = s.run([pcboard] {
            configure(pcboard);
            InterruptHandler video = getvect(INT_VIDEO);
            throw_on_exit();
            try {
                door_startup();
            } catch (const machine::DoorExit&) {
                harness::report("video_untouched", getvect(INT_VIDEO) == video ? 1 : 0);
                harness::report("break_untouched", getvect(INT_CTRL_BREAK) != null_break_handler ? 1 : 0);
                throw;
            }
        });
        EXPECT_EQ(r.exit_code, EXIT_CANNOT_OPEN);
        // The spec's words, then for the sysop the path looked at and why.
        EXPECT_EQ(r.stdout_text, std::string(pcboard ? "\n\nCould Not Read PCBOARD.SYS\n"
                                                     : "\n\nCould Not Read DOOR.SYS\n") +
                                     ".\\DOOR.SYS: No such file or directory\n");
        EXPECT_EQ(r.values.at("video_untouched"), "1");
        EXPECT_EQ(r.values.at("break_untouched"), "1");
        EXPECT_EQ(r.row(23), "");  // no status bar
    }
}

TEST(Startup, PortThatCannotBeOpenedEndsWithOne) {
    harness::Scenario s;  // no UART on the bus
    s.file("DOOR.SYS", harness::drop_file(true));
    harness::Result r = s.run([] {
        configure();
        InterruptHandler ctrl_break = getvect(INT_CTRL_BREAK);
        throw_on_exit();
        try {
            door_startup();
        } catch (const machine::DoorExit&) {
            harness::report("break_untouched", getvect(INT_CTRL_BREAK) == ctrl_break ? 1 : 0);
            throw;
        }
    });
    EXPECT_EQ(r.exit_code, EXIT_CANNOT_OPEN);
    EXPECT_TRUE(has(r.screen_text, "Cannot Open Communications Port!\n")) << r.screen_text;
    EXPECT_TRUE(has(r.screen_text, "Returning to Test BBS.")) << r.screen_text;
    EXPECT_EQ(r.values.at("break_untouched"), "1");
}

// The door's own receive ring, as start-up opens it: a flood the door does
// not read keeps the newest 1199 bytes (a ring of 1200 keeps one slot free
// to tell full from empty), the older ones dropped.
TEST(Startup, TheStartedDoorsReceiveRingKeepsTheNewest1199BytesOfAFlood) {
    harness::Scenario s;
    s.remote = true;
    s.file("DOOR.SYS", harness::drop_file(true));
    harness::Result r = s.run([] {
        configure();
        door_startup();
        std::string flood;
        for (int i = 0; i < 5000; ++i) flood.push_back(static_cast<char>(i % 251));
        machine::LoopbackLine* line = serial_rig::caller_line();
        line->to_door.insert(line->to_door.end(), flood.begin(), flood.end());
        // Time passes with the door in its own pauses: the line fills the
        // UART, and the UART's interrupt the ring.
        for (int second = 0; second < 100 && !line->to_door.empty(); ++second) tick_delay(18);
        tick_delay(2);
        std::string kept;
        for (int16_t c = serial_get_char(); c >= 0; c = serial_get_char())
            kept.push_back(static_cast<char>(c));
        harness::report("line_left", static_cast<long>(line->to_door.size()));
        harness::report("ring_size", static_cast<long>(serial_port.rx.end - serial_port.rx.start));
        harness::report("kept", static_cast<long>(kept.size()));
        harness::report("newest", kept == flood.substr(flood.size() - kept.size()) ? 1 : 0);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    ASSERT_EQ(r.values.at("line_left"), "0");
    EXPECT_EQ(r.values.at("kept"), "1199") << "ring of " << r.values.at("ring_size") << " bytes";
    EXPECT_EQ(r.values.at("newest"), "1");
}

TEST(Startup, StartTimesAreTakenAtTheStart) {
    harness::Scenario s;
    s.start_wall_seconds = 1797944850;  // 2026-12-22 13:07:30 UTC
    s.file("DOOR.SYS", harness::drop_file(false));
    harness::Result r = s.run([] {
        configure();
        int32_t before = rt_time();
        door_startup();
        harness::report("start", door_session.session_start_time - before);
        harness::report("current", door_session.current_time - before);
        harness::report("text", door_session.start_time_text);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values.at("start"), "0");
    EXPECT_EQ(r.values.at("current"), "0");
    EXPECT_EQ(r.values.at("text"), "13:07");
    EXPECT_TRUE(has(r.row(23), "13:07  13:07")) << r.row(23);
}

TEST(Startup, AnEndingRaisedDuringTheFarewellEndsAtOnce) {
    // The farewell reaches a page boundary inside a paged display, and the
    // time check of its MORE prompt finds the time used up: the door ends
    // there, once, instead of starting the farewell over and over.
    harness::Scenario s;
    s.file("DOOR.SYS", harness::drop_file(false));
    harness::Result r = s.run([] {
        configure();
        door_startup();
        door_session.minutes_remaining = 0;
        paging.pausing_enabled = 1;
        paging.page_length = 2;
        paging.line_count = 1;
        door_shutdown(0);
    });
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    size_t first = r.screen_text.find("Your Time Has Expired!");
    ASSERT_NE(first, std::string::npos) << r.screen_text;
    EXPECT_EQ(r.screen_text.find("Your Time Has Expired!", first + 1), std::string::npos);
}

}  // namespace

namespace {

// The caller on a line that waits for its caller connects 45 seconds after
// the door started, with one minute left: the caller's minute counts from
// the connection, and the session log's minutes agree with it.
TEST(Startup, TheCallersTimeCountsFromTheConnection) {
    harness::Scenario s;
    harness::door(s, true);
    s.file("DOOR.SYS", harness::drop_file(true, 1));
    s.caller_connects_after = 45;
    harness::Result r = s.run([] {
        static std::string log;
        machine::current().session_log().write = [](const std::string&, const std::string& text,
                                                    std::string*) {
            log += text + "\n";
            harness::report("log", log);
            return true;
        };
        char name[] = "pendrel";
        char* argv[] = {name, nullptr};
        door_main(1, argv);
    });
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_TRUE(has(r.line_output, "Your Time Has Expired!")) << r.line_output;
    EXPECT_GE(r.virtual_seconds, 45 + 60);
    EXPECT_LT(r.virtual_seconds, 45 + 60 + 4);  // and the farewell's two seconds
    EXPECT_TRUE(has(r.values["log"], "; exit 0; 1 minute\n")) << r.values["log"];
}

}  // namespace
