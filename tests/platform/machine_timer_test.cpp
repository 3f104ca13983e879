// The BIOS tick count, the midnight flag, DOS date and time, and the C run
// time's clock calls, on a virtual clock.
#include "platform/dos.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine_test::BEFORE_MIDNIGHT;
using machine_test::MachineTest;

constexpr int64_t DEC_22_2026 = 1797897600;  // 00:00:00 UTC, a Tuesday

class Timer : public MachineTest {
protected:
    // Timer service 00h: the count, and the flag through *flag.
    uint32_t ticks(int* flag = nullptr) {
        uint8_t midnight = 0;
        const uint32_t count = timer_read_ticks(&midnight);
        if (flag) *flag = midnight;
        return count;
    }
    DosDate date() {
        DosDate d{};
        dos_getdate(&d);
        return d;
    }
};

TEST_F(Timer, TickCountFollowsLocalTimeOfDayAndTheMonotonicClock) {
    EXPECT_EQ(ticks(), 0u);
    boot(DEC_22_2026 + 12 * 3600);
    EXPECT_EQ(ticks(), 786520u);  // 43200 s at 1193180 / 65536 Hz
    clock->advance_seconds(1);
    EXPECT_EQ(ticks(), 786520u + 18);
    clock->advance_ns(machine::TICK_NS * 100);
    EXPECT_EQ(ticks(), 786520u + 118);
}

TEST_F(Timer, MidnightFlagIsReportedOnceAndTheCountStartsAgain) {
    boot(BEFORE_MIDNIGHT);
    int flag = -1;
    EXPECT_GT(ticks(&flag), 1572800u);
    EXPECT_EQ(flag, 0);
    clock->advance_seconds(11);
    EXPECT_LT(ticks(&flag), 40u);
    EXPECT_EQ(flag, 1);
    ticks(&flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(peekb(BIOS_DATA_SEGMENT, BIOS_MIDNIGHT_FLAG), 0);
}

TEST_F(Timer, DosDateAdvancesWhenDosSeesTheMidnightFlag) {
    boot(BEFORE_MIDNIGHT);
    DosDate d = date();
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 22);
    EXPECT_EQ(d.weekday, 2);
    clock->advance_seconds(11);
    EXPECT_EQ(date().day, 22);  // DOS has not read the clock yet
    DosTime t{};
    dos_gettime(&t);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(date().day, 23);
    EXPECT_EQ(date().weekday, 3);
    dos_gettime(&t);
    EXPECT_EQ(date().day, 23);  // once only
}

TEST_F(Timer, TheFlagHandedOnThroughTheBiosByteAdvancesTheDate) {
    for (bool handed_on : {false, true}) {
        SCOPED_TRACE(handed_on);
        boot(BEFORE_MIDNIGHT + 24 * 3600 * 9);  // 31 December
        clock->advance_seconds(11);
        int flag = 0;
        ticks(&flag);  // a program's own read takes the flag
        EXPECT_EQ(flag, 1);
        if (handed_on) pokeb(BIOS_DATA_SEGMENT, BIOS_MIDNIGHT_FLAG, 1);
        DosTime t{};
        dos_gettime(&t);
        const DosDate d = date();
        EXPECT_EQ(d.year, handed_on ? 2027 : 2026);
        EXPECT_EQ(d.month, handed_on ? 1 : 12);
        EXPECT_EQ(d.day, handed_on ? 1 : 31);
        EXPECT_EQ(peekb(BIOS_DATA_SEGMENT, BIOS_MIDNIGHT_FLAG), 0);
    }
}

TEST_F(Timer, DosTimeAndRunTimeTexts) {
    boot(DEC_22_2026 + 12 * 3600 + 34 * 60 + 56);
    DosTime t{};
    dos_gettime(&t);
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.minute, 34);
    EXPECT_GE(t.second, 55);
    EXPECT_LE(t.second, 56);
    EXPECT_LT(t.hundredths, 100);
    EXPECT_EQ(rt_time(), DEC_22_2026 + 45296);
    char text[26];
    rt_strtime(text);
    EXPECT_STREQ(text, "12:34:56");
    rt_strdate(text);
    EXPECT_STREQ(text, "12/22/26");
    rt_ctime(rt_time(), text);
    EXPECT_STREQ(text, "Tue Dec 22 12:34:56 2026\n");
    rt_ctime(0, text);
    EXPECT_STREQ(text, "Thu Jan  1 00:00:00 1970\n");
    clock->advance_seconds(3600.5);
    EXPECT_EQ(rt_time(), DEC_22_2026 + 45296 + 3600);
    rt_strtime(text);
    EXPECT_STREQ(text, "13:34:56");
}

TEST_F(Timer, PollingForTheNextTickWaitsByTicksNotForever) {
    // A tick_delay-like loop: every unchanged read is a fruitless poll, so
    // the idle machine moves the virtual clock a tick at a time.
    const uint32_t start = ticks();
    uint32_t last = start;
    int changes = 0, reads = 0;
    while (changes < 18 && reads < 100000) {
        const uint32_t now = ticks();
        ++reads;
        if (now != last) ++changes, last = now;
    }
    EXPECT_EQ(changes, 18);
    EXPECT_EQ(last - start, 18u);
    EXPECT_LE(reads, 18 * 17);
}

}  // namespace
