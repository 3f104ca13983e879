// How an idle machine waits for its host, and for how long.
//
// The machine waits in two places: an idle wait (the door polled and found
// nothing, machine.h) and the sysop shell runner's wait on its own
// descriptors (Machine::wait_host). Both go through the HostWait chosen at
// boot from the clock:
//   PollWait     a real clock: sleeps in ppoll() on the console's and the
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
//                     or a line's modem lines must be polled (a real serial
//                     device, host/line_tty.h: DCD comes on no descriptor)
//   to the hint       the door declared the earliest second at which its
//                     polling can act differently (release_time_slice,
//                     dos.h) and read no time after: until that second
//                     begins, WALL_SECOND_MARGIN_NS past it, at most
//                     IDLE_WAIT_CAP_NS. A moment that matters only to the
//                     local screen (the status clock) counts only while a
//                     sysop can see it (SysopConsole::attended)
//   past the second   otherwise: the door can see nothing change before the
//                     next whole second of the wall clock but input, which
//                     the wait wakes for; WALL_SECOND_MARGIN_NS past it
// and never longer than the console asks for (SysopConsole::due_ns: a frame
// it held back, a terminal it is still to take), nor than a line asks for
// (LineEndpoint::input_due_ns: a byte it holds back for a moment). Input on any descriptor
// (a key, a caller's byte, a hang-up, a sysop attaching) and a signal end
// every wait early.
//
// The host asks the door to end by a signal whose handler only notes it
// (SIGHUP, SIGTERM: MachineEnding). A real clock's idle wait holds those
// signals off from its last look at the note until ppoll() lets them in
// (HeldSignals), so one that lands at any moment before the sleep ends it at
// once, not at the door's next declared moment; once the host has asked,
// the wait lasts a tick at most, for the door to act on it.
#pragma once
#include <poll.h>
#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/machine/clock.h"

namespace machine {

// How far past a whole second a seconds-only wait ends, so that the new
// second is surely there when the door looks.
constexpr int64_t WALL_SECOND_MARGIN_NS = 1000000;
// The longest an idle wait trusts a declared moment: five minutes, past
// the door's longest wait for an answer (241 seconds), so that a door at a
// prompt sleeps through to its no-response limit.
constexpr int64_t IDLE_WAIT_CAP_NS = 300LL * 1000000000;

// What an idle wait's length depends on.
struct IdleFacts {
    bool output_unblocked = false;  // the flush made room on a line whose output was blocked
    bool input_waiting = false;     // a line holds input that its UART can take now
    bool fine_time_seen = false;    // the door read the tick count or the timer since the last idle wait
    bool modem_polled = false;      // a line's modem lines must be polled
    bool hinted = false;            // the door declared its next moment and read no time since
    int64_t hint_wall_ns = 0;       // that moment on the wall clock (the start of its second)
    int64_t console_due_ns = -1;    // from now until the console acts by itself (-1: never)
    int64_t line_due_ns = -1;       // from now until a line hands over input it held back (-1: never)
    int64_t ns_to_next_tick = 0;    // from now to the next BIOS tick
    int64_t wall_ns = 0;            // the wall clock now
};

// How long an idle wait may sleep, in nanoseconds (0: not at all).
int64_t idle_wait_length(const IdleFacts& facts);

// How the host asks the door to end (a real clock's wait looks at it).
struct MachineEnding {
    std::function<bool()> asked;         // true once the host has asked (nullptr: it never does)
    std::vector<int> signals;            // the signals that make it so
    std::function<void()> before_sleep;  // run between the wait's last look and its sleep (tests
                                         // raise a signal there); nullptr: nothing
};

// Holds signals off while it lives (the thread's mask as it was put back at
// the end); sleep() lets them in for its ppoll() only, so a held signal that
// came meanwhile ends that at once.
class HeldSignals {
public:
    explicit HeldSignals(const std::vector<int>& signals);
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // ppoll() on fds for timeout (nullptr: no limit) with the held signals
    // let in (also when the mask found held them) and every other signal as
    // the mask found it; returns what ppoll() returns.
    int sleep(pollfd* fds, nfds_t count, const timespec* timeout);

private:
    sigset_t found_;   // the mask found
    sigset_t inside_;  // the mask while sleeping: found_ without the held signals
};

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

// Sleeps in ppoll(): the wait of a real clock.
class PollWait : public HostWait {
public:
    explicit PollWait(MachineEnding ending = {}) : ending_(std::move(ending)) {}
    // One ppoll() of ns rounded up to milliseconds, at least one, and no
    // more than a tick once the host has asked the door to end; a signal
    // ends it early. The ending signals are held off from the look at the
    // host's ending until the ppoll() (see the header).
    bool idle(std::vector<pollfd>& fds, int64_t ns) override;
    void wait(std::vector<pollfd>& fds, int timeout_ms) override;

private:
    MachineEnding ending_;
};

// How far a virtual clock's idle wait that may sleep ns moves the clock: a
// test that plays the host's events cuts the sleep short where its next
// event comes.
using VirtualSleep = std::function<int64_t(int64_t ns)>;

// Moves a virtual clock instead of sleeping: the wait of a test machine.
class VirtualWait : public HostWait {
public:
    explicit VirtualWait(Clock& clock, VirtualSleep sleep = nullptr)
        : clock_(clock), sleep_(std::move(sleep)) {}
    // One tick, whatever ns allows (a test's script moves on tick by tick),
    // or as far as the test's sleep says. Never quiet: a script's input
    // comes on no descriptor.
    bool idle(std::vector<pollfd>& fds, int64_t ns) override;
    // The clock moves on by timeout_ms (1 ms for no limit), then the
    // descriptors are looked at.
    void wait(std::vector<pollfd>& fds, int timeout_ms) override;

private:
    Clock& clock_;
    VirtualSleep sleep_;
};

// The wait that suits clock (sleep: a virtual clock's, see VirtualSleep;
// ending: a real clock's look at the host's ending).
std::unique_ptr<HostWait> make_host_wait(Clock& clock, VirtualSleep sleep = nullptr,
                                         MachineEnding ending = {});

}  // namespace machine
