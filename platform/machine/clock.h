// Where the machine's time comes from: the host's real clock, or a virtual
// clock that only moves when a test (or an idle machine under test) moves it.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>

namespace machine {

class Clock {
public:
    virtual ~Clock() = default;

    // Seconds since 1 January 1970 (what the C run time's time() returns);
    // it moves only as fast as the monotonic clock, never steps.
    virtual int64_t wall_seconds() = 0;

    // The same in nanoseconds, for waiting until the next whole second.
    virtual int64_t wall_ns() { return wall_seconds() * 1000000000; }

    // Local calendar time of a wall time (what localtime() gives).
    virtual void local_time(int64_t t, std::tm* out) = 0;

    // Nanoseconds on a scale that never goes back; drives the BIOS tick count.
    virtual int64_t monotonic_ns() = 0;

    // True for a virtual clock: an idle machine advances it by one tick
    // instead of sleeping.
    virtual bool is_virtual() const { return false; }

    // Moves a virtual clock forward (wall and monotonic alike); the real
    // clock ignores it.
    virtual void advance_ns(int64_t ns) { (void)ns; }
};

// A reading of one of the host's clocks, in nanoseconds.
using HostClockRead = std::function<int64_t()>;

// The host's clock. The wall clock (CLOCK_REALTIME) is read once, when the
// clock is made; from then on the wall time is that reading plus the
// CLOCK_MONOTONIC time since, so that the sysop or NTP setting the host's
// clock during a session moves neither the date, the time of day, nor any
// time limit of the door. The calendar is the host's (localtime_r).
class RealClock : public Clock {
public:
    // Over the host's CLOCK_REALTIME and CLOCK_MONOTONIC.
    RealClock();
    // Over the given readings of the two clocks (tests step them at will).
    RealClock(HostClockRead realtime_ns, HostClockRead monotonic_ns);
    int64_t wall_seconds() override;
    int64_t wall_ns() override;
    void local_time(int64_t t, std::tm* out) override;
    int64_t monotonic_ns() override;

private:
    HostClockRead monotonic_read_;
    int64_t start_wall_ns_;  // CLOCK_REALTIME when the clock was made
    int64_t start_mono_ns_;  // CLOCK_MONOTONIC at the same moment
};

// A clock for tests: starts at a given local calendar time (interpreted in
// UTC, so tests do not depend on the host's time zone) and moves only by
// advance_ns.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(int64_t start_wall_seconds = 1797897600 /* 2026-12-22 00:00 UTC */);
    int64_t wall_seconds() override;
    int64_t wall_ns() override;
    void local_time(int64_t t, std::tm* out) override;
    int64_t monotonic_ns() override;
    bool is_virtual() const override { return true; }
    void advance_ns(int64_t ns) override;
    void advance_seconds(double s) { advance_ns(static_cast<int64_t>(s * 1e9)); }

private:
    int64_t start_wall_;
    int64_t elapsed_ns_ = 0;
};

// Nanoseconds of one BIOS tick (65536 / 1193180 s).
constexpr int64_t TICK_NS = 54925493;

}  // namespace machine
