// A waiting door sleeps until the next moment at which its polling can act
// differently, and every timing rule still acts on its second: the door's
// idle waits sleep on the virtual clock as they would on a real one
// (Scenario::sleeps), and the test looks at when they ended.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/dos.h"
#include "platform/machine/sysop_console.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"
#include "tests/harness/harness.h"

namespace {

using harness::has;

// Virtual seconds since the run's start, of a wall time the door read.
long since_start(const harness::Scenario& s, long wall) {
    return wall - static_cast<long>(s.start_wall_seconds);
}

// A "Test BBS" door that sleeps; remote with minutes left, on a headless
// console unless watched (then the scripted one, which a sysop sees).
harness::Scenario sleeping_door(bool watched, int minutes = 60, bool remote = true) {
    harness::Scenario s;
    harness::door(s, remote);
    s.file("DOOR.SYS", harness::drop_file(remote, minutes));
    s.sleeps = true;
    if (!watched) s.console = [] { return std::make_unique<machine::HeadlessConsole>(); };
    return s;
}

// Reports, at the prompt, when the prompt's wait began and when the clock
// was last refreshed, and the session's start (virtual seconds).
void note_the_prompt(harness::Scenario& s) {
    s.expect("Which Door").call([] {
        harness::report("asked", supervision.last_activity_time);
        harness::report("clock", status_bar.clock_last_time);
        harness::report("start", door_session.session_start_time);
        harness::report("at", rt_time());
    });
}

// The whole seconds at which sleeps ended after from and up to until.
std::set<long> wake_seconds(const harness::Result& r, long from, long until) {
    std::set<long> seconds;
    for (double t : r.wake_times) {
        const long second = static_cast<long>(std::floor(t));
        if (t > from + 0.5 && second <= until) seconds.insert(second);
    }
    return seconds;
}

// A value the run reported, in virtual seconds since its start.
long reported(const harness::Scenario& s, harness::Result& r, const std::string& key) {
    EXPECT_EQ(r.values.count(key), 1u) << key << " was not reported\n" << r.screen_text;
    return r.values.count(key) ? since_start(s, std::stol(r.values[key])) : -1;
}

TEST(IdleWake, AWatchedDoorAtThePromptWakesForEachClockMinuteAndItsLimitOnly) {
    // The clock is refreshed at the very second a minute after the last
    // refresh, and the wait ends at its 241st second; in between the door
    // does not wake at all.
    harness::Scenario s = sleeping_door(true);
    note_the_prompt(s);
    for (const char* minute : {"00:01", "00:02", "00:03", "00:04"}) {
        const std::string key = std::string("shows ") + minute;
        s.expect(std::string("00:00  ") + minute + "\n").call([key] { harness::report(key, rt_time()); });
    }
    s.expect("No Response In 4 Minutes!").call([] { harness::report("fired", rt_time()); });
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    const long asked = reported(s, r, "asked"), clock = reported(s, r, "clock"), at = reported(s, r, "at");
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const std::string key = "shows 00:0" + std::to_string(k);
        EXPECT_EQ(reported(s, r, key), clock + 60 * k);
    }
    EXPECT_EQ(reported(s, r, "fired"), asked + 241);
    // Wake-ups: the clock's four minutes and the limit, and the ticks
    // right after each reported moment (the test's own calls are events).
    const std::set<long> expected{clock + 60, clock + 120, clock + 180, clock + 240, asked + 241};
    EXPECT_EQ(wake_seconds(r, at, asked + 241), expected);
}

TEST(IdleWake, WithNobodyWatchingADoorAtThePromptSleepsUntilItsLimit) {
    // The clock's minutes are no reason to wake while no sysop sees the
    // screen; the no-response limit still ends the wait on its second, and
    // the message's pause of 18 ticks wakes tick by tick.
    harness::Scenario s = sleeping_door(false);
    note_the_prompt(s);
    s.expect("No Response In 4 Minutes!").call([] { harness::report("fired", rt_time()); });
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    const long asked = reported(s, r, "asked"), at = reported(s, r, "at");
    EXPECT_EQ(reported(s, r, "fired"), asked + 241);
    EXPECT_EQ(wake_seconds(r, at, asked + 240), std::set<long>{});
    int ticks_after = 0;
    for (double t : r.wake_times) ticks_after += t > asked + 241 && t < asked + 242;
    EXPECT_GE(ticks_after, 17) << "the pause after the message reads the tick count";
}

TEST(IdleWake, TheKeyHelpPageStopsTheClockAndItsWakeUps) {
    harness::Scenario s = sleeping_door(true);
    note_the_prompt(s);
    s.key(harness::KEY_WORD_END);
    s.expect("[F5] = Dos Shell").call([] { harness::report("help", rt_time()); });
    s.expect("No Response In 4 Minutes!").call([] { harness::report("fired", rt_time()); });
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    const long asked = reported(s, r, "asked"), help = reported(s, r, "help");
    EXPECT_EQ(reported(s, r, "fired"), asked + 241);
    EXPECT_EQ(wake_seconds(r, help, asked + 240), std::set<long>{});
}

TEST(IdleWake, TheTimeLimitsAndTheNoResponseLimitActOnTheirSecond) {
    // Each case: a door on a headless console; what the script does after
    // the prompt; the message awaited and the second it must come at,
    // counted from the session's start (start) or the prompt (asked). A
    // local session ends with no pause after its message: the second is
    // then the run's last.
    struct Case {
        const char* name;
        bool remote;
        int minutes;
        std::function<void(harness::Scenario&)> then;
        const char* message;
        bool from_start;
        long at;
    };
    const Case cases[] = {
        {"the warning at five minutes left", true, 7, [](harness::Scenario&) {}, "Less Than 5 Minutes Left",
         true, 120},
        {"expiry of a remote session, the caller answering", true, 4,
         [](harness::Scenario& s) { s.wait(200).type("C\r"); }, "Your Time Has Expired!", true, 240},
        {"expiry of a local session", false, 1, [](harness::Scenario&) {}, "Your Time Has Expired!", true,
         60},
        {"keys typed into the answer do not restart the limit", true, 60,
         [](harness::Scenario& s) { s.wait(100).type("1").wait(100).type("\b"); },
         "No Response In 4 Minutes!", false, 241},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s = sleeping_door(false, c.minutes, c.remote);
        note_the_prompt(s);
        c.then(s);
        s.expect(c.message).call([] { harness::report("fired", rt_time()); });
        harness::Result r = s.run_door();
        const long base = reported(s, r, c.from_start ? "start" : "asked");
        EXPECT_TRUE(has(r.screen_text, c.message)) << r.screen_text;
        const long fired =
            c.remote ? reported(s, r, "fired") : static_cast<long>(std::floor(r.virtual_seconds));
        EXPECT_EQ(fired, base + c.at) << r.screen_text;
        EXPECT_LT(r.wake_times.size(), 100u) << "a door waking every second would wake hundreds of times";
    }
}

}  // namespace
