// How an idle machine waits for its host, and for how long.
//
// The machine waits in two places: an idle wait (the door polled and found
// nothing, machine.h) and the sysop shell runner's wait on its own
// descriptors (Machine::wait_host). Both go through the HostWait chosen at
// boot from the clock:
//   PollWait     a real clock: sleeps in poll() on the console's and the
//                lines' descriptors
//   VirtualWait  a virtual clock, which nothing but the machine moves: the
//                wait moves the clock on instead and only looks at the
//                descriptors
//
// How long an idle wait may sleep is decided by idle_wait_length, a pure
// function of what the machine saw:
//   no wait           the flush made room on a line that could take no more
//                     output (sleeping on would idle the line for the rest
//                     of the tick), or a line holds input its UART can take
//                     (the next FIFO load moves at once)
//   to the next tick  the door looked at finer time than whole seconds (the
//                     tick count, the timer ports) since the last idle wait,
//                     or a line's modem lines must be polled
//   past the second   otherwise: the door can see nothing change before the
//                     next whole second of the wall clock but input, which
//                     the wait wakes for; WALL_SECOND_MARGIN_NS past it
#pragma once
#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine/clock.h"

namespace machine {

// How far past a whole second a seconds-only wait ends, so that the new
// second is surely there when the door looks.
constexpr int64_t WALL_SECOND_MARGIN_NS = 1000000;

// What an idle wait's length depends on.
struct IdleFacts {
    bool output_unblocked = false;  // the flush made room on a line whose output was blocked
    bool input_waiting = false;     // a line holds input that its UART can take now
    bool fine_time_seen = false;    // the door read the tick count or the timer since the last idle wait
    bool modem_polled = false;      // a line's modem lines must be polled
    int64_t ns_to_next_tick = 0;    // from now to the next BIOS tick
    int64_t wall_ns = 0;            // the wall clock now
};

// How long an idle wait may sleep, in nanoseconds (0: not at all).
int64_t idle_wait_length(const IdleFacts& facts);

// The machine's way of waiting for its host.
class HostWait {
public:
    virtual ~HostWait() = default;

    // An idle machine's sleep of at most ns on fds. True when the time ran
    // out with nothing on any descriptor (the lines need not be read).
    virtual bool idle(std::vector<pollfd>& fds, int64_t ns) = 0;

    // Waits up to timeout_ms (< 0: no limit) on fds, their revents filled
    // in; a signal does not cut it short.
    virtual void wait(std::vector<pollfd>& fds, int timeout_ms) = 0;
};

// Sleeps in poll(): the wait of a real clock.
class PollWait : public HostWait {
public:
    // One poll() of ns rounded up to milliseconds, at least one; a signal
    // ends it early (the host may be asking the door to end).
    bool idle(std::vector<pollfd>& fds, int64_t ns) override;
    void wait(std::vector<pollfd>& fds, int timeout_ms) override;
};

// Moves a virtual clock instead of sleeping: the wait of a test machine.
class VirtualWait : public HostWait {
public:
    explicit VirtualWait(Clock& clock) : clock_(clock) {}
    // One tick, whatever ns allows: a test's script moves on tick by tick.
    // Never quiet: a script's input comes on no descriptor.
    bool idle(std::vector<pollfd>& fds, int64_t ns) override;
    // The clock moves on by timeout_ms (1 ms for no limit), then the
    // descriptors are looked at.
    void wait(std::vector<pollfd>& fds, int timeout_ms) override;

private:
    Clock& clock_;
};

// The wait that suits clock.
std::unique_ptr<HostWait> make_host_wait(Clock& clock);

}  // namespace machine
