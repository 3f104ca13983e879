// The idle policy and the machine's two ways of waiting for its host.
#include "platform/machine/host_wait.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>

namespace machine {

namespace {

constexpr int64_t NS_PER_SECOND = 1000000000;
constexpr int64_t NS_PER_MS = 1000000;

// How long the door's time allows: to the next tick, to the declared
// moment, or past the next whole second (see the header).
int64_t door_time_length(const IdleFacts& facts) {
    if (facts.fine_time_seen || facts.modem_polled) return facts.ns_to_next_tick;
    if (facts.hinted && facts.hint_wall_ns > facts.wall_ns)
        return std::min(facts.hint_wall_ns - facts.wall_ns + WALL_SECOND_MARGIN_NS, IDLE_WAIT_CAP_NS);
    return NS_PER_SECOND - facts.wall_ns % NS_PER_SECOND + WALL_SECOND_MARGIN_NS;
}

}  // namespace

// No wait when there is work to do; else what the door's time allows, and
// no longer than the console and the lines ask for (see the header).
int64_t idle_wait_length(const IdleFacts& facts) {
    if (facts.output_unblocked || facts.input_waiting) return 0;
    int64_t ns = door_time_length(facts);
    for (const int64_t due : {facts.console_due_ns, facts.line_due_ns}) {
        if (due >= 0) ns = std::min(ns, due);
    }
    return ns;
}

// One poll() of at least a millisecond.
bool PollWait::idle(std::vector<pollfd>& fds, int64_t ns) {
    const int ms = static_cast<int>((ns + NS_PER_MS - 1) / NS_PER_MS);
    return poll(fds.data(), fds.size(), ms > 0 ? ms : 1) == 0;
}

// poll(), begun again after a signal.
void PollWait::wait(std::vector<pollfd>& fds, int timeout_ms) {
    int rc;
    do {
        rc = poll(fds.data(), fds.size(), timeout_ms);
    } while (rc < 0 && errno == EINTR);
}

// One tick on the clock, or the test's sleep.
bool VirtualWait::idle(std::vector<pollfd>&, int64_t ns) {
    clock_.advance_ns(sleep_ ? sleep_(ns) : TICK_NS);
    return false;
}

// The clock moves on, then a look at the descriptors.
void VirtualWait::wait(std::vector<pollfd>& fds, int timeout_ms) {
    if (timeout_ms != 0) clock_.advance_ns(static_cast<int64_t>(timeout_ms < 0 ? 1 : timeout_ms) * NS_PER_MS);
    poll(fds.data(), fds.size(), 0);
}

// A virtual clock gets the virtual wait; every other clock polls.
std::unique_ptr<HostWait> make_host_wait(Clock& clock, VirtualSleep sleep) {
    if (clock.is_virtual()) return std::make_unique<VirtualWait>(clock, std::move(sleep));
    return std::make_unique<PollWait>();
}

}  // namespace machine
