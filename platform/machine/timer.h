// The BIOS time of day: the tick count since local midnight (1193180 / 65536
// ticks a second), derived from the machine's clock, and interrupt 1Ah.
// At boot the count starts at the clock's local time of day; from then on it
// follows the monotonic clock, so a change of the wall clock does not move it.
// When the count passes midnight the BIOS midnight flag (0040:0070) is set;
// service 00h returns it in AL and clears it.
#pragma once
#include <cstdint>

#include "platform/machine/clock.h"
#include "platform/pc.h"

namespace machine {

class TimeOfDay {
public:
    // Starts the count at the clock's present local time of day.
    void start(Clock& clock);

    // Ticks since boot midnight, counting on past later midnights.
    uint64_t absolute_ticks(Clock& clock) const;
    // The same for a monotonic time already read from the clock.
    uint64_t absolute_ticks_at(int64_t monotonic_ns) const;

    // Nanoseconds from now to the next tick.
    int64_t ns_to_next_tick(Clock& clock) const;

    // The tick count since midnight now; *day_rolled is true when at least
    // one midnight passed since the previous call.
    uint32_t read(Clock& clock, bool* day_rolled);

private:
    int64_t boot_mono_ns_ = 0;
    uint64_t boot_ticks_ = 0;  // ticks since midnight at boot
    uint64_t last_day_ = 0;    // days since the boot day at the previous read
};

// Interrupt 1Ah: service 00h reads the tick count and the midnight flag.
void timer_bios(Regs& regs);

}  // namespace machine

namespace machine {

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
int64_t days_from_civil(int year, int month, int day);

// The calendar date of a day number from days_from_civil.
void civil_from_days(int64_t days, int* year, int* month, int* day);

}  // namespace machine
