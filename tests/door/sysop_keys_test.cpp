// The sysop's keys: what each one gives the waiting prompt, the status bar
// pages, the time keys, throwing the caller out, and the DOS shell with the
// caller's bytes kept in the ring while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "caller/input.h"
#include "caller/output.h"
#include "caller/paging.h"
#include "platform/dos.h"
#include "platform/machine/dos_state.h"
#include "platform/machine/machine.h"
#include "platform/machine/uart.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "sysop/chat.h"
#include "sysop/dos_shell.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"
#include "sysop/sysop_keys.h"
#include "tests/harness/harness.h"
#include "tests/support/serial_rig.h"

namespace {

// A remote session on the harness's COM1 with an hour to go.
void remote_session() {
    door_session.session_start_time = rt_time();
    door_session.minutes_remaining = 60;
    door_session.time_adjust = 0;
    std::snprintf(door_session.sysop_name, sizeof door_session.sysop_name, "%s", "Morgan");
    std::snprintf(door_session.user_name, sizeof door_session.user_name, "%s", "ADA LOVELACE");
    local_mode = 0;
    // A screen length, as DOOR.SYS gives one: line ends do not look for keys
    // until a page is full.
    paging.page_length = 23;
    serial_rig::open_com1();
}

// The local screen's rows 0 to 22 as text (the status bar left out).
std::string work_area() {
    const std::string text = harness::screen_text(machine::current().screen());
    size_t end = 0;
    for (int row = 0; row < 23; ++row) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// Reads the whole file at path, or "(absent)".
std::string slurp(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(absent)";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

TEST(SysopKeys, KeysWithNothingToDoLeaveTheAnswerAlone) {
    // The time keys, Ctrl-F10, keys that are no sysop keys, Ctrl-Break and
    // the character 255, pressed while the caller types an answer: none of
    // them types a character, ends the answer, or shows anything to either
    // side: the caller's "1", Backspace, "2" and Enter choose door 2.
    harness::Scenario s;
    harness::standard_door(s, true);
    s.expect("(1 - 3) ").send("1").expect("1").wait(1).call([] { harness::report("before", work_area()); });
    const uint16_t F1 = 0x3B00, CTRL_BREAK = 0x0000, CHAR_255 = 0x00FF;
    for (uint16_t word : {harness::KEY_WORD_UP, harness::KEY_WORD_DOWN, harness::KEY_WORD_CTRL_F10, F1,
                          harness::KEY_WORD_PGUP, CTRL_BREAK, CHAR_255})
        s.key(word);
    s.wait(1).call([] { harness::report("after", work_area()); });
    s.send("\b2\r");
    harness::Result r = s.run_door();
    ASSERT_EQ(r.exit_code, EXIT_DOOR_CHOSEN) << r.screen_text;
    EXPECT_EQ(slurp(s.dir + "/DOOR.BAT"), slurp(s.dir + "/DOOR2.BAT"));
    const std::string prompt = "Which Door Would You Like To Enter ? (1 - 3) ";
    const size_t at = r.line_output.rfind(prompt);
    ASSERT_NE(at, std::string::npos) << r.line_output;
    EXPECT_EQ(r.line_output.substr(at + prompt.size(), 7), "1\b \b2\r\n");
    EXPECT_NE(r.values["before"].find(prompt + "1\n"), std::string::npos) << r.values["before"];
    EXPECT_EQ(r.values["after"], r.values["before"]);
    EXPECT_EQ(r.bells, 0);
}

TEST(SysopKeys, StatusKeysSwitchThePageAndLeaveTheAnswerAlone) {
    // Each page replaces the one before it on the bar; the answer being
    // typed keeps its characters and its bright white colour.
    const struct {
        const char* name;
        uint16_t before, key;
        int row;
        const char* text;  // on the page asked for
        const char* gone;  // on the page before, not to be seen any more
    } pages[] = {
        {"Home", harness::KEY_WORD_PGDN, harness::KEY_WORD_HOME, 24, "[End]=Keys", "Pwrd : "},
        {"End", harness::KEY_WORD_PGDN, harness::KEY_WORD_END, 23, "[F8] = Twit", "Pwrd : "},
        {"PgDn", harness::KEY_WORD_HOME, harness::KEY_WORD_PGDN, 24, "Pwrd : ", "[End]=Keys"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        harness::Scenario s;
        s.remote = true;
        s.send("4").expect("4").key(page.before).key(page.key).wait(0.5).send("5\r");
        harness::Result r = s.run([] {
            remote_session();
            ansi_mode = 1;
            char answer[50] = " ";
            line_input(answer);
            harness::report("answer", answer);
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["answer"], "45");
        // Nothing of the bar goes to the caller; the input colour is sent
        // again after each page switch.
        EXPECT_EQ(r.line_output,
                  std::string(color_bright_white) + "4" + color_bright_white + color_bright_white + "5\r\n");
        EXPECT_EQ(r.attr(0, 1), 0x0F) << "the 5 on the local screen";
        EXPECT_NE(r.row(page.row).find(page.text), std::string::npos) << r.row(page.row);
        EXPECT_EQ(r.screen_text.find(page.gone), std::string::npos) << r.screen_text;
    }
}

TEST(SysopKeys, F8ReturnsTheCallerToTheBbsWithExitCode0) {
    for (bool remote : {true, false}) {
        SCOPED_TRACE(remote ? "remote" : "local");
        harness::Scenario s;
        harness::standard_door(s, remote);
        s.expect("Which Door").key(harness::KEY_WORD_F8);
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_NORMAL);
        EXPECT_NE(r.screen_text.find("Returning You To The BBS"), std::string::npos) << r.screen_text;
        if (remote) {
            EXPECT_NE(r.line_output.find("Returning You To The BBS\r\n\x07"), std::string::npos);
        } else {
            EXPECT_EQ(r.line_output, "");
        }
    }
}

TEST(DosShell, CallerBytesWaitInTheRingAndTheDirectoryComesBack) {
    harness::Scenario s;
    s.remote = true;
    s.file("DOORS/README", "x");
    harness::Result r = s.run([] {
        remote_session();
        char before[60];
        dos_getcwd(before, sizeof before);
        int before_drive = dos_getdisk();
        bool shell_ran = false;
        machine::dos_state().command_shell = [&] {
            shell_ran = true;
            // The shell wanders off, and the caller types meanwhile.
            dos_chdir("DOORS");
            serial_rig::caller_line()->to_door.push_back('q');
            for (int i = 0; i < 20; ++i) {
                machine::current().pump();
                machine::current().safe_point();
            }
            harness::report("ring_during_shell", serial_rx_empty());
            return 0;
        };
        dos_shell();
        harness::report("shell_ran", shell_ran);
        char after[60];
        dos_getcwd(after, sizeof after);
        harness::report("same_dir", std::string(before) == after);
        harness::report("same_drive", dos_getdisk() == before_drive);
        harness::report("saved", shell.saved_directory);
        harness::report("key", key_fetch());
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["shell_ran"], "1");
    EXPECT_EQ(r.values["ring_during_shell"], "0");
    EXPECT_EQ(r.values["same_dir"], "1");
    EXPECT_EQ(r.values["same_drive"], "1");
    EXPECT_EQ(r.values["saved"].substr(1, 2), ":\\");
    // The caller's byte, folded to upper case, is the next key after the shell.
    EXPECT_EQ(r.values["key"], std::to_string('Q'));
    EXPECT_EQ(r.line_output,
              "\r\n\r\nMorgan Has Exited To Dos, Please Wait ...\r\n\x07"
              "\r\nI'm Back!\r\n\x07");
    // The local work area holds only an empty first line and "I'm Back!".
    EXPECT_EQ(r.row(0), "");
    EXPECT_EQ(r.row(1), "I'm Back!");
    for (int row = 2; row <= 22; ++row) EXPECT_EQ(r.row(row), "") << row;
    EXPECT_NE(r.row(24).find("[End]=Keys"), std::string::npos) << r.row(24);
}

TEST(DosShell, GivesTheCallerAFreshNoResponseLimit) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([] {
        remote_session();
        supervision.last_activity_time = 0;
        machine::dos_state().command_shell = [] { return 0; };
        dos_shell();
        harness::report("fresh", supervision.last_activity_time == rt_time());
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["fresh"], "1");
}

TEST(DosShell, AShellThatCannotStartStillComesBack) {
    // F5 with no shell to run: the door still says it is back, and the
    // answer being typed ends as with Enter, keeping what was typed.
    harness::Scenario s;
    s.remote = true;
    s.send("4").expect("4").key(harness::KEY_WORD_F5);
    harness::Result r = s.run([] {
        remote_session();
        machine::dos_state().command_shell = nullptr;
        char answer[50] = " ";
        line_input(answer);
        harness::report("answer", answer);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["answer"], "4");
    EXPECT_NE(r.line_output.find("I'm Back!"), std::string::npos) << r.line_output;
}

}  // namespace

TEST(SysopKeys, EveryKeyTheHelpPageNamesDoesWhatItsEntrySays) {
    // The key table drives both the keys and the key help page: each entry
    // the page shows stands at its place there, and pressing its key does
    // what the entry says. An entry without a check here fails the test.
    const struct {
        const char* help;
        std::function<void(harness::Scenario&)> script;  // after the key help page is drawn
        std::function<void(harness::Result)> check;
    } expected[] = {
        {"[F5] = Dos Shell", [](harness::Scenario&) {},
         [](harness::Result r) {
             EXPECT_EQ(r.values["shell_ran"], "1");
             EXPECT_NE(r.line_output.find("Has Exited To Dos"), std::string::npos) << r.line_output;
         }},
        {"[F8] = Twit", [](harness::Scenario&) {},
         [](harness::Result r) {
             EXPECT_EQ(r.exit_code, EXIT_NORMAL);
             EXPECT_NE(r.line_output.find("Returning You To The BBS"), std::string::npos) << r.line_output;
         }},
        {"[F10] = Chat", [](harness::Scenario& s) { s.wait(1).key(harness::KEY_WORD_ESC); },
         [](harness::Result r) {
             EXPECT_EQ(r.values["result"], std::to_string(KEY_ENTER));
             EXPECT_NE(r.line_output.find("Hi, This Is Morgan"), std::string::npos) << r.line_output;
         }},
        {"[Home] = User Info", [](harness::Scenario&) {},
         [](harness::Result r) {
             EXPECT_EQ(r.values["result"], std::to_string(KEY_STATUS_REDRAWN));
             EXPECT_NE(r.row(23).find("ADA LOVELACE"), std::string::npos) << r.row(23);
         }},
        {"[CF10] = Answer Page", [](harness::Scenario&) {},
         [](harness::Result r) { EXPECT_EQ(r.values["result"], std::to_string(KEY_CTRL_F10)); }},
        {"[\x18\x19] = Time", [](harness::Scenario&) {},
         [](harness::Result r) {
             EXPECT_EQ(r.values["result"], std::to_string(KEY_NONE));
             EXPECT_EQ(r.values["minutes"], "5");
         }},
    };
    size_t named = 0;
    for (size_t i = 0; i < sysop_key_count; ++i) {
        const SysopKey key = sysop_keys[i];
        if (key.help == nullptr) continue;
        ++named;
        SCOPED_TRACE(key.help);
        const auto* entry = std::find_if(std::begin(expected), std::end(expected),
                                         [&](const auto& e) { return std::string(e.help) == key.help; });
        ASSERT_NE(entry, std::end(expected)) << "no check for this entry of the key help page";
        harness::Scenario s;
        s.remote = true;
        entry->script(s);
        harness::Result r = s.run([key] {
            remote_session();
            machine::dos_state().command_shell = [] {
                harness::report("shell_ran", true);
                return 0;
            };
            status_bar_draw(PAGE_KEY_HELP);
            std::string at;
            for (size_t c = 0; c < std::strlen(key.help); ++c)
                at += static_cast<char>(
                    machine::current().screen().cells[23 + key.help_row][key.help_column + c].ch);
            harness::report("on_page", at);
            harness::report("result", sysop_key_action(key.key));
            harness::report("minutes", door_session.time_adjust);
        });
        EXPECT_EQ(r.values["on_page"], key.help);
        entry->check(r);
    }
    EXPECT_EQ(named, std::size(expected));
}
