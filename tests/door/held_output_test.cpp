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

TEST(HeldOutput, TheSysopTheCallersLineAndTheTimeLimitStillEndAHeldUpDoor) {
    // Each case: the minutes left, what comes ten seconds into the hold,
    // the exit code and the text on the local screen, the latest end
    // (within seconds of what came or, with by_second, by that second of
    // the session), and a text shown before it.
    struct Case {
        const char* name;
        int minutes;
        std::function<void(harness::Scenario&)> then;
        int code;
        const char* shown;
        long within;
        long by_second;
        const char* also_shown = nullptr;
    };
    const Case cases[] = {
        {"F8, after an ordinary key the sysop typed", 60,
         [](harness::Scenario& s) { s.type("z").key(harness::KEY_WORD_F8); }, EXIT_NORMAL,
         "Returning You To The BBS", HELD_SEND_SECONDS + 1, 0},
        {"the caller hangs up", 60, [](harness::Scenario& s) { s.hangup(); }, EXIT_DOOR_CHOSEN,
         "Lost Carrier!", 1, 0},
        // The warning gives up once; the expiry's message, to the same
        // stalled caller, gives up at once.
        {"the five-minute warning, then the expiry", 6, [](harness::Scenario&) {}, EXIT_NORMAL,
         "Your Time Has Expired!", 0, 361, "Less Than 5 Minutes Left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s = held_door(c.minutes);
        s.wait(10).call([] { harness::report("acted", rt_time()); });
        c.then(s);
        harness::Result r = s.run_door();
        ASSERT_EQ(r.exit_code, c.code) << r.screen_text;
        EXPECT_TRUE(has(r.screen_text, c.shown)) << r.screen_text;
        const long latest = c.by_second != 0 ? c.by_second : since_start(r, "acted") + c.within;
        EXPECT_LE(ended(s, r), latest) << r.screen_text;
        if (c.by_second != 0) {
            EXPECT_GE(ended(s, r), c.by_second - 1) << "not before its time";
        }
        if (c.also_shown != nullptr) {
            EXPECT_TRUE(has(r.screen_text, c.also_shown)) << r.screen_text;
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
