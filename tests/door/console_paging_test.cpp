// The page check, the MORE prompt and the text file display.
#include <gtest/gtest.h>

#include <string>

#include "caller/output.h"
#include "caller/paging.h"
#include "platform/machine/dos_state.h"
#include "platform/machine/machine.h"
#include "tests/harness/harness.h"
#include "tests/support/console_test_fixture.h"

using console_test::erase_units;
using console_test::open_remote_line;

namespace {

const std::string MORE = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
const std::string MORE_ERASED = MORE + erase_units(45);
const std::string ANY_KEY_ERASED = "Press [Any Key] To Continue " + erase_units(28);

// Ctrl-K on the local keyboard (scan code 25h, ASCII 0Bh).
constexpr uint16_t KEY_WORD_CTRL_K = 0x250B;

// A scenario with COM1 on a loopback line and one text file.
harness::Scenario with_file(const std::string& name, const std::string& content) {
    harness::Scenario s;
    s.remote = true;
    s.file(name, content);
    return s;
}

// Shows a file in a remote session with the given page length and ANSI flag,
// and reports the MORE state afterwards.
std::function<void()> show(const std::string& name, int16_t length, int16_t ansi = 0) {
    return [name, length, ansi] {
        open_remote_line();
        paging.page_length = length;
        ansi_mode = ansi;
        display_file(name.c_str());
        harness::report("redisplay", paging.redisplay_request);
    };
}

// Lines "L1\r\n" to "Ln\r\n".
std::string lines(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) {
        out += 'L';
        out += std::to_string(i);
        out += "\r\n";
    }
    return out;
}

}  // namespace

TEST(ConsolePaging, MorePromptAfterPageLengthLineEnds) {
    auto s = with_file("MENU", lines(1, 5));
    s.expect("MORE").send("Y");
    auto r = s.run(show("MENU", 3));
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.line_output, "\r\n" + lines(1, 3) + MORE_ERASED + lines(4, 5) + "\r\n");
}

TEST(ConsolePaging, EachDisplayPausesInItsOwnStyleAndOutputAfterItNever) {
    // An "@" file, then a plain one, then more than a page of line ends
    // outside any display.
    auto s = with_file("ANYKEY", "@" + lines(1, 3));
    s.file("PLAIN", lines(4, 6));
    s.expect("Press").send("k").expect("MORE").send("Y");
    auto r = s.run([] {
        open_remote_line();
        paging.page_length = 2;
        display_file("ANYKEY");
        display_file("PLAIN");
        new_lines(5);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.line_output, "\r\n" + lines(1, 2) + ANY_KEY_ERASED + lines(3, 3) + "\r\n" + "\r\n" +
                                 lines(4, 5) + MORE_ERASED + lines(6, 6) + "\r\n" + "\r\n\r\n\r\n\r\n\r\n");
}

TEST(ConsolePaging, MoreAnswers) {
    // again: the answer brings a second MORE prompt, which N answers.
    struct Case {
        std::string answers, shown;
        bool again;
    };
    const std::string after_first_page = "\r\n" + lines(1, 2) + MORE_ERASED;
    const Case cases[] = {
        // N: the prompt goes, one new line for the answer and one at the end.
        {"N", after_first_page + "\r\n" + "\r\n", false},
        // C: no more prompts.
        {"C", after_first_page + lines(3, 6) + "\r\n", false},
        // Enter and space go on page by page; other keys are ignored.
        {"x\r", after_first_page + lines(3, 4) + MORE, true},
        {" ", after_first_page + lines(3, 4) + MORE, true},
        // R: back to the first byte, then paging as before.
        {"R", after_first_page + lines(1, 2) + MORE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("answers \"" + c.answers + "\"");
        auto s = with_file("MENU", lines(1, 6));
        s.expect("MORE").send(c.answers);
        if (c.again) s.expect("MORE").send("N");
        auto r = s.run(show("MENU", 2));
        EXPECT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.line_output.substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(r.values["redisplay"], "0");
    }
}

TEST(ConsolePaging, AnsiVariantWithGChosenOnlyWithAnsiAndWhenPresent) {
    // A name of 45 characters is too long for the name buffer with the "G"
    // appended, so no variant is looked for.
    const std::string long_name(45, 'N');
    struct Case {
        const char* name;
        std::string file;
        bool variant;
        int16_t ansi;
        std::string shown;
    };
    const Case cases[] = {
        {"plain caller", "MENU", true, 0, "\r\nplain\r\n"},
        {"ANSI caller", "MENU", true, 1, "\r\n\x1b[0;1;33mcolour\r\n"},
        {"ANSI caller, no variant", "MENU.TXT", false, 1, "\r\n\x1b[0;1;33mplain\r\n"},
        {"ANSI caller, long name", long_name, true, 1, "\r\n\x1b[0;1;33mplain\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = with_file(c.file, "plain");
        if (c.variant) s.file(c.file + "G", "colour");
        auto r = s.run(show(c.file, 24, c.ansi));
        EXPECT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.line_output, c.shown);
    }
}

TEST(ConsolePaging, BraceFileRunsWithoutPausesOrItsFirstByte) {
    auto s = with_file("MENU", std::string("{") + lines(1, 6));
    auto r = s.run(show("MENU", 2));
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.line_output, "\r\n" + lines(1, 6) + "\r\n");
}

TEST(ConsolePaging, AtFilePausesWithAnyKeyAndIgnoresCtrlK) {
    auto s = with_file("MENU", std::string("@") + lines(1, 4));
    s.expect("Press").send("\x0b").expect("Press").send("\x18");
    auto r = s.run(show("MENU", 2));
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.line_output, "\r\n" + lines(1, 2) + ANY_KEY_ERASED + lines(3, 4) + ANY_KEY_ERASED + "\r\n");
}

