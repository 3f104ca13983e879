// The sysop chat: word wrap at 76 columns with the exact bytes the caller
// receives, backspace, the banner, how a chat ends, and the time limit
// standing still during the chat with its whole minutes credited after it.
#include <gtest/gtest.h>

#include <string>

#include "caller/input.h"
#include "caller/output.h"
#include "caller/paging.h"
#include "platform/dos.h"
#include "platform/machine/dos_state.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "sysop/chat.h"
#include "sysop/supervision.h"
#include "tests/harness/harness.h"
#include "tests/support/console_test_fixture.h"
#include "tests/support/serial_rig.h"

namespace {

// A remote session on the harness's COM1 with minutes left, sysop Morgan.
void remote_session(int16_t minutes) {
    door_session.session_start_time = rt_time();
    door_session.minutes_remaining = minutes;
    door_session.time_adjust = 0;
    std::snprintf(door_session.sysop_name, sizeof door_session.sysop_name, "%s", "Morgan");
    local_mode = 0;
    // A screen length, as DOOR.SYS gives one: line ends do not look for keys
    // until a page is full.
    paging.page_length = 23;
    serial_rig::open_com1();
}

// Feeds text to chat_char from a fresh chat line.
void chat_type(const std::string& text) {
    for (unsigned char c : text) chat_char(c);
}

// n erase units, as the caller receives them.
constexpr auto erased = console_test::erase_units;

// n copies of c.
std::string run(int n, char c) { return std::string(n, c); }

// Text with the ANSI sequences taken out.
std::string without_ansi(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            while (i < text.size() && text[i] != 'm') ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

TEST(ChatWrap, WorkedExampleMovesTheWordToTheNextLine) {
    // The g that arrives at the full line takes "abcdef" and itself to the
    // next line; that line then holds seven characters and tracks no word,
    // so 69 more letters fill it and the 70th starts a line of its own.
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([] {
        remote_session(60);
        chat.wrap_width = 76;
        chat_type(run(69, 'x') + " abcdef");
        chat_type("g");
        harness::report("line_count", paging.line_count);
        chat_type(run(70, 'z'));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["line_count"], "1");
    EXPECT_EQ(r.line_output, run(69, 'x') + " abcdef" + erased(7) + "\r\nabcdefg" + run(69, 'z') + "\r\nz");
    // The old line keeps its first 69 characters.
    EXPECT_EQ(r.row(0), run(69, 'x'));
    EXPECT_EQ(r.row(1), "abcdefg" + run(69, 'z'));
    EXPECT_EQ(r.row(2), "z");
}

TEST(ChatWrap, LineEndsBreaksAndBackspaces) {
    const struct {
        const char* name;
        std::string typed;
        std::string line;  // what the caller receives
        int column;        // characters on the last line: 80 more letters break after 76 - column
    } cases[] = {
        {"space at a full line ends it", run(76, 'x') + " ", run(76, 'x') + "\r\n", 0},
        {"80 letters break after the 76th", run(80, 'y'), run(76, 'y') + "\r\nyyyy", 4},
        {"a word longer than a line moves once, then breaks without erasing", " " + run(80, 'w'),
         " " + run(75, 'w') + erased(76) + "\r\n" + run(76, 'w') + "\r\nwwww", 4},
        {"backspace at column 0 does nothing", "\b\x7f", "", 0},
        {"backspace after a line end does nothing", "ab\r\b", "ab\r\n", 0},
        {"backspace and DEL rub out",
         "abc\b\x7f"
         "d",
         "abc" + erased(2) + "d", 2},
        {"backspace stays on the wrapped line", run(69, 'x') + " abcdefg" + run(9, '\b'),
         run(69, 'x') + " abcdef" + erased(7) + "\r\nabcdefg" + erased(7), 0},
        {"a word typed after rubbing out wraps whole", run(70, 'x') + " ab\bcdefgh",
         run(70, 'x') + " ab" + erased(1) + "cdef" + erased(6) + "\r\nacdefgh", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s;
        s.remote = true;
        harness::Result r = s.run([&] {
            remote_session(60);
            chat.wrap_width = 76;
            chat_type(c.typed);
            chat_type(run(80, 'z'));
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.line_output, c.line + run(76 - c.column, 'z') + "\r\n" + run(4 + c.column, 'z'));
    }
}

// The banner as the caller receives it, in colour.
std::string banner() { return std::string(color_bright_green) + "\r\n\r\nHi, This Is Morgan\r\n\x07\r\n"; }

TEST(SysopChat, BannerTypingFromBothSidesAndTheCreditedMinutes) {
    harness::Scenario s;
    s.remote = true;
    // Both sides type; keys that are no characters add nothing; two minutes pass.
    s.type("hi").key(harness::KEY_WORD_F10).key(harness::KEY_WORD_HOME).key(harness::KEY_WORD_CTRL_F10);
    s.type("\x0b").send("yo").wait(120);
    // Something during the chat turns pausing off; the chat puts it back.
    s.call([] { paging.pausing_enabled = 0; }).key(harness::KEY_WORD_ESC);
    harness::Result r = s.run([] {
        // One minute left: without the chat's standstill and credit the
        // caller's time would run out during these two minutes.
        remote_session(1);
        ansi_mode = 1;
        paging.pausing_enabled = 1;
        sysop_chat();
        harness::report("time_adjust", door_session.time_adjust);
        harness::report("chat_active", chat.active);
        harness::report("pausing", paging.pausing_enabled);
        harness::report("width", chat.wrap_width);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED) << r.screen_text;
    EXPECT_EQ(r.values["time_adjust"], "2");
    EXPECT_EQ(r.values["chat_active"], "0");
    EXPECT_EQ(r.values["pausing"], "1");
    EXPECT_EQ(r.values["width"], "76");
    ASSERT_EQ(r.line_output.rfind(banner(), 0), 0u) << r.line_output;
    std::string typed = r.line_output.substr(banner().size());
    // Letters are not folded to upper case in a chat; ESC is not shown. The
    // time check runs right after the credit: one minute is left.
    EXPECT_EQ(without_ansi(typed), "hiyo\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n");
    EXPECT_NE(typed.find(std::string(color_bright_white) + "yo"), std::string::npos);
    // The chat ends in the normal text colour, and the status page was redrawn.
    EXPECT_EQ(typed.substr(typed.size() - std::string(color_bright_yellow).size()), color_bright_yellow);
}

TEST(SysopChat, HowTheCallerEndsTheChat) {
    const struct {
        const char* name;
        std::string first, second;  // bytes the caller sends, a second apart
        std::string shown;
    } cases[] = {
        // ESC is shown; it ends the chat only as the last byte of its pass.
        {"ESC last in its pass", "a\x1b", "never read", "a\x1b"},
        {"ESC followed by more",
         "a\x1b"
         "b",
         "c\x18",
         "a\x1b"
         "bc"},
        // Ctrl-X ends the chat at once and is not shown.
        {"Ctrl-X",
         "ab\x18"
         "cd",
         "never read", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s;
        s.remote = true;
        s.send(c.first).wait(1).send(c.second);
        harness::Result r = s.run([] {
            remote_session(60);
            ansi_mode = 0;
            sysop_chat();
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        std::string head = "Morgan\r\n\x07\r\n";
        size_t at = r.line_output.find(head);
        ASSERT_NE(at, std::string::npos) << r.line_output;
        EXPECT_EQ(r.line_output.substr(at + head.size()), c.shown);
    }
}

TEST(SysopChat, OnlyWholeMinutesAreCredited) {
    for (const auto& [seconds, minutes] :
         {std::pair{58.0, "0"}, std::pair{61.0, "1"}, std::pair{185.0, "3"}}) {
        SCOPED_TRACE(seconds);
        harness::Scenario s;
        s.remote = true;
        s.wait(seconds).key(harness::KEY_WORD_ESC);
        harness::Result r = s.run([] {
            remote_session(60);
            sysop_chat();
            harness::report("time_adjust", door_session.time_adjust);
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["time_adjust"], minutes);
    }
}

TEST(SysopChat, DosShellDuringTheChatComesBackToANewChatLine) {
    harness::Scenario s;
    s.remote = true;
    // After the shell the chat line is a new one: 76 letters fill it.
    s.type("ab")
        .key(harness::KEY_WORD_F5)
        .expect("I'm Back!")
        .type(run(76, 'z') + "y")
        .key(harness::KEY_WORD_ESC);
    harness::Result r = s.run([] {
        remote_session(60);
        ansi_mode = 0;
        machine::dos_state().command_shell = [] { return 0; };
        sysop_chat();
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    std::string head = "Morgan\r\n\x07\r\n";
    size_t at = r.line_output.find(head);
    ASSERT_NE(at, std::string::npos) << r.line_output;
    EXPECT_EQ(r.line_output.substr(at + head.size()),
              "ab\r\n\r\nMorgan Has Exited To Dos, Please Wait ...\r\n\x07\r\nI'm Back!\r\n\x07\r\n" +
                  run(76, 'z') + "\r\ny");
}

TEST(SysopChat, F10FromAWaitingPromptOpensTheChatAndGivesEnter) {
    // The chat's end is an Enter at the prompt: the empty answer brings
    // "Invalid Selection!" and the menu again, where the caller leaves.
    harness::Scenario s;
    harness::standard_door(s, true);
    s.expect("Which Door").key(harness::KEY_WORD_F10).expect("Hi, This Is ");
    s.type("hello").key(harness::KEY_WORD_ESC);
    s.expect("Invalid Selection!").expect("Which Door").send("X\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL) << r.screen_text;
    size_t hi = r.line_output.find("Hi, This Is ");
    ASSERT_NE(hi, std::string::npos);
    EXPECT_NE(r.line_output.find("hello", hi), std::string::npos);
}

}  // namespace
