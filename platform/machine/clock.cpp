// The real and the virtual clock.
#include "platform/machine/clock.h"

#include <time.h>

#include <utility>

namespace machine {

namespace {
constexpr int64_t NS_PER_SECOND = 1000000000;

// Reads a host clock in nanoseconds.
int64_t read_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS_PER_SECOND + ts.tv_nsec;
}

// Floor division of nanoseconds into whole seconds (before 1970 too).
int64_t whole_seconds(int64_t ns) {
    return ns >= 0 ? ns / NS_PER_SECOND : -((-ns + NS_PER_SECOND - 1) / NS_PER_SECOND);
}
}  // namespace

// Over the host's own two clocks.
RealClock::RealClock()
    : RealClock([] { return read_ns(CLOCK_REALTIME); }, [] { return read_ns(CLOCK_MONOTONIC); }) {}

// Reads both clocks once; the monotonic reading is kept for later.
RealClock::RealClock(HostClockRead realtime_ns, HostClockRead monotonic_ns)
    : monotonic_read_(std::move(monotonic_ns)),
      start_wall_ns_(realtime_ns()),
      start_mono_ns_(monotonic_read_()) {}

// The wall time now, in whole seconds.
int64_t RealClock::wall_seconds() { return whole_seconds(wall_ns()); }

// The wall time at start plus the monotonic time since.
int64_t RealClock::wall_ns() { return start_wall_ns_ + (monotonic_read_() - start_mono_ns_); }

// The host's local time (its time zone).
void RealClock::local_time(int64_t t, std::tm* out) {
    const time_t tt = static_cast<time_t>(t);
    localtime_r(&tt, out);
}

// CLOCK_MONOTONIC, or the test's stand-in.
int64_t RealClock::monotonic_ns() { return monotonic_read_(); }

VirtualClock::VirtualClock(int64_t start_wall_seconds) : start_wall_(start_wall_seconds) {}

// The start plus the whole seconds moved so far.
int64_t VirtualClock::wall_seconds() { return start_wall_ + elapsed_ns_ / NS_PER_SECOND; }

// The start plus the nanoseconds moved so far.
int64_t VirtualClock::wall_ns() { return start_wall_ * NS_PER_SECOND + elapsed_ns_; }

// Calendar time in UTC, so tests do not depend on the host's zone.
void VirtualClock::local_time(int64_t t, std::tm* out) {
    const time_t tt = static_cast<time_t>(t);
    gmtime_r(&tt, out);
}

// Nanoseconds moved so far.
int64_t VirtualClock::monotonic_ns() { return elapsed_ns_; }

// Moves wall and monotonic time forward together; never back.
void VirtualClock::advance_ns(int64_t ns) {
    if (ns > 0) elapsed_ns_ += ns;
}

}  // namespace machine
