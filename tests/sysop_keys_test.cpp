// The sysop's keys: what each one gives the waiting prompt, the status bar
// pages, the time keys, throwing the caller out, and the DOS shell with the
// caller's bytes kept in the ring while it runs.
#include <gtest/gtest.h>

#include <string>

#include "console/input.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/dos.h"
#include "platform/machine/dos_state.h"
#include "platform/machine/machine.h"
#include "platform/machine/uart.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "sysop/chat.h"
#include "sysop/supervision.h"
#include "sysop/sysop_keys.h"
#include "tests/harness.h"
#include "tests/serial_rig.h"

namespace {

// A remote session on the harness's COM1 with an hour to go.
void remote_session() {
    door_session.session_start_time = rt_time();
    door_session.minutes_remaining = 60;
    door_session.time_adjust = 0;
    // The shell test expects this name at the start of the message sent to the caller, so a change
    // here has to be made there too.
    std::snprintf(door_session.sysop_name, sizeof door_session.sysop_name, "%s", "Morgan");
    std::snprintf(door_session.user_name, sizeof door_session.user_name, "%s", "ADA LOVELACE");
    local_mode = 0;
    // A screen length, as DOOR.SYS gives one: line ends do not look for keys
    // until a page is full.
    page_length = 23;
    serial_rig::open_com1();
}


// The body calls sysop_key_action directly and reports each result under a name. The checks
// outside then compare those results as text, so a zero comes back as "0".
TEST(SysopKeys, EveryKeyGivesItsResult) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([] {
        remote_session();
        const struct {
            const char* name;
            int16_t key;
        } keys[] = {
            {"up1", KEY_UP},         {"up2", KEY_UP},         {"up3", KEY_UP},
            {"down", KEY_DOWN},      {"ctrl_f10", KEY_CTRL_F10}, {"f1", KEY_EXTENDED + 0x3B},
            {"pgup", KEY_EXTENDED + 0x49}, {"ctrl_break", KEY_EXTENDED}, {"char255", 255},
        };
        // The table runs in order and its time keys add up: three ups less one down leave a net
        // two steps, which the time_adjust check below expects as 10. Another up or down row would
        // change that total.
        for (const auto& k : keys) harness::report(k.name, sysop_key_action(k.key));
        // The flag is set by hand, without starting a chat, so that F10 is tried as it would be
        // during one. It is cleared again straight after, so that the rest of the body runs
        // outside chat.
        chat_active = 1;
        harness::report("f10_in_chat", sysop_key_action(KEY_F10));
        chat_active = 0;
        harness::report("time_adjust", door_session.time_adjust);
        harness::report("sent", static_cast<long>(serial_rig::caller_line()->from_door.size()));
    });
    // An ASSERT, because the values read below may never have been reported if the body did not
    // run to its end.
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    for (const char* up : {"up1", "up2", "up3"}) EXPECT_EQ(r.values[up], "0") << up;
    EXPECT_EQ(r.values["down"], "0");
    // The one key in the table that is handed back as itself; the others here give 0.
    EXPECT_EQ(r.values["ctrl_f10"], std::to_string(KEY_CTRL_F10));
    for (const char* other : {"f1", "pgup", "ctrl_break", "char255", "f10_in_chat"})
        EXPECT_EQ(r.values[other], "0") << other;
    EXPECT_EQ(r.values["time_adjust"], "10");
    // Nothing reaches the caller and nothing is printed locally.
    EXPECT_EQ(r.values["sent"], "0");
    EXPECT_EQ(r.line_output, "");
    // The loop stops at row 22 because rows 23 and 24 belong to the status bar, which may well
    // have text on it.
    for (int row = 0; row <= 22; ++row) EXPECT_EQ(r.row(row), "") << row;
}

TEST(SysopKeys, HomeEndAndPgDnSwitchTheStatusPage) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([] {
        remote_session();
        harness::report("home", sysop_key_action(KEY_HOME));
        harness::report("end", sysop_key_action(KEY_END));
        harness::report("pgdn", sysop_key_action(KEY_PGDN));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["home"], "-2");
    EXPECT_EQ(r.values["end"], "-2");
    EXPECT_EQ(r.values["pgdn"], "-2");
    // The last page drawn, the caller details, is what the bar shows.
    EXPECT_EQ(r.row(24).rfind(" Pwrd : ", 0), 0u) << r.row(24);
    EXPECT_EQ(r.line_output, "");
}