TEST(ConsolePaging, CtrlKOrCtrlXStopsTheDisplay) {
    struct Case {
        const char* name;
        bool local;
        std::string key;
        uint16_t word;
    };
    const Case cases[] = {
        {"caller Ctrl-X", false, "\x18", 0},
        {"caller Ctrl-K", false, "\x0b", 0},
        {"local Ctrl-K", true, "", 0x250B},
        {"local Ctrl-X", true, "", 0x2D18},
    };
    for (const Case& c : cases) {
        auto s = with_file("MENU", "ABC\r\nDEF\r\n");
        if (c.local) s.key(c.word);
        else s.send(c.key);
        bool local = c.local;
        auto r = s.run([local] {
            open_remote_line();
            paging.page_length = 24;
            if (local) console_test::wait_for_local_key();
            else console_test::wait_for_caller_byte();
            display_file("MENU");
            harness::report("lines", paging.line_count);
        });
        EXPECT_EQ(r.exit_code, harness::RETURNED) << c.name;
        // The first byte is shown before any key is looked at; the display
        // stops after the next one, with its new line and the closing one.
        EXPECT_EQ(r.line_output, "\r\nAB\r\n\r\n") << c.name;
        EXPECT_EQ(r.values["lines"], "2") << c.name;
    }
}

TEST(ConsolePaging, OtherKeysDuringDisplayAreDropped) {
    auto s = with_file("MENU", "ABC");
    s.send("q");
    auto r = s.run([] {
        open_remote_line();
        paging.page_length = 24;
        console_test::wait_for_caller_byte();
        display_file("MENU");
        harness::report("ring_empty", serial_rx_empty());
    });
    EXPECT_EQ(r.line_output, "\r\nABC\r\n");
    EXPECT_EQ(r.values["ring_empty"], "1");
}

TEST(ConsolePaging, CtrlZSkippedInsideButShownFirst) {
    auto s = with_file("MENU",
                       "\x1a"
                       "A\x1a"
                       "B");
    auto r = s.run(show("MENU", 24));
    EXPECT_EQ(r.line_output,
              "\r\n\x1a"
              "AB\r\n");
}

// An art editor's record: "SAUCE00", the title, author and group, and the
// count of comment lines at byte 104, 128 bytes in all.
std::string sauce_record(unsigned char comments) {
    std::string record = "SAUCE00" + std::string("Harbour at dusk").append(20, ' ');
    record.resize(104, ' ');
    record += static_cast<char>(comments);
    record.resize(128, '\0');
    return record;
}

// A comment block of n 64-byte lines.
std::string comment_block(int n) { return "COMNT" + std::string(64 * n, 'c'); }

