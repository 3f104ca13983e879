// A caller who stops reading holds up the door's output, not the session:
// while a send waits on a line whose CTS stays low, the time limit, the
// sysop's keys and a hang-up still end or steer the door, and what the door
// says as it ends gives up after a bounded time. All on the virtual clock,
// the idle waits sleeping as on a real one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "platform/dos.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "tests/harness/harness.h"

namespace {

using harness::has;

// A remote "Test BBS" door with minutes left whose caller answers the
// prompt with "C" and Enter and then stops reading: the echo of "C" is held
// up. The session's start and the second the hold began are reported.
harness::Scenario held_door(int minutes) {
    harness::Scenario s;
    harness::door(s, true);
    s.file("DOOR.SYS", harness::drop_file(true, minutes));
    s.sleeps = true;
    s.max_virtual_seconds = 900;
    s.expect("Which Door").call([] { harness::report("start", door_session.session_start_time); });
    s.cts(false).send("C\r").call([] { harness::report("held", rt_time()); });
    return s;
}

// A wall second the run reported, counted from the session's start.
long since_start(harness::Result& r, const std::string& key) {
    EXPECT_EQ(r.values.count(key), 1u) << key << " was not reported\n" << r.screen_text;
    if (r.values.count(key) == 0) return -1;
    return std::stol(r.values[key]) - std::stol(r.values["start"]);
}

// The run's end in seconds from the session's start (the virtual clock
// starts with the session, give or take the start-up's ticks).
double ended(harness::Scenario& s, harness::Result& r) {
    return r.virtual_seconds - static_cast<double>(std::stol(r.values["start"]) - s.start_wall_seconds);
}

TEST(HeldOutput, TheTimeLimitEndsTheDoorOnItsSecondAndTheDoorSleepsUntilThen) {
    // One minute left: the expiry comes at the session's 60th second while
    // the echo still waits; its message and the farewell give up within
    // HELD_SEND_SECONDS, and until the expiry the door does not wake at all.
    harness::Scenario s = held_door(1);
    harness::Result r = s.run_door();
    ASSERT_EQ(r.exit_code, EXIT_NORMAL) << r.screen_text;
    EXPECT_TRUE(has(r.screen_text, "Your Time Has Expired!")) << r.screen_text;
    EXPECT_GE(ended(s, r), 60);
    EXPECT_LE(ended(s, r), 60 + HELD_SEND_SECONDS + 1) << "the farewell to a caller who does not read";
    EXPECT_EQ(r.line_output.find("C", r.line_output.find("Which Door")), std::string::npos)
        << "nothing reaches a caller whose CTS stays low";
    const long held = since_start(r, "held");
    int wakes = 0;
    for (double t : r.wake_times) wakes += t > held + 1 && t < 60;
    EXPECT_EQ(wakes, 0) << "a held-up send sleeps until the limit";
}

TEST(HeldOutput, TheSysopAndTheCallersLineStillEndAHeldUpDoor) {
    // Each case: what comes ten seconds into the hold, the exit code, the
    // text on the local screen, and how long after that the door may take.
    struct Case {
        const char* name;
        std::function<void(harness::Scenario&)> then;
        int code;
        const char* shown;
        int within;
    };
    const Case cases[] = {
        {"F8, after an ordinary key the sysop typed",
         [](harness::Scenario& s) { s.type("z").key(harness::KEY_WORD_F8); }, EXIT_NORMAL,
         "Returning You To The BBS", HELD_SEND_SECONDS + 1},
        {"the caller hangs up", [](harness::Scenario& s) { s.hangup(); }, EXIT_DOOR_CHOSEN, "Lost Carrier!", 1},
        {"the five-minute warning comes, then the time runs out", [](harness::Scenario&) {}, EXIT_NORMAL,
         "Your Time Has Expired!", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool expiry = c.code == EXIT_NORMAL && std::string(c.shown) == "Your Time Has Expired!";
        harness::Scenario s = held_door(expiry ? 6 : 60);
        s.wait(10).call([] { harness::report("acted", rt_time()); });
        c.then(s);
        harness::Result r = s.run_door();
        ASSERT_EQ(r.exit_code, c.code) << r.screen_text;
        EXPECT_TRUE(has(r.screen_text, c.shown)) << r.screen_text;
        // The warning gave up once; the expiry's message, sent to the same
        // stalled caller, gives up at once.
        const long from = expiry ? 360 : since_start(r, "acted");
        EXPECT_LE(ended(s, r), from + c.within) << r.screen_text;
        if (expiry) {
            EXPECT_TRUE(has(r.screen_text, "Less Than 5 Minutes Left")) << r.screen_text;
        }
    }
}

TEST(HeldOutput, StatusPagesAndTimeKeysActWhileHeldAndNothingIsLostOnceTheCallerReads) {
    harness::Scenario s = held_door(60);
    s.wait(10).key(harness::KEY_WORD_END).expect("[F5] = Dos Shell");
    s.key(harness::KEY_WORD_UP).call([] { harness::report("adjust", door_session.time_adjust); });
    s.wait(20).cts(true).expect("Which Door").send("X\r");
    harness::Result r = s.run_door();
    ASSERT_EQ(r.exit_code, EXIT_NORMAL) << r.screen_text;
    EXPECT_EQ(r.values["adjust"], "5");
    // The held echo went out once the caller read again, and the farewell
    // in full with it.
    const size_t prompt = r.line_output.find("Which Door");
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_NE(r.line_output.find("C\r\n", prompt), std::string::npos) << r.line_output;
    EXPECT_TRUE(has(r.line_output, "Returning to Test BBS.")) << r.line_output;
}

}  // namespace
