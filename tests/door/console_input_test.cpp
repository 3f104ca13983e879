// Key fetch, line input and the any-key prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "caller/input.h"
#include "caller/output.h"
#include "platform/machine/dos_state.h"
#include "session/startup.h"
#include "session/utility.h"
#include "sysop/chat.h"
#include "tests/harness/harness.h"
#include "tests/support/console_test_fixture.h"

using console_test::erase_units;
using console_test::open_remote_line;
using console_test::remote_scenario;

namespace {

// Waits for the next nonzero key code.
int16_t next_key() {
    int16_t key;
    while ((key = key_fetch()) == 0) {}
    return key;
}

// Runs line_input on a one-space template in a remote session and reports
// the answer.
void line_input_one_space() {
    open_remote_line();
    char answer[50] = " ";
    line_input(answer);
    harness::report("answer", answer);
}

const std::string ANY_KEY_PLAIN = "Press [Any Key] To Continue ";

}  // namespace

// Set in the child once the script has delivered all its input.
bool g_input_delivered = false;

TEST(ConsoleInput, KeyFetchSequences) {
    // All input is in (caller bytes in the ring, local keys in the BIOS
    // buffer) before key_peek is called twice and key_fetch once per value.
    struct Case {
        const char* name;
        std::string caller;
        std::vector<uint16_t> local;
        bool chat;
        int peeked;                // key_peek, which takes nothing
        std::vector<int> fetched;  // key_fetch, one call each
    };
    const uint16_t A = 0x1E61, B = 0x3062, L = 0x264C, CHAR_255 = 0x00FF,
                   CTRL_F10 = harness::KEY_WORD_CTRL_F10;
    const Case cases[] = {
        {"caller letters fold to upper case, NUL is nothing",
         std::string("\0az{", 4),
         {},
         false,
         0,
         {0, 65, 90, 123, 0}},
        {"no folding during a chat", "a", {B}, true, 98, {97, 98, 0}},
        {"the caller first, the local key after", "C", {L}, false, 76, {67, 76, 0}},
        {"local letter, 255 and Ctrl-F10", "", {A, CHAR_255, CTRL_F10}, false, 97, {65, 0, 359, 0}},
        {"an extended local key peeks as nothing", "", {CTRL_F10}, false, 0, {359, 0}},
        {"a caller byte peeks raw and stays for the fetch", "q", {}, false, 113, {81, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = remote_scenario();
        if (!c.caller.empty()) s.send(c.caller);
        for (uint16_t word : c.local) s.key(word);
        s.call([] { g_input_delivered = true; });
        const bool in_chat = c.chat;
        const size_t fetches = c.fetched.size();
        auto r = s.run([in_chat, fetches] {
            open_remote_line();
            while (!g_input_delivered) tick_delay(1);
            chat.active = in_chat ? 1 : 0;
            harness::report("peek1", key_peek());
            harness::report("peek2", key_peek());
            std::string fetched;
            for (size_t i = 0; i < fetches; ++i) fetched += std::to_string(key_fetch()) + " ";
            harness::report("fetched", fetched);
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["peek1"], std::to_string(c.peeked));
        EXPECT_EQ(r.values["peek2"], std::to_string(c.peeked));
        std::string expected;
        for (int v : c.fetched) expected += std::to_string(v) + " ";
        EXPECT_EQ(r.values["fetched"], expected);
    }
}

TEST(ConsoleInput, LocalKeyReadGivesScanCodeForExtendedKeys) {
    harness::Scenario s;
    s.key(harness::KEY_WORD_F5).key(harness::KEY_WORD_HOME).key(0x1C0D);
    auto r = s.run([] {
        for (const char* name : {"f5", "home", "enter"}) {
            console_test::wait_for_local_key();
            harness::report(name, local_key_read());
        }
    });
    EXPECT_EQ(r.values["f5"], "319");
    EXPECT_EQ(r.values["home"], "327");
    EXPECT_EQ(r.values["enter"], "13");
}

TEST(ConsoleInput, LineInputAnswers) {
    struct Case {
        std::string typed, answer, echoed;
    };
    const Case cases[] = {
        {"123\r", "12", "12"},         // a third character is ignored
        {"\r", "", ""},                // Enter alone
        {"1 \r", "1", "1 "},           // a trailing space is cut
        {"ab\r", "AB", "AB"},          // letters arrive upper-cased
        {"\b1\b2\r", "2", "1\b \b2"},  // Backspace at the start does nothing
        {"\x1b\x7f\x01"
         "7\r",
         "7", "7"},  // ESC, DEL and control bytes ignored
        {"12\b\b\b3\r", "3", "12\b \b\b \b3"},
    };
    for (const Case& c : cases) {
        auto s = remote_scenario();
        s.send(c.typed);
        auto r = s.run(line_input_one_space);
        EXPECT_EQ(r.exit_code, harness::RETURNED) << c.typed;
        EXPECT_EQ(r.values["answer"], c.answer) << c.typed;
        EXPECT_EQ(r.line_output, c.echoed + "\r\n") << c.typed;
    }
}

TEST(ConsoleInput, LineInputChecksInactivityOnlyAfterAnEmptyPoll) {
    // Five minutes pass while the echo of "1" waits for the caller's CTS.
    // The "2" already waiting is still taken, since a key poll that finds
    // a key is not preceded by the check; the next, empty poll ends the door.
    auto s = remote_scenario();
    s.cts(false).send("12").wait(300).cts(true);
    auto r = s.run(line_input_one_space);
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_EQ(r.line_output.rfind("12\r\n\r\nNo Response In 4 Minutes!\r\n\x07", 0), 0u) << r.line_output;
}

TEST(ConsoleInput, SysopShellEndsTheLineInputLikeEnter) {
    auto s = remote_scenario();
    s.send("4").expect("4").key(harness::KEY_WORD_F5);
    auto r = s.run([] {
        machine::dos_state().command_shell = [] { return 0; };
        line_input_one_space();
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["answer"], "4");
    EXPECT_NE(r.line_output.find("I'm Back!"), std::string::npos) << r.line_output;
}

TEST(ConsoleInput, LineInputEchoesInBrightWhiteWithAnsi) {
    auto s = remote_scenario();
    s.type("4\r");
    auto r = s.run([] {
        open_remote_line();
        ansi_mode = 1;
        char answer[50] = " ";
        line_input(answer);
        harness::report("answer", answer);
    });
    EXPECT_EQ(r.values["answer"], "4");
    EXPECT_EQ(r.line_output, "\x1b[0;1;37m4\r\n");
    EXPECT_EQ(r.row(0), "4");
    EXPECT_EQ(r.attr(0, 0), 0x0F);
}

TEST(ConsoleInput, LineInputResendsBrightWhiteAfterAStatusPageSwitch) {
    auto s = remote_scenario();
    s.send("4").expect("4").key(harness::KEY_WORD_END).wait(0.5).send("5\r");
    auto r = s.run([] {
        open_remote_line();
        ansi_mode = 1;
        char answer[50] = " ";
        line_input(answer);
        harness::report("answer", answer);
    });
    EXPECT_EQ(r.values["answer"], "45");
    EXPECT_EQ(r.line_output, "\x1b[0;1;37m4\x1b[0;1;37m5\r\n");
}

TEST(ConsoleInput, LineInputKeepsTemplateBytesPastTheTypedOnes) {
    auto s = remote_scenario();
    s.send("9\r");
    auto r = s.run([] {
        open_remote_line();
        char answer[8] = "   ";
        line_input(answer);
        harness::report("answer", std::string(answer));
        harness::report("length", static_cast<long>(strlen(answer)));
    });
    EXPECT_EQ(r.values["answer"], "9");
    EXPECT_EQ(r.values["length"], "1");
}

TEST(ConsoleInput, PressAnyKeyAcceptedKeys) {
    // Each pause is fed refused keys first, then one accepted key; a refused
    // key ending a pause would leave the rest out of step.
    auto s = remote_scenario();
    const std::string refused = "\x1b\x7f\x01";
    for (const std::string accepted : {" ", "~", "\r", "\x18", "\x0b"})
        s.expect("Press").send(refused + accepted);
    s.send("Z");
    auto r = s.run([] {
        open_remote_line();
        for (int i = 0; i < 5; ++i) press_any_key();
        harness::report("after", next_key());
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["after"], "90");
    std::string one_pause = ANY_KEY_PLAIN + erase_units(28);
    EXPECT_EQ(r.line_output, one_pause + one_pause + one_pause + one_pause + one_pause);
}

TEST(ConsoleInput, PressAnyKeyIgnoresArrowAndStatusKeys) {
    harness::Scenario s;
    s.key(harness::KEY_WORD_DOWN).key(harness::KEY_WORD_HOME).key(0x011B).type("x").type("y");
    auto r = s.run([] {
        console_test::local_session();
        press_any_key();
        harness::report("after", next_key());
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["after"], "89");
}

TEST(ConsoleInput, PressAnyKeyWithAnsiErasesWithCursorLeft) {
    auto s = remote_scenario();
    s.send("k");
    auto r = s.run([] {
        open_remote_line();
        ansi_mode = 1;
        press_any_key();
    });
    EXPECT_EQ(r.line_output,
              "\x1b[1;33;40mPress [\x1b[31mAny Key\x1b[33m] To Continue\x1b[0m "
              "\x1b[28D\x1b[K\x1b[0;1;33m");
    EXPECT_EQ(r.row(0), "");
}

TEST(ConsoleInput, TrimTrailingSpaces) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"", ""}, {"   ", ""}, {"ab  ", "ab"}, {" a b ", " a b"}, {"x\t ", "x\t"}};
    for (const Case& c : cases) {
        char text[16];
        strcpy(text, c.in);
        EXPECT_EQ(trim_trailing_spaces(text), text);
        EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
    }
}
