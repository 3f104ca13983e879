// The C run time's clock calls, DOS date and time (services 2Ah, 2Ch), and
// the time slice a waiting door gives up (multiplex service 1680h).
#include <cstdio>
#include <ctime>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/machine/timer.h"
#include "platform/ports.h"

namespace {

constexpr const char* WEEKDAYS[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The clock's local time now (a time read, as rt_time's).
std::tm local_now() {
    machine::Machine& m = machine::current();
    m.note_time_read();
    machine::Clock& clock = m.clock();
    std::tm tm{};
    clock.local_time(clock.wall_seconds(), &tm);
    return tm;
}

// Copies at most size - 1 characters of from into to, with the NUL.
void copy_text(const char* from, char* to, size_t size) {
    size_t i = 0;
    for (; i + 1 < size && from[i]; ++i) to[i] = from[i];
    to[i] = '\0';
}

}  // namespace

// The clock's wall seconds, as time() gives them.
int32_t rt_time() {
    machine::Machine& m = machine::current();
    m.safe_point();
    m.note_time_read();
    return static_cast<int32_t>(m.clock().wall_seconds());
}

// The visit's start the machine was given, else the present time.
int32_t visit_start_time() {
    const int64_t start = machine::current().visit_start();
    return start >= 0 ? static_cast<int32_t>(start) : rt_time();
}

// The door's next moment, kept by the machine for its next idle wait.
void release_time_slice(int32_t until, uint8_t what) {
    machine::current().note_wake_moment(until, what == SLICE_FOR_LOCAL_SCREEN);
}

// "Www Mmm dd hh:mm:ss yyyy\n", as ctime() gives it.
void rt_ctime(int32_t t, char text[26]) {
    std::tm tm{};
    machine::current().clock().local_time(t, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", WEEKDAYS[tm.tm_wday % 7],
             MONTHS[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
             (tm.tm_year + 1900) % 10000);
    copy_text(buf, text, 26);
}

// "hh:mm:ss" of the clock's local time.
void rt_strtime(char text[9]) {
    const std::tm tm = local_now();
    char buf[32];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    copy_text(buf, text, 9);
}

// "mm/dd/yy" of the clock's local time.
void rt_strdate(char text[9]) {
    const std::tm tm = local_now();
    char buf[32];
    snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
    copy_text(buf, text, 9);
}

// DOS's own date: the boot date, advanced at midnights that dos_gettime saw.
void dos_getdate(DosDate* date) {
    machine::Machine& m = machine::current();
    m.safe_point();
    int year, month, day;
    machine::civil_from_days(m.dos_day(), &year, &month, &day);
    date->year = static_cast<uint16_t>(year);
    date->month = static_cast<uint8_t>(month);
    date->day = static_cast<uint8_t>(day);
    const int64_t weekday = (m.dos_day() + 4) % 7;  // 1970-01-01 was a Thursday
    date->weekday = static_cast<uint8_t>(weekday < 0 ? weekday + 7 : weekday);
}

// Reads the tick count as DOS does; a midnight flag in AL or in 0040:0070
// (then cleared) moves the DOS date on a day. The time is the count's.
void dos_gettime(DosTime* time) {
    uint8_t midnight = 0;
    const uint64_t ticks = timer_read_ticks(&midnight);
    machine::Machine& m = machine::current();
    if (midnight != 0 || m.bios_byte(BIOS_MIDNIGHT_FLAG) != 0) {
        m.set_bios_byte(BIOS_MIDNIGHT_FLAG, 0);
        m.advance_dos_day();
    }
    const uint64_t centiseconds = ticks * TICK_DIVISOR * 100 / pit::INPUT_HZ;
    const uint64_t seconds = centiseconds / 100;
    time->hour = static_cast<uint8_t>(seconds / 3600 % 24);
    time->minute = static_cast<uint8_t>(seconds / 60 % 60);
    time->second = static_cast<uint8_t>(seconds % 60);
    time->hundredths = static_cast<uint8_t>(centiseconds % 100);
}