TEST(ConsolePaging, ArtEditorRecordAtTheEndIsNotShown) {
    const std::string art = "\x1b[1;34m\xdb\xdb\r\nsea\r\n";
    struct Case {
        const char* label;
        std::string file, shown;
    };
    const Case cases[] = {
        {"Ctrl-Z and record", art + "\x1a" + sauce_record(0), art},
        {"record alone after the art", art + sauce_record(0), art},
        {"comment block", art + "\x1a" + comment_block(2) + sauce_record(2), art},
        // The count points before the start of the file, or not at "COMNT":
        // only the record is known to be the editor's.
        {"count past the start", "ab" + sauce_record(9), "ab"},
        {"count without a block", art + "\x1a" + "xyz" + sauce_record(1), art + "xyz"},
        // Not at the end, or too short to be one: all of it is the picture.
        {"record not last", art + sauce_record(0) + "!", art + sauce_record(0) + "!"},
        {"cut short", art + sauce_record(0).substr(0, 127), art + sauce_record(0).substr(0, 127)},
        {"nothing but a record", sauce_record(0), ""},
        // A Ctrl-Z with no record behind it is skipped and the file goes on.
        {"Ctrl-Z, text after",
         "A\x1a"
         "B",
         "AB"},
    };
    for (const Case& c : cases) {
        auto s = with_file("MENU", c.file);
        auto r = s.run(show("MENU", 0));
        EXPECT_EQ(r.exit_code, harness::RETURNED) << c.label;
        EXPECT_EQ(r.line_output, "\r\n" + c.shown + "\r\n") << c.label;
        if (c.shown.find("SAUCE") == std::string::npos) {
            EXPECT_EQ(r.screen_text.find("SAUCE"), std::string::npos) << c.label << "\n" << r.screen_text;
        }
    }
}

TEST(ConsolePaging, RedisplayStillStopsBeforeTheRecord) {
    auto s = with_file("MENU", lines(1, 3) + "\x1a" + comment_block(1) + sauce_record(1));
    s.expect("MORE").send("R");
    s.expect("MORE").send("C");
    auto r = s.run(show("MENU", 2));
    EXPECT_EQ(r.line_output,
              "\r\n" + lines(1, 2) + MORE_ERASED + lines(1, 2) + MORE_ERASED + "L3\r\n" + "\r\n");
}

