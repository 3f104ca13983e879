// What a caller can and cannot reach, and where the caller's password goes:
// whole door sessions, with every output path looked at afterwards.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/machine/machine.h"
#include "session/startup.h"
#include "tests/harness/harness.h"

namespace {

// The password line of the standard door's DOOR.SYS.
const std::string PASSWORD = "SECRET";

using harness::has;

// The names of the files in dir whose contents hold part (DOOR.SYS
// excepted), sorted and joined by spaces.
std::string files_holding(const std::string& dir, const std::string& part) {
    std::set<std::string> found;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return "(unreadable)";
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "DOOR.SYS") continue;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        if (has(contents.str(), part)) found.insert(name);
    }
    closedir(d);
    std::string names;
    for (const std::string& name : found) names += (names.empty() ? "" : " ") + name;
    return names;
}

TEST(CallerBounds, ThePasswordIsShownOnlyAsAsterisksAndWrittenNowhere) {
    harness::Scenario s;
    harness::standard_door(s, true);
    s.expect("Which Door").key(harness::KEY_WORD_PGDN);  // the page that shows it
    s.expect("Pwrd").send("C\r");                        // colour on: the menu again
    s.expect("\x1b[0;1;32mWhich Door").send("1\r");
    harness::Result r = s.run_door();
    ASSERT_EQ(r.exit_code, EXIT_DOOR_CHOSEN) << r.line_output;
    EXPECT_TRUE(has(r.row(24), "Pwrd : ******  ")) << r.row(24);
    EXPECT_FALSE(has(r.line_output, PASSWORD)) << "sent to the caller";
    EXPECT_FALSE(has(r.screen_text, PASSWORD)) << r.screen_text;
    EXPECT_FALSE(has(r.stdout_text, PASSWORD)) << r.stdout_text;
    EXPECT_EQ(files_holding(s.dir, PASSWORD), "");
    EXPECT_EQ(files_holding(s.dir, "FIRST.EXE"), "DOOR.BAT DOOR1.BAT") << "the hand-off itself was made";
}

TEST(CallerBounds, CallerBytesNeverWorkTheSysopKeys) {
    harness::Scenario s;
    harness::standard_door(s, true);
    // What terminals send for F5, F8, F10, PgDn, Home and Up, a PC's
    // extended-key prefix, the byte 255, Ctrl-C and Ctrl-Break's ETX: as
    // caller bytes they are characters of an answer (here "C", colour on),
    // nothing more.
    const char bytes[] = "C\x1b[15~\x1b[19~\x1b[21~\x1b[6~\x1b[H\x1bOA\x1bOP\x00\x3f\xff\x03\r";
    const std::string keys(bytes, sizeof bytes - 1);
    s.expect("Which Door").send(keys);
    s.expect("\x1b[0;1;32mWhich Door").send("X\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_LT(r.virtual_seconds, 60) << "left by X, not by the no-response limit";
    EXPECT_FALSE(has(r.line_output, "Has Exited To Dos")) << "F5: the shell";
    EXPECT_FALSE(has(r.line_output, "Hi, This Is")) << "F10: the chat";
    EXPECT_FALSE(has(r.line_output, "Returning You To The BBS")) << "F8: thrown out";
    EXPECT_TRUE(has(r.line_output, "Returning to Pendrel Test BBS.")) << "X: the caller's own way out";
    EXPECT_FALSE(has(r.row(24), "Pwrd")) << "PgDn: the status page stays";
    EXPECT_EQ(r.bells, 0) << "nothing rang the sysop";
}

TEST(CallerBounds, ChatSequencesFromTheCallerStayOffTheStatusBar) {
    harness::Scenario s;
    harness::standard_door(s, true);
    s.expect("Which Door").key(harness::KEY_WORD_F10);
    // Clear screen, cursor to rows 24 and 25, far down, save and restore:
    // a caller trying to write over the sysop's status bar.
    s.expect("Hi, This Is")
        .send("\x1b[2J\x1b[24;1HSPOOF1\x1b[25;1H\x1b[sSPOOF2\x1b[99B\r\nSPOOF3\x1b[uSPOOF4");
    s.expect("SPOOF4").call([] {
        const std::string text = harness::screen_text(machine::current().screen());
        size_t bar = 0;
        for (int row = 0; row < 23; ++row) bar = text.find('\n', bar) + 1;
        harness::report("bar", text.substr(bar));
        harness::report("work", text.substr(0, bar));
    });
    s.key(harness::KEY_WORD_F8);
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    const std::string bar = r.values["bar"];
    EXPECT_EQ(bar.find("SPOOF"), std::string::npos) << bar;
    EXPECT_TRUE(has(bar, " 1 (38400) JOHN SMITH")) << bar;
    EXPECT_TRUE(has(bar, "TO =   42")) << bar;
    // SPOOF4, at the cursor saved on row 22, is written over SPOOF3.
    for (const char* part : {"SPOOF1", "SPOOF2", "SPOOF4"})
        EXPECT_TRUE(has(r.values["work"], part)) << part << " is shown in the work area\n"
                                                 << r.values["work"];
}

}  // namespace
