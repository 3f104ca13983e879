// The BIOS tick count, the midnight flag and interrupt 1Ah.
#include "platform/machine/timer.h"

#include "platform/bios.h"
#include "platform/machine/machine.h"
#include "platform/ports.h"

namespace machine {

namespace {
constexpr int SECONDS_PER_DAY = 86400;
}  // namespace

// Notes the monotonic origin and the local time of day as ticks.
void TimeOfDay::start(Clock& clock) {
    boot_mono_ns_ = clock.monotonic_ns();
    std::tm tm{};
    clock.local_time(clock.wall_seconds(), &tm);
    const uint64_t seconds =
        static_cast<uint64_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) % SECONDS_PER_DAY;
    boot_ticks_ = seconds * pit::INPUT_HZ / TICK_DIVISOR;
    last_day_ = 0;
}

// Boot ticks plus the whole ticks of monotonic time since boot.
uint64_t TimeOfDay::absolute_ticks(Clock& clock) const { return absolute_ticks_at(clock.monotonic_ns()); }

// Boot ticks plus the whole ticks from boot to monotonic_ns.
uint64_t TimeOfDay::absolute_ticks_at(int64_t monotonic_ns) const {
    int64_t elapsed = monotonic_ns - boot_mono_ns_;
    if (elapsed < 0) elapsed = 0;
    return boot_ticks_ + static_cast<uint64_t>(elapsed / TICK_NS);
}

// The rest of the current tick period.
int64_t TimeOfDay::ns_to_next_tick(Clock& clock) const {
    int64_t elapsed = clock.monotonic_ns() - boot_mono_ns_;
    if (elapsed < 0) elapsed = 0;
    return TICK_NS - elapsed % TICK_NS;
}

// Splits the absolute count into days and ticks of the day.
uint32_t TimeOfDay::read(Clock& clock, bool* day_rolled) {
    const uint64_t ticks = absolute_ticks(clock);
    const uint64_t day = ticks / TICKS_PER_DAY;
    *day_rolled = day > last_day_;
    last_day_ = day;
    return static_cast<uint32_t>(ticks % TICKS_PER_DAY);
}

// Service 00h: CX:DX the count, AL the midnight flag. Others do nothing.
void timer_bios(Regs& regs) {
    if (regs.ah != TIMER_READ_TICKS) return;
    uint8_t flag = 0;
    const uint32_t ticks = current().read_ticks(&flag);
    regs.cx = static_cast<uint16_t>(ticks >> 16);
    regs.dx = static_cast<uint16_t>(ticks);
    regs.al = flag;
}

// Day number of a Gregorian date, computed by 400-year eras.
int64_t days_from_civil(int year, int month, int day) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = static_cast<unsigned>(month + (month > 2 ? -3 : 9));
    const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil.
void civil_from_days(int64_t days, int* year, int* month, int* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

}  // namespace machine
