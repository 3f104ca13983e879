// The scenes the sysop sees, whole: the examples' door played on the
// scenario harness and the local screen compared cell by cell, characters,
// attributes and cursor, with its golden under tests/goldens/.
// PENDREL_UPDATE_GOLDENS=1 rewrites the goldens (see tests/harness/screen_golden.h).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/machine/machine.h"
#include "tests/harness/harness.h"
#include "tests/harness/screen_golden.h"

namespace {

const std::string PROMPT = "Which Door Would You Like To Enter ?";
constexpr int64_t EVENING = 1797968520;    // 2026-12-22 19:42 on the virtual clock (UTC)
const std::string SHOT = "golden screen";  // the report that carries a scene's screen

// A file of the examples directory.
std::string example(const std::string& name) {
    std::ifstream in(std::string(PENDREL_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Line n (from 1) of a drop file replaced by value.
std::string with_line(const std::string& drop_file, int n, const std::string& value) {
    std::istringstream in(drop_file);
    std::string out;
    int at = 1;
    for (std::string line; std::getline(in, line); ++at) out += (at == n ? value : line) + "\n";
    return out;
}

// The examples' door: its menus, door list and batch files, with the
// remote (or, with remote false, the local) configuration and drop file.
// The remote configuration finds its drop file in remote/.
void example_door(harness::Scenario& s, bool remote = true, const std::string& drop_file = "") {
    s.remote = remote;
    s.start_wall_seconds = EVENING;
    const std::string dir = remote ? "remote/" : "";
    s.file("PENDREL.CNF", example(dir + "PENDREL.CNF"));
    s.file(dir + "DOOR.SYS", drop_file.empty() ? example(dir + "DOOR.SYS") : drop_file);
    for (const char* name :
         {"MENU", "MENUG", "DOORS.LST", "DOOR1.BAT", "DOOR2.BAT", "DOOR3.BAT", "DOOR4.BAT"})
        s.file(name, example(name));
}

// A script step that takes the local screen as it is now for the golden.
void shoot(harness::Scenario& s) {
    s.call([] { harness::report(SHOT, golden::screen_text(machine::current().screen())); });
}

struct Scene {
    const char* name;                              // the golden's file name
    std::function<void(harness::Scenario&)> play;  // the set-up and the script up to the scene
    bool at_exit;                                  // the scene is the screen the door leaves
};

const Scene SCENES[] = {
    // The menu at the prompt, the status bar on the caller line page.
    {"menu",
     [](harness::Scenario& s) {
         example_door(s);
         s.expect(PROMPT);
         shoot(s);
     },
     false},
    // A local session: "Local" where the connect rate stands.
    {"menu_local",
     [](harness::Scenario& s) {
         example_door(s, false);
         s.expect(PROMPT);
         shoot(s);
     },
     false},
    // End: the status bar's key help page.
    {"key_help",
     [](harness::Scenario& s) {
         example_door(s);
         s.expect(PROMPT).key(harness::KEY_WORD_END);
         shoot(s);
     },
     false},
    // PgDn: the caller details page.
    {"caller_details",
     [](harness::Scenario& s) {
         example_door(s);
         s.expect(PROMPT).key(harness::KEY_WORD_PGDN);
         shoot(s);
     },
     false},
    // A caller without graphics and a page length of 10, and the plain menu
    // without the "{" that turns the pauses off (the ANSI menu places the
    // cursor, so it keeps its "{"): the menu stops at a MORE prompt.
    {"more_prompt",
     [](harness::Scenario& s) {
         example_door(s, true, with_line(with_line(example("remote/DOOR.SYS"), 20, "NG"), 21, "10"));
         std::string menu = example("MENU");
         if (menu.rfind('{', 0) == 0) menu.erase(0, 1);
         s.file("MENU", menu);
         s.expect("MORE");
         shoot(s);
     },
     false},
    // F10: a chat, the sysop's words and the caller's.
    {"chat",
     [](harness::Scenario& s) {
         example_door(s);
         s.expect(PROMPT).key(harness::KEY_WORD_F10).expect("Hi, This Is ");
         s.type("Hello, how can I help?\r").send("The fortune door is stuck on a saying.");
         s.expect("on a saying.");
         shoot(s);
     },
     false},
    // X: the farewell, the last screen the door leaves.
    {"farewell",
     [](harness::Scenario& s) {
         example_door(s);
         s.expect(PROMPT).send("X\r");
     },
     true},
};

// Names the scene in test output.
void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

class ScreenGolden : public ::testing::TestWithParam<Scene> {};

TEST_P(ScreenGolden, MatchesItsGolden) {
    const Scene& scene = GetParam();
    harness::Scenario s;
    scene.play(s);
    if (!scene.at_exit) s.hangup();  // the scene was taken: the caller leaves
    harness::Result r = s.run_door();
    ASSERT_NE(r.exit_code, harness::CRASHED) << r.stdout_text << r.screen_text;
    std::string screen = scene.at_exit ? golden::screen_text(r.screen) : r.values[SHOT];
    ASSERT_FALSE(screen.empty()) << "the scene was not reached; the screen at the end:\n" << r.screen_text;
    EXPECT_TRUE(golden::matches(scene.name, screen));
}

INSTANTIATE_TEST_SUITE_P(Scenes, ScreenGolden, ::testing::ValuesIn(SCENES),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
