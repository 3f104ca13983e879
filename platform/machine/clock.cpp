// The real and the virtual clock.
#include "platform/machine/clock.h"

#include <time.h>

namespace machine {

namespace {
constexpr int64_t NS_PER_SECOND = 1000000000;

// Reads a host clock in nanoseconds.
int64_t read_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS_PER_SECOND + ts.tv_nsec;
}
}  // namespace

// CLOCK_REALTIME in whole seconds.
int64_t RealClock::wall_seconds() {
    return read_ns(CLOCK_REALTIME) / NS_PER_SECOND;
}

// CLOCK_REALTIME in nanoseconds.
int64_t RealClock::wall_ns() {
    return read_ns(CLOCK_REALTIME);
}

// The host's local time (its time zone).
void RealClock::local_time(int64_t t, std::tm* out) {
    const time_t tt = static_cast<time_t>(t);
    localtime_r(&tt, out);
}

// CLOCK_MONOTONIC.
int64_t RealClock::monotonic_ns() {
    return read_ns(CLOCK_MONOTONIC);
}

VirtualClock::VirtualClock(int64_t start_wall_seconds) : start_wall_(start_wall_seconds) {}

// The start plus the whole seconds moved so far.
int64_t VirtualClock::wall_seconds() {
    return start_wall_ + elapsed_ns_ / NS_PER_SECOND;
}

// The start plus the nanoseconds moved so far.
int64_t VirtualClock::wall_ns() {
    return start_wall_ * NS_PER_SECOND + elapsed_ns_;
}

// Calendar time in UTC, so tests do not depend on the host's zone.
void VirtualClock::local_time(int64_t t, std::tm* out) {
    const time_t tt = static_cast<time_t>(t);
    gmtime_r(&tt, out);
}

// Nanoseconds moved so far.
int64_t VirtualClock::monotonic_ns() {
    return elapsed_ns_;
}

// Moves wall and monotonic time forward together; never back.
void VirtualClock::advance_ns(int64_t ns) {
    if (ns > 0) elapsed_ns_ += ns;
}

}  // namespace machine
