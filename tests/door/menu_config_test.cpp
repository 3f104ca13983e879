// The configuration file: lines 1 to 5 read by read_config_header with the
// word, number and whole-line rules, values cut to their fields, and the
// failure when the file cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/door_menu.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "tests/harness/harness.h"

namespace {

// Writes content as the configuration file, reads its header in a fresh
// door and reports the five values and the next line of the stream.
harness::Result read_header(const std::string& content) {
    harness::Scenario s;
    s.file("TEST.CNF", content);
    return s.run([] {
        FILE* file = read_config_header("TEST.CNF");
        char next[200] = "(end)";
        if (fgets(next, sizeof next, file) == nullptr) strcpy(next, "(end)");
        const DoorSession& d = door_session;
        harness::report("drop_dir", d.drop_dir);
        harness::report("bbs_name", d.bbs_name);
        harness::report("pcboard_flag", d.pcboard_flag);
        harness::report("custom_irq", d.custom_irq);
        harness::report("custom_base", d.custom_base);
        harness::report("next", next);
        harness::report("terminated", strnlen(d.drop_dir, sizeof d.drop_dir) < sizeof d.drop_dir &&
                                              strnlen(d.bbs_name, sizeof d.bbs_name) < sizeof d.bbs_name
                                          ? 1
                                          : 0);
    });
}

struct HeaderCase {
    const char* label;
    std::string content;
    std::string drop_dir, bbs_name, pcboard_flag, custom_irq, custom_base, next;
};

TEST(MenuConfig, HeaderLinesFollowTheWordNumberAndLineRules) {
    const std::string tail = "3\r\nMENU.TXT\r\n";
    const std::vector<HeaderCase> cases = {
        {"plain", "C:\\BBS\\NODE1\r\nMy BBS\r\n1\r\n5\r\n3E8\r\n" + tail, "C:\\BBS\\NODE1", "My BBS", "1",
         "5", "1000", "3\n"},
        {"more words after the values",
         "C:\\BBS extra words\r\nMy BBS  \r\n0 no\r\n7 irq\r\n2f8 base\r\n" + tail, "C:\\BBS", "My BBS  ",
         "0", "7", "760", "3\n"},
        {"host flag of any nonzero value", "D\r\nB\r\n42\r\n3\r\n0\r\n" + tail, "D", "B", "1", "3", "0",
         "3\n"},
        // A blank line 3: the flag comes from line 4 and every later line one early.
        {"blank line 3", "D\r\nB\r\n\r\n1\r\n7\r\n2F8\r\n" + tail, "D", "B", "1", "7", "760", "3\n"},
        {"line 3 not a number", "D\r\nB\r\nYes\r\n4\r\n3E8\r\n" + tail, "D", "B", "0", "4", "1000", "3\n"},
        {"LF line ends", "D\nB\n1\n5\n3E8\n3\n", "D", "B", "1", "5", "1000", "3\n"},
        {"last line without a line end", "D\r\nBBS", "D", "BB", "0", "0", "0", "(end)"},
        {"only a directory", "D", "D", "", "0", "0", "0", "(end)"},
        {"empty file", "", "", "", "0", "0", "0", "(end)"},
        {"overlong values are cut",
         std::string(80, 'd') + " more\r\n" + std::string(70, 'b') + "\r\n1\r\n5\r\n3E8\r\n" + tail,
         std::string(49, 'd'), std::string(58, 'b'), "1", "5", "1000", "3\n"},
    };
    for (const auto& c : cases) {
        harness::Result r = read_header(c.content);
        ASSERT_EQ(r.exit_code, harness::RETURNED) << c.label;
        EXPECT_EQ(r.values.at("drop_dir"), c.drop_dir) << c.label;
        EXPECT_EQ(r.values.at("bbs_name"), c.bbs_name) << c.label;
        EXPECT_EQ(r.values.at("pcboard_flag"), c.pcboard_flag) << c.label;
        EXPECT_EQ(r.values.at("custom_irq"), c.custom_irq) << c.label;
        EXPECT_EQ(r.values.at("custom_base"), c.custom_base) << c.label;
        EXPECT_EQ(r.values.at("next"), c.next) << c.label;
        EXPECT_EQ(r.values.at("terminated"), "1") << c.label;
    }
}

// A configuration whose line `line` (1, 3, 4 or 5) carries a comment of
// `length` characters after its value.
std::string config_with_comment(int line, size_t length) {
    std::string lines[5] = {"C:\\NODE1", "My BBS", "1", "5", "3E8"};
    lines[line - 1] += " " + std::string(length - 1, 'c');
    std::string content;
    for (const std::string& text : lines) content += text + "\r\n";
    return content + "3\r\nMENU.TXT\r\n";
}

TEST(MenuConfig, TheRestOfALineIsDiscardedUpTo98CharactersWithItsLineEnd) {
    // Up to 97 characters after the value and the line end make the 98 one
    // read takes: the next line is read where it is. One more leaves the
    // line end to be read as the next line, and every later line one late.
    for (int line : {1, 3, 4, 5}) {
        for (size_t length : {size_t{80}, size_t{90}, size_t{97}}) {
            harness::Result r = read_header(config_with_comment(line, length));
            const std::string label = "line " + std::to_string(line) + ", " + std::to_string(length);
            ASSERT_EQ(r.exit_code, harness::RETURNED) << label;
            EXPECT_EQ(r.values.at("drop_dir"), "C:\\NODE1") << label;
            EXPECT_EQ(r.values.at("bbs_name"), "My BBS") << label;
            EXPECT_EQ(r.values.at("pcboard_flag"), "1") << label;
            EXPECT_EQ(r.values.at("custom_irq"), "5") << label;
            EXPECT_EQ(r.values.at("custom_base"), "1000") << label;
            EXPECT_EQ(r.values.at("next"), "3\n") << label;
        }
    }
    harness::Result r = read_header(config_with_comment(1, 98));
    EXPECT_EQ(r.values.at("bbs_name"), "");
    EXPECT_EQ(r.values.at("custom_irq"), "1");
    EXPECT_EQ(r.values.at("custom_base"), "5");
    EXPECT_EQ(r.values.at("next"), "3E8\n");
}

TEST(MenuConfig, TheBbsNameLineIsReadUpTo98CharactersWithItsLineEnd) {
    // Up to 97 characters and the line end are read as the name (and cut to
    // its field): the lines after it stay where they are. A longer name's
    // rest is read as line 3, and every later line one late.
    for (size_t length : {size_t{79}, size_t{80}, size_t{97}}) {
        const std::string label = "a name of " + std::to_string(length);
        harness::Result r =
            read_header("C:\\NODE1\r\n" + std::string(length, 'b') + "\r\n1\r\n5\r\n3E8\r\n3\r\n");
        ASSERT_EQ(r.exit_code, harness::RETURNED) << label;
        EXPECT_EQ(r.values.at("bbs_name"), std::string(58, 'b')) << label;
        EXPECT_EQ(r.values.at("pcboard_flag"), "1") << label;
        EXPECT_EQ(r.values.at("custom_irq"), "5") << label;
        EXPECT_EQ(r.values.at("custom_base"), "1000") << label;
        EXPECT_EQ(r.values.at("next"), "3\n") << label;
    }
    harness::Result r = read_header("C:\\NODE1\r\n" + std::string(99, 'b') + "\r\n1\r\n5\r\n3E8\r\n3\r\n");
    EXPECT_EQ(r.values.at("pcboard_flag"), "0") << "the name's 99th character read as line 3";
    EXPECT_EQ(r.values.at("custom_irq"), "1");
    EXPECT_EQ(r.values.at("custom_base"), "5");
}

TEST(MenuConfig, TheMenuLineIsReadUpTo79CharactersAndLeavesTheRestToTheDoorList) {
    // A menu path of 78 characters and its line end fit the 79 read; one of
    // 79 loses its last character, and its line end is read as line 8, an
    // empty door list name.
    const std::string menu(78, 'M');
    struct Case {
        const char* what;
        std::string line7;
        int exit_code;
        const char* shown;
    } cases[] = {
        {"78 characters", menu, EXIT_NORMAL, "Which Door Would You Like To Enter ?"},
        {"79 characters", menu + "X", EXIT_MISSING_FILE, "Unable to Locate Data File!"},
    };
    for (const Case& c : cases) {
        harness::Scenario s;
        harness::door(s, true);
        s.file(menu, "The long-named menu\r\n");
        s.file("PENDREL.CNF", harness::config(c.line7, "DOORS.LST", 3, "Test BBS"));
        if (c.exit_code == EXIT_NORMAL) s.expect("The long-named menu");
        s.expect(c.shown).type("X\r");
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
        EXPECT_EQ(r.unmet_expect, "") << c.what;
    }
}

TEST(MenuConfig, GarbageAndLongLinesNeverOverflow) {
    std::string garbage;
    uint32_t x = 99;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245 + 12345;
        garbage += static_cast<char>((x >> 16) & 0xFF);
    }
    for (const std::string& content : {garbage, std::string(5000, 'z'), std::string(1000, '\0'),
                                       std::string(300, '9') + "\r\n" + std::string(300, 'n')}) {
        harness::Result r = read_header(content);
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values.at("terminated"), "1");
    }
}