TEST(ConsolePaging, EmptyAndMissingFiles) {
    // Neither leaves pausing on: the line ends after them bring no prompt.
    auto s = with_file("EMPTY", "");
    auto r = s.run([] {
        open_remote_line();
        paging.page_length = 2;
        display_file("EMPTY");
        display_file("MISSING");
        new_lines(5);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    // Empty: the new line before and after; missing: only the one before.
    EXPECT_EQ(r.line_output,
              "\r\n\r\n"
              "\r\n"
              "\r\n\r\n\r\n\r\n\r\n");
}

TEST(ConsolePaging, CursorShownAtThePromptAndAfterTheDisplay) {
    auto s = with_file("MENU", lines(1, 3));
    s.expect("MORE")
        .call([] {
            Regs regs{};
            regs.ah = VIDEO_READ_CURSOR;
            int86(INT_VIDEO, regs);
            harness::report("shape_at_prompt", regs.cx);
        })
        .send("N");
    auto r = s.run(show("MENU", 2));
    EXPECT_EQ(r.values["shape_at_prompt"], std::to_string(0x0607));
    EXPECT_TRUE(r.screen.cursor_visible());
}

TEST(ConsolePaging, PageLengthZeroNeverPauses) {
    auto s = with_file("MENU", lines(1, 30));
    auto r = s.run(show("MENU", 0));
    EXPECT_EQ(r.line_output, "\r\n" + lines(1, 30) + "\r\n");
}

TEST(ConsolePaging, PageCheckOutsideADisplayOnlyCounts) {
    auto s = with_file("UNUSED", "");
    auto r = s.run([] {
        open_remote_line();
        paging.page_length = 2;
        for (int i = 0; i < 5; ++i) page_check();
        harness::report("lines", paging.line_count);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.line_output, "");
    EXPECT_EQ(r.values["lines"], "1");
}

TEST(ConsolePaging, SysopStatusKeysServedAtLineEndsButNotArrows) {
    for (uint16_t word : {harness::KEY_WORD_END, harness::KEY_WORD_UP}) {
        auto s = with_file("MENU", lines(1, 3));
        s.key(word);
        auto r = s.run([] {
            open_remote_line();
            paging.page_length = 24;
            console_test::wait_for_local_key();
            display_file("MENU");
            harness::report("still_waiting", console_test::local_key_waiting());
        });
        EXPECT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.line_output, "\r\n" + lines(1, 3) + "\r\n");
        if (word == harness::KEY_WORD_END) {
            EXPECT_EQ(r.values["still_waiting"], "0");
            EXPECT_NE(r.row(23).find("Dos Shell"), std::string::npos) << r.row(23);
        } else {
            EXPECT_EQ(r.values["still_waiting"], "1");
        }
    }
}

TEST(ConsolePaging, SysopShellTwitAndChatKeysActAtTheNextLineEnd) {
    // At the first MORE prompt the caller answers C while the sysop presses
    // the key: the caller's byte is taken first, so the sysop's key waits
    // and is acted on at the line end after L3; a shell or a chat then lets
    // the display go on, F8 ends the door there.
    struct Case {
        const char* name;
        uint16_t word;
        std::string after_l3;
        int exit_code;
    };
    const std::string rest = lines(4, 6) + "\r\n";
    const Case cases[] = {
        {"F5", harness::KEY_WORD_F5,
         "\r\n\r\nMorgan Has Exited To Dos, Please Wait ...\r\n\a\r\nI'm Back!\r\n\a" + rest,
         harness::RETURNED},
        {"F8", harness::KEY_WORD_F8, "\r\nReturning You To The BBS\r\n\a", 0},
        {"F10", harness::KEY_WORD_F10, "\r\n\r\nHi, This Is Morgan\r\n\a\r\nhey" + rest, harness::RETURNED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = with_file("MENU", lines(1, 6));
        const uint16_t word = c.word;
        s.expect("MORE").call([word] {
            machine::current().push_key(word);
            serial_rig::caller_line()->to_door.push_back('C');
        });
        if (word == harness::KEY_WORD_F10) s.expect("Hi, This Is").type("hey").key(harness::KEY_WORD_ESC);
        auto r = s.run([] {
            std::snprintf(door_session.sysop_name, sizeof door_session.sysop_name, "%s", "Morgan");
            machine::dos_state().command_shell = [] { return 0; };
            show("MENU", 2)();
        });
        EXPECT_EQ(r.exit_code, c.exit_code);
        const std::string before = "\r\n" + lines(1, 2) + MORE_ERASED + lines(3, 3);
        ASSERT_EQ(r.line_output.substr(0, before.size()), before) << r.line_output;
        EXPECT_EQ(r.line_output.substr(before.size(), c.after_l3.size()), c.after_l3);
        EXPECT_EQ(r.line_output.find("L4") != std::string::npos, c.word != harness::KEY_WORD_F8);
    }
}

TEST(ConsolePaging, AnsiMorePromptIsErasedWithCursorLeft) {
    auto s = with_file("TEXT", lines(1, 3));
    s.expect("MORE").send("y");
    auto r = s.run(show("TEXT", 2, 1));
    EXPECT_EQ(r.line_output, "\r\n\x1b[0;1;33m" + lines(1, 2) +
                                 "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, "
                                 "[\x1b[31mC\x1b[33m]ontinous, [\x1b[31mR\x1b[33m]edisplay\x1b[0m "
                                 "\x1b[45D\x1b[K\x1b[0;1;33m" +
                                 lines(3, 3) + "\r\n");
}

TEST(ConsolePaging, PageLengthZeroCtrlKAtALineEndBringsOnePause) {
    // With page length 0 every line end is a boundary with output running
    // on; a Ctrl-K fetched there pauses once (not in a "{" file), and then
    // output runs on again.
    struct Case {
        const char* name;
        std::string content, prompt, pause;
    };
    const Case cases[] = {
        {"plain file", "A\r\nB\r\nC\r\n", "MORE", MORE_ERASED},
        {"@ file", "@A\r\nB\r\nC\r\n", "Press", ANY_KEY_ERASED},
        {"{ file", "{A\r\nB\r\nC\r\n", "", ""},
    };
    for (const Case& c : cases) {
        auto s = with_file("MENU", c.content);
        if (!c.prompt.empty()) s.expect(c.prompt).send("Y");
        auto r = s.run([] {
            open_remote_line();
            paging.page_length = 0;
            // The line end before the file and the file's first line end
            // each serve one End key (and the byte loop leaves a waiting
            // extended key alone), so the Ctrl-K behind them is first seen
            // by the page check of the file's first line end.
            machine::current().push_key(harness::KEY_WORD_END);
            machine::current().push_key(harness::KEY_WORD_END);
            machine::current().push_key(KEY_WORD_CTRL_K);
            display_file("MENU");
            harness::report("keys_left", console_test::local_key_waiting());
        });
        EXPECT_EQ(r.exit_code, harness::RETURNED) << c.name;
        EXPECT_EQ(r.line_output, "\r\nA\r\n" + c.pause + "B\r\nC\r\n\r\n") << c.name;
        EXPECT_EQ(r.values["keys_left"], "0") << c.name;
    }
}