// Each page gets a scenario of its own, so that text left on the screen by an earlier page cannot
// satisfy the check for a later one.
TEST(SysopKeys, EachStatusPageHasItsOwnRows) {
    const struct {
        int16_t key;
        int row;
        const char* text;
    } pages[] = {
        {KEY_HOME, 24, "[End]=Keys"},
        {KEY_END, 23, "[F8] = Twit"},
        {KEY_PGDN, 24, "Pwrd : "},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.text);
        harness::Scenario s;
        s.remote = true;
        harness::Result r = s.run([&] {
            remote_session();
            sysop_key_action(page.key);
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_NE(r.row(page.row).find(page.text), std::string::npos) << r.row(page.row);
    }
}

TEST(SysopKeys, F8ReturnsTheCallerToTheBbsWithExitCode0) {
    for (bool remote : {true, false}) {
        SCOPED_TRACE(remote ? "remote" : "local");
        harness::Scenario s;
        harness::standard_door(s, remote);
        // Unlike the tests above, this one runs the whole door and scripts the key, which is
        // pressed once the "Which Door" prompt has appeared.
        s.expect("Which Door").key(harness::KEY_WORD_F8);
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.screen_text.find("Returning You To The BBS"), std::string::npos) << r.screen_text;
        if (remote) {
            // The caller's copy of the message ends in a line end and a bell (07h). In the local
            // case the line must stay empty.
            EXPECT_NE(r.line_output.find("Returning You To The BBS\r\n\x07"), std::string::npos);
        } else {
            EXPECT_EQ(r.line_output, "");
        }
    }
}

TEST(DosShell, CallerBytesWaitInTheRingAndTheDirectoryComesBack) {
    harness::Scenario s;
    s.remote = true;
    // The file is there so that a DOORS directory exists for the shell below to change into; its
    // contents are not used.
    s.file("DOORS/README", "x");
    harness::Result r = s.run([] {
        remote_session();
        char before[60];
        dos_getcwd(before, sizeof before);
        int before_drive = dos_getdisk();
        bool shell_ran = false;
        // This stands in for the command shell, so it must be in place before dos_shell is called.
        // It captures by reference, which works because the shell runs while the body's locals are
        // still alive.
        machine::dos_state().command_shell = [&] {
            shell_ran = true;
            // The shell wanders off, and the caller types meanwhile.
            dos_chdir("DOORS");
            serial_rig::caller_line()->to_door.push_back('q');
            // A byte on the line reaches the ring only once the machine is pumped and a safe point
            // lets the interrupt in. These rounds stand for the time the shell is running.
            for (int i = 0; i < 20; ++i) {
                machine::current().pump();
                machine::current().safe_point();
            }
            // A 0 here means that the ring is holding something, so the byte arrived while the
            // shell was still running and not after it.
            harness::report("ring_during_shell", serial_rx_empty());
            return 0;
        };
        harness::report("result", dos_shell());
        harness::report("shell_ran", shell_ran);
        char after[60];
        dos_getcwd(after, sizeof after);
        harness::report("same_dir", std::string(before) == after);
        harness::report("same_drive", dos_getdisk() == before_drive);
        harness::report("saved", saved_directory);
        // Fetched only after dos_shell has returned, to show that coming back from the shell does
        // not throw away what the caller typed.
        harness::report("key", key_fetch());
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["result"], "13");
    EXPECT_EQ(r.values["shell_ran"], "1");
    EXPECT_EQ(r.values["ring_during_shell"], "0");
    EXPECT_EQ(r.values["same_dir"], "1");
    EXPECT_EQ(r.values["same_drive"], "1");
    // Only the shape of the path is checked: any drive letter will do, as long as ":\" follows it.
    EXPECT_EQ(r.values["saved"].substr(1, 2), ":\\");
    // The caller's byte, folded to upper case, is the next key after the shell.
    EXPECT_EQ(r.values["key"], std::to_string('Q'));
    // The whole output is compared, so an echo of the caller's key or stray status bar text on the
    // line would fail the test.
    EXPECT_EQ(r.line_output,
              "\r\n\r\nMorgan Has Exited To Dos, Please Wait ...\r\n\x07"
              "\r\nI'm Back!\r\n\x07");
    // The local work area holds only an empty first line and "I'm Back!".
    EXPECT_EQ(r.row(0), "");
    EXPECT_EQ(r.row(1), "I'm Back!");
    for (int row = 2; row <= 22; ++row) EXPECT_EQ(r.row(row), "") << row;
    // The text looked for is that of the page KEY_HOME shows, so the bar has been drawn again
    // after the shell.
    EXPECT_NE(r.row(24).find("[End]=Keys"), std::string::npos) << r.row(24);
}

TEST(DosShell, GivesTheCallerAFreshNoResponseLimit) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([] {
        remote_session();
        // Zero is far from the current time, so the comparison below can hold only if something in
        // between has set the field to the present.
        last_activity_time = 0;
        machine::dos_state().command_shell = [] { return 0; };
        dos_shell();
        harness::report("fresh", last_activity_time == rt_time());
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["fresh"], "1");
}

TEST(DosShell, AShellThatCannotStartStillComesBack) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([] {
        remote_session();
        // With no shell to run, dos_shell must still give the same 13 as after a normal one and
        // tell the caller that the sysop is back.
        machine::dos_state().command_shell = nullptr;
        harness::report("result", dos_shell());
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["result"], "13");
    EXPECT_NE(r.line_output.find("I'm Back!"), std::string::npos);
}

}  // namespace