TEST(MenuConfig, UnreadableConfigurationExitsWithOneBeforeTheSession) {
    for (const char* name : {"MISSING.CNF", "ADIR"}) {
        harness::Scenario s;
        s.file("ADIR/placeholder", "");
        s.file("DOOR.SYS", harness::drop_file(false));
        harness::Result r = s.run_door({name});
        EXPECT_EQ(r.exit_code, EXIT_CANNOT_OPEN) << name;
        EXPECT_FALSE(harness::has(r.screen_text, "Which Door")) << name;
        EXPECT_EQ(r.line_output, "") << name;
    }
}

TEST(MenuConfig, OnlyTheFirstArgumentCountsAndNoneMeansPendrelCnf) {
    {
        harness::Scenario s;
        harness::door(s);
        s.file("PENDREL.CNF", harness::config("MENU.TXT", "DOORS.LST", 3, "Default BBS"));
        s.expect("Which Door").type("X\r");
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_NORMAL);
        EXPECT_TRUE(harness::has(r.screen_text, "Returning to Default BBS.")) << r.screen_text;
    }
    {
        harness::Scenario s;
        harness::door(s);
        s.file("OTHER.CNF", harness::config("MENU.TXT", "DOORS.LST", 3, "Other BBS"));
        s.expect("Which Door").type("X\r");
        harness::Result r = s.run_door({"OTHER.CNF", "PENDREL.CNF", "more"});
        EXPECT_EQ(r.exit_code, EXIT_NORMAL);
        EXPECT_TRUE(harness::has(r.screen_text, "Returning to Other BBS.")) << r.screen_text;
    }
}

}  // namespace
