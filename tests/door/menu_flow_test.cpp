// The door menu end to end: a choice hands the door off through DOOR.BAT, X
// leaves, bad answers and missing files are reported, the door list's rules.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "app/door_menu.h"
#include "platform/machine/machine.h"
#include "session/startup.h"
#include "tests/harness/harness.h"

namespace {

using harness::has;
using harness::read_file;

TEST(MenuFlow, ChoiceCopiesTheDoorToDoorBatAndExitsMinus99) {
    harness::Scenario s;
    harness::door(s);
    s.expect("Which Door").type("2\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_EQ(read_file(s, "DOOR.BAT"), "two\r\n");
    EXPECT_TRUE(has(r.screen_text, "Pendrel v1.0\nCompile Date - 08/31/90\n")) << r.screen_text;
    EXPECT_TRUE(has(r.screen_text, "Compile Date - 08/31/90")) << r.screen_text;
    EXPECT_TRUE(has(r.screen_text, "A door menu for bulletin-board systems")) << r.screen_text;
    EXPECT_FALSE(has(r.screen_text, "Returning to")) << r.screen_text;
}

TEST(MenuFlow, RemoteCallerSeesMenuPromptAndBanner) {
    harness::Scenario s;
    harness::door(s, true);
    s.expect("(1 - 3) ").send("3\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_EQ(read_file(s, "DOOR.BAT"), "three\r\n");
    EXPECT_TRUE(has(r.line_output, " 2) Two")) << r.line_output;
    EXPECT_TRUE(has(r.line_output, "\x1b[0;1;32mWhich Door Would You Like To Enter ?\x1b[0;1;37m (1 - 3) "))
        << r.line_output;
    // The banner's notice is one line; nothing follows it after a hand-off.
    const std::string banner =
        "\x1b[0;1;36m\r\nPendrel v1.0  \r\nCompile Date - 08/31/90\r\n"
        "A door menu for bulletin-board systems\r\n\r\n";
    ASSERT_GE(r.line_output.size(), banner.size());
    EXPECT_EQ(r.line_output.substr(r.line_output.size() - banner.size()), banner) << r.line_output;
    EXPECT_FALSE(has(r.line_output, "Returning to"));
}

TEST(MenuFlow, XLeavesWithZeroAndTheFarewell) {
    for (const char* answer : {"X\r", "x\r"}) {
        harness::Scenario s;
        harness::door(s);
        s.expect("Which Door").type(answer);
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_NORMAL) << answer;
        EXPECT_EQ(read_file(s, "DOOR.BAT"), "(absent)");
        EXPECT_TRUE(has(r.screen_text, "Returning to Test BBS.")) << r.screen_text;
    }
}

// Blanks the text of the screen (cursor and attributes stay), so that an
// expect that follows is met only by what the door writes from now on.
void forget_screen() {
    for (auto& row : machine::current().screen().cells)
        for (auto& cell : row) cell.ch = ' ';
}

TEST(MenuFlow, InvalidAnswersPauseAndAskAgain) {
    for (const char* answer : {"0\r", "4\r", "-1\r", "\r", "Q\r", "99\r"}) {
        harness::Scenario s;
        harness::door(s);
        s.expect("Which Door").type(answer);
        // The old prompt is still on the screen during the pause: the X is
        // typed once the pause is over and the menu is back.
        s.expect("Invalid Selection!").call(forget_screen).expect("Which Door").type("X\r");
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_NORMAL) << answer;
        // The 36-tick pause comes on top of the banner's 18 ticks; the X,
        // not the 4-minute no-response limit, ends the session.
        EXPECT_GE(r.virtual_seconds, 2.5) << answer;
        EXPECT_LT(r.virtual_seconds, 60) << answer;
        EXPECT_EQ(read_file(s, "DOOR.BAT"), "(absent)") << answer;
    }
}

TEST(MenuFlow, NoDoorCountMakesEveryAnswerInvalid) {
    harness::Scenario s;
    harness::door(s);
    s.file("PENDREL.CNF", ".\r\nTest BBS\r\n0\r\n4\r\n3E8\r\nnone\r\nMENU.TXT\r\nDOORS.LST\r\n");
    s.expect("(1 - 0)")
        .type("1\r")
        .expect("Invalid Selection!")
        .call(forget_screen)
        .expect("(1 - 0)")
        .type("X\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_LT(r.virtual_seconds, 60) << "the X, not the no-response limit, ends it";
    EXPECT_EQ(read_file(s, "DOOR.BAT"), "(absent)");
}

TEST(MenuFlow, DoorCountBeyond16BitsOffersTheMostTheFieldHolds) {
    harness::Scenario s;
    harness::door(s);
    s.file("PENDREL.CNF", harness::config("MENU.TXT", "DOORS.LST", 99999));
    // Only the prompt with the clamped count lets the choice be typed.
    s.expect("(1 - 32767)").type("2\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN) << r.screen_text;
    EXPECT_EQ(read_file(s, "DOOR.BAT"), "two\r\n");
}

TEST(MenuFlow, TwoDigitsSelectDoorTwelve) {
    harness::Scenario s;
    harness::door(s);
    s.file("PENDREL.CNF", harness::config("MENU.TXT", "DOORS.LST", 12));
    std::string list;
    for (int i = 1; i <= 12; ++i) list.append("D").append(std::to_string(i)).append(".BAT\r\n");
    s.file("DOORS.LST", list);
    s.file("D12.BAT", "twelve\r\n");
    s.expect("(1 - 12)").type("123\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_EQ(read_file(s, "DOOR.BAT"), "twelve\r\n");
}

TEST(MenuFlow, NineWordEndsTheListAndTheNextLookupStartsOver) {
    harness::Scenario s;
    harness::door(s);
    s.file("PENDREL.CNF", harness::config("MENU.TXT", "DOORS.LST", 4));
    s.file("DOORS.LST", "A.BAT\r\nB.BAT\r\n999\r\nD.BAT\r\n");
    s.file("A.BAT", "a\r\n").file("B.BAT", "b\r\n").file("D.BAT", "d\r\n");
    s.expect("Which Door").type("4\r");
    s.expect("Unable to Door File!").expect("Press").type(" ");
    s.expect("Which Door").type("2\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_EQ(read_file(s, "DOOR.BAT"), "b\r\n");
}

TEST(MenuFlow, ShortListUsesItsLastWordAndEmptyListFindsNothing) {
    {
        harness::Scenario s;
        harness::door(s);
        s.file("DOORS.LST", "ONE.BAT TWO.BAT");
        s.expect("Which Door").type("3\r");
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
        EXPECT_EQ(read_file(s, "DOOR.BAT"), "two\r\n");
    }
    {
        harness::Scenario s;
        harness::door(s);
        s.file("DOORS.LST", "\r\n\r\n");
        s.expect("Which Door").type("1\r");
        s.expect("Unable to Door File!").expect("Press").type(" ");
        s.expect("Which Door").type("X\r");
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    }
}

TEST(MenuFlow, NamesTooLongForTheCommandOrTheBufferAreNotFound) {
    // 69 characters still fit "COPY %s DOOR.BAT"; 70 do not, and a word
    // of 300 characters does not fit the name buffer. The cut names exist as
    // files, so a cut name would be copied.
    std::string fits(69, 'f');
    std::string too_long(70, 'g');
    std::string huge(300, 'h');
    harness::Scenario s;
    harness::door(s);
    s.file("DOORS.LST", huge + "\r\n" + too_long + "\r\n" + fits + "\r\n");
    s.file(fits, "fits\r\n");
    s.file(too_long, "too long\r\n");
    s.file(too_long.substr(0, 69), "cut\r\n");
    s.file(huge.substr(0, 249), "cut\r\n");
    s.expect("Which Door").type("1\r").expect("Unable to Door File!").expect("Press").type(" ");
    s.expect("Which Door").type("2\r").expect("Unable to Door File!").expect("Press").type(" ");
    s.expect("Which Door").type("3\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_EQ(read_file(s, "DOOR.BAT"), "fits\r\n");
}

// A disk that refuses DOOR.BAT (here: the file size limit, with SIGXFSZ
// ignored, so the write fails): no errorlevel 157, since the BBS would then
// run whatever DOOR.BAT it finds; the older DOOR.BAT is gone, the sysop sees
// why, the caller is asked again, and a later copy that works hands off.
TEST(MenuFlow, RefusedDoorBatIsReportedAndTheCallerChoosesAgain) {
    harness::Scenario s;
    harness::door(s, true);
    s.file("DOOR.BAT", "previous door\r\n");
    const std::string big_door(64 * 1024, 'b');
    s.file("ONE.BAT", big_door);
    auto limit_file_size = [](rlim_t size) {
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = size;
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    s.expect("(1 - 3) ").call([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        limit_file_size(4096);
    });
    s.send("1\r").expect("Unable to Door File!").expect("Press");
    s.call([&] {
        harness::report("door_bat", read_file(s, "DOOR.BAT"));
        limit_file_size(RLIM_INFINITY);
    });
    s.send(" ").expect("(1 - 3) ").send("1\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.values["door_bat"], "(absent)");
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_EQ(read_file(s, "DOOR.BAT"), big_door);
    EXPECT_TRUE(has(r.line_output, "\x1b[0;1;31m\r\nPlease Notify SysOp! Unable to Door File!"))
        << r.line_output;
    EXPECT_FALSE(has(r.line_output, "Insufficient disk space"));  // COPY speaks to the sysop only
}

TEST(MenuFlow, LowerCaseCTogglesColour) {
    harness::Scenario s;
    harness::door(s, true);
    s.expect("(1 - 3) ").send("c\r");
    s.expect("Which Door").send("c\r");
    s.expect("(1 - 3) ").send("X\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    // Coloured (from the drop file's GR), plain after the first C, coloured again.
    size_t plain = r.line_output.find("\r\nWhich Door Would You Like To Enter ? (1 - 3) ");
    ASSERT_NE(plain, std::string::npos) << r.line_output;
    size_t first = r.line_output.find("\x1b[0;1;32mWhich Door");
    size_t again = r.line_output.find("\x1b[0;1;32mWhich Door", plain);
    EXPECT_LT(first, plain);
    EXPECT_NE(again, std::string::npos);
}

TEST(MenuFlow, MissingMenuOrDoorListExitsMinusOne) {
    struct MissingCase {
        const char* label;
        std::string config;
        const char* message;
    };
    const std::vector<MissingCase> cases = {
        {"menu", harness::config("NOMENU.TXT"), "Unable to Locate Menu File!"},
        {"door list", harness::config("MENU.TXT", "NOLIST.LST"), "Unable to Locate Data File!"},
        // The last line without its line end loses its last character.
        {"door list on the unterminated last line",
         ".\r\nTest BBS\r\n0\r\n4\r\n3E8\r\n3\r\nMENU.TXT\r\nDOORS.LST", "Unable to Locate Data File!"},
        {"door list a directory", harness::config("MENU.TXT", "ADIR"), "Unable to Open Data File!"},
    };
    for (const auto& c : cases) {
        harness::Scenario s;
        harness::door(s, true);
        s.file("PENDREL.CNF", c.config);
        s.file("ADIR/placeholder", "");
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_MISSING_FILE) << c.label;
        EXPECT_TRUE(has(r.line_output, std::string("\x1b[0;1;31m\r\nPlease Notify Sysop! ") + c.message))
            << c.label << ": " << r.line_output;
        EXPECT_TRUE(has(r.line_output, "Returning to Test BBS.")) << c.label;
    }
}

// Makes the scenario's file name unreadable to the door run by as_door_user:
// another user's file of mode 0600 (as root the door then runs as nobody),
// or, for a test that is not root, one of its own that nobody may read.
void make_private(harness::Scenario& s, const std::string& name) {
    ::chmod((s.dir + "/" + name).c_str(), ::geteuid() == 0 ? 0600 : 0);
}

// Runs the door as the user make_private keeps out: nobody, when root.
harness::Result run_as_door_user(harness::Scenario& s) {
    const std::string dir = s.dir;
    return s.run([dir] {
        constexpr uid_t NOBODY = 65534;
        if (::geteuid() == 0 &&
            (::chmod(dir.c_str(), 0755) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
            return;
        char name[] = "pendrel";
        char* argv[] = {name, nullptr};
        door_main(1, argv);
    });
}

// A menu (or its ANSI variant) or door list that is there but cannot be
// read ends the door with 255, as a missing one does: the caller is told
// the menu's own words and never reaches the prompt; the sysop alone is
// told which file and why. A FIFO without a writer must not hold the door.
TEST(MenuFlow, MenuOrDoorListThatCannotBeReadExitsMinusOneAndTellsTheSysopWhy) {
    enum class Kind { other_users, fifo, directory };
    struct Case {
        const char* file;
        Kind kind;
        const char* message;  // the caller's, after "Please Notify Sysop! "
        const char* reason;   // the sysop's
    };
    const Case cases[] = {
        {"MENU.TXT", Kind::other_users, "Unable to Locate Menu File!", "MENU.TXT: Permission denied"},
        {"MENU.TXT", Kind::fifo, "Unable to Locate Menu File!", "MENU.TXT: not a regular file but a FIFO"},
        {"MENU.TXT", Kind::directory, "Unable to Locate Menu File!", "MENU.TXT: Is a directory"},
        // The caller has ANSI: the menu shown is the variant, when there is one.
        {"MENU.TXTG", Kind::directory, "Unable to Locate Menu File!", "MENU.TXTG: Is a directory"},
        {"MENU.TXTG", Kind::other_users, "Unable to Locate Menu File!", "MENU.TXTG: Permission denied"},
        {"DOORS.LST", Kind::other_users, "Unable to Open Data File!", "DOORS.LST: Permission denied"},
        {"DOORS.LST", Kind::fifo, "Unable to Open Data File!", "DOORS.LST: not a regular file but a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        harness::Scenario s;
        harness::door(s, true);
        const std::string path = s.dir + "/" + c.file;
        ::unlink(path.c_str());
        switch (c.kind) {
        case Kind::other_users:
            s.file(c.file, "secret menu\r\n");
            make_private(s, c.file);
            break;
        case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
        case Kind::directory: ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); break;
        }
        harness::Result r = run_as_door_user(s);
        EXPECT_EQ(r.exit_code, EXIT_MISSING_FILE);
        EXPECT_TRUE(has(r.line_output, std::string("\x1b[0;1;31m\r\nPlease Notify Sysop! ") + c.message))
            << r.line_output;
        EXPECT_FALSE(has(r.line_output, "Which Door")) << r.line_output;
        EXPECT_TRUE(has(r.stdout_text, std::string(c.reason) + "\n")) << r.stdout_text;
        EXPECT_FALSE(has(r.line_output, c.reason)) << "the caller was told the reason";
    }
}

// A door's file that is missing, or there but not readable, cannot be
// handed off: the caller is told "Unable to Door File!" and chooses again
// (errorlevel 157 would have the BBS run an old DOOR.BAT or none), and the
// sysop's screen says which file and why.
TEST(MenuFlow, DoorFileThatCannotBeReadIsToldToTheSysopAndTheCallerChoosesAgain) {
    enum class Kind { other_users, fifo, absent };
    struct Case {
        Kind kind;
        const char* shown;  // on the local screen only
    };
    const Case cases[] = {
        {Kind::other_users, "Access denied - TWO.BAT (Permission denied)"},
        {Kind::fifo, "Access denied - TWO.BAT (not a regular file but a FIFO)"},
        {Kind::absent, "TWO.BAT: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        harness::Scenario s;
        harness::door(s, true);
        const std::string path = s.dir + "/TWO.BAT";
        if (c.kind == Kind::other_users) {
            make_private(s, "TWO.BAT");
        } else {
            ::unlink(path.c_str());
            if (c.kind == Kind::fifo) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            }
        }
        s.expect("(1 - 3) ").send("2\r").expect("Unable to Door File!").expect(c.shown).expect("Press");
        s.send(" ").expect("(1 - 3) ").send("X\r");
        harness::Result r = run_as_door_user(s);
        EXPECT_EQ(r.exit_code, EXIT_NORMAL);
        EXPECT_EQ(read_file(s, "DOOR.BAT"), "(absent)");
        EXPECT_FALSE(has(r.line_output, "TWO.BAT")) << r.line_output;
    }
}

}  // namespace
