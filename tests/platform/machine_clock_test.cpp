// The real clock over stand-ins for the host's two clocks: a step of the
// wall clock moves neither the machine's time nor its date; only the
// monotonic clock does, and midnight still turns the date.
#include <ctime>

#include "platform/dos.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine_test::MachineTest;

constexpr int64_t NS = 1000000000;
constexpr int64_t HOUR = 3600;
constexpr int64_t DAY = 86400;

// The host's wall and monotonic clocks as two numbers a test sets.
struct HostClocks {
    int64_t wall_ns = 0;
    int64_t mono_ns = 0;

    // A real clock that reads these two.
    std::unique_ptr<machine::RealClock> clock() {
        return std::make_unique<machine::RealClock>([this] { return wall_ns; }, [this] { return mono_ns; });
    }
    // Time passes: both clocks move on.
    void pass(int64_t seconds) {
        wall_ns += seconds * NS;
        mono_ns += seconds * NS;
    }
    // The wall clock is set: only it moves.
    void step_wall(int64_t seconds) { wall_ns += seconds * NS; }
};

// The host's wall time of a local calendar time (in the host's zone).
int64_t local_wall(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

TEST(RealClock, WallTimeFollowsTheMonotonicClockFromTheFirstReading) {
    constexpr int64_t START = 1797897600;
    HostClocks host;
    host.wall_ns = START * NS + NS / 2;
    host.mono_ns = 777 * NS;
    auto clock = host.clock();
    EXPECT_EQ(clock->wall_seconds(), START);

    struct Step {
        const char* what;
        int64_t wall_step;  // the host's clock set by this much
        int64_t passed;     // then this much real time passes
        int64_t expected;   // the clock's wall seconds after it, from START
    };
    const Step steps[] = {
        {"ten seconds pass", 0, 10, 10},
        {"the wall clock jumps two hours ahead", 2 * HOUR, 0, 10},
        {"a minute passes after the jump", 0, 60, 70},
        {"the wall clock goes back a day", -DAY, 30, 100},
        {"the wall clock goes back an hour", -HOUR, 0, 100},
    };
    for (const Step& s : steps) {
        host.step_wall(s.wall_step);
        host.pass(s.passed);
        EXPECT_EQ(clock->wall_seconds(), START + s.expected) << s.what;
        EXPECT_EQ(clock->wall_ns(), (START + s.expected) * NS + NS / 2) << s.what;
        EXPECT_EQ(clock->monotonic_ns(), host.mono_ns) << s.what;
    }
}

class MachineClock : public MachineTest {
protected:
    HostClocks host;

    // The DOS date once DOS has read the time (which hands on a midnight).
    DosDate dos_date() {
        DosTime t{};
        dos_gettime(&t);
        DosDate d{};
        dos_getdate(&d);
        return d;
    }
};

TEST_F(MachineClock, StepsOfTheHostClockMoveNeitherTimeNorDateButMidnightStillTurnsIt) {
    const int64_t start = local_wall(2026, 12, 22, 23, 59, 50);
    host.wall_ns = start * NS;
    host.mono_ns = 5 * NS;
    boot_on(host.clock());
    char text[9];
    rt_strdate(text);
    EXPECT_STREQ(text, "12/22/26");

    host.step_wall(2 * HOUR);  // a step forward: the door's clock stays put
    EXPECT_EQ(rt_time(), start);
    EXPECT_EQ(dos_date().day, 22);
    rt_strtime(text);
    EXPECT_STREQ(text, "23:59:50");

    host.step_wall(-DAY);  // a step back a day while twenty seconds pass
    host.pass(20);
    EXPECT_EQ(rt_time(), start + 20);
    const DosDate d = dos_date();
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 23);
    DosTime t{};
    dos_gettime(&t);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    rt_strdate(text);
    EXPECT_STREQ(text, "12/23/26");
    rt_strtime(text);
    EXPECT_STREQ(text, "00:00:10");
}

}  // namespace
