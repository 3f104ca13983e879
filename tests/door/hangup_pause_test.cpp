// A caller who hangs up during one of the door's timed pauses: the pause
// ends at the next tick and the door ends at once, with the code the
// session had come to by then.
#include <gtest/gtest.h>

#include <string>

#include "session/startup.h"
#include "tests/harness/harness.h"

namespace {

using harness::has;

struct PauseCase {
    const char* name;
    const char* answer;   // what the caller types at the prompt
    const char* reached;  // the text that shows the pause has begun
    int exit_code;
    const char* door_bat;
    bool lost_carrier;   // the hang-up was noticed as such ("Lost Carrier!")
    double max_seconds;  // the session's length: the pauses before the hang-up
};

// The pause after "Invalid Selection!" (two seconds), the banner's (one
// second) after X and after a door was chosen, and the farewell's (two
// seconds), after which the code 0 of X stands.
const PauseCase PAUSES[] = {
    {"invalid selection", "7\r", "Invalid Selection!", EXIT_DOOR_CHOSEN, "(absent)", true, 0.5},
    {"banner after X", "X\r", "Compile Date", EXIT_DOOR_CHOSEN, "(absent)", true, 0.5},
    {"banner after a door", "2\r", "Compile Date", EXIT_DOOR_CHOSEN, "two\r\n", false, 0.5},
    {"farewell after X", "X\r", "Returning to Test BBS.", 0, "(absent)", false, 1.5},
};

}  // namespace

TEST(HangUpInPause, EndsTheDoorAtTheNextTick) {
    for (const PauseCase& c : PAUSES) {
        harness::Scenario s;
        harness::door(s, true);
        s.expect("(1 - 3) ").send(c.answer).expect(c.reached).hangup();
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
        // Start-up and the menu take no virtual time; a pause cut short
        // adds a tick at most.
        EXPECT_LT(r.virtual_seconds, c.max_seconds) << c.name;
        EXPECT_EQ(harness::read_file(s, "DOOR.BAT"), c.door_bat) << c.name;
        EXPECT_EQ(has(r.screen_text, "Lost Carrier!"), c.lost_carrier) << c.name << '\n' << r.screen_text;
    }
}

TEST(HangUpInPause, PausesRunTheirFullLengthWhileTheCallerStays) {
    // The X typed during the invalid-selection pause waits in the ring for
    // the next prompt: 2 s of that pause, 1 s of banner, 2 s of farewell.
    harness::Scenario s;
    harness::door(s, true);
    s.expect("(1 - 3) ").send("7\r").expect("Invalid Selection!").send("X\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_TRUE(has(r.line_output, "Returning to Test BBS."));
    EXPECT_GE(r.virtual_seconds, 4.8);
}
