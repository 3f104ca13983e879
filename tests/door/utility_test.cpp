// The file presence test and the tick delay.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "session/utility.h"
#include "tests/harness/harness.h"

namespace {

// Reads the BIOS tick count (low 16 bits) without looking at the midnight flag.
uint16_t ticks_now() { return static_cast<uint16_t>(timer_read_ticks()); }

// 2026-12-22 00:00:00 on the virtual clock (its local time is UTC).
constexpr int64_t MIDNIGHT = 1797897600;

}  // namespace

TEST(FileMissing, PresentMissingAndDirectories) {
    harness::Scenario s;
    s.file("MENU", "text").file("SUB/DOOR1.BAT", "rem");
    struct Case {
        const char* path;
        const char* missing;
    };
    static const Case cases[] = {
        {"MENU", "0"},
        {"menu", "0"},  // names match without regard to case
        {"SUB\\DOOR1.BAT", "0"},
        {"NOSUCH", "1"},
        {"NODIR\\MENU", "1"},  // path not found
        {"SUB", "0"},          // a directory: access denied counts as present
        {"", "1"},
    };
    auto r = s.run([] {
        for (const Case& c : cases) harness::report(c.path, file_missing(c.path));
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    for (const Case& c : cases) EXPECT_EQ(r.values[c.path], c.missing) << '"' << c.path << '"';
}

TEST(FileMissing, LeavesNoHandleOpen) {
    // DOS has a limited number of handles; a test that leaked one per call
    // would run out long before this many calls.
    harness::Scenario s;
    s.file("MENU", "text");
    auto r = s.run([] {
        long missing = 0;
        for (int i = 0; i < 500; ++i) missing += file_missing("MENU");
        harness::report("missing", missing);
    });
    EXPECT_EQ(r.values["missing"], "0");
}

TEST(TickDelay, WaitsTheGivenNumberOfTicks) {
    for (uint16_t n : {1, 18, 36}) {
        harness::Scenario s;
        auto r = s.run([n] {
            uint16_t before = ticks_now();
            tick_delay(n);
            harness::report("ticks", static_cast<uint16_t>(ticks_now() - before));
        });
        EXPECT_EQ(r.exit_code, harness::RETURNED);
        long ticks = std::stol(r.values["ticks"]);
        EXPECT_GE(ticks, n) << n;
        EXPECT_LE(ticks, n + 1) << n;
    }
}

TEST(TickDelay, AdvancesTheDosDateOverMidnight) {
    harness::Scenario s;
    s.start_wall_seconds = MIDNIGHT - 2;
    auto r = s.run([] {
        DosDate before;
        dos_getdate(&before);
        tick_delay(72);  // about four seconds, past midnight
        DosDate after;
        dos_getdate(&after);
        harness::report("before", before.day);
        harness::report("after", after.day);
        harness::report("month", after.month);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["before"], "21");
    EXPECT_EQ(r.values["after"], "22");
    EXPECT_EQ(r.values["month"], "12");
}
