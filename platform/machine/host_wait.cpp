// The idle policy and the machine's two ways of waiting for its host.
#include "platform/machine/host_wait.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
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

// The signals held off from here on, the mask found kept.
HeldSignals::HeldSignals(const std::vector<int>& signals) {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : signals) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &found_);
    inside_ = found_;
    for (int sig : signals) sigdelset(&inside_, sig);
}

// The mask as it was found.
HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &found_, nullptr); }

// ppoll() with the held signals let in.
int HeldSignals::sleep(pollfd* fds, nfds_t count, const timespec* timeout) {
    return ppoll(fds, count, timeout, &inside_);
}

// The ending signals held, a last look at the host's ending, then one
// ppoll() of at least a millisecond with them let in.
bool PollWait::idle(std::vector<pollfd>& fds, int64_t ns) {
    HeldSignals held(ending_.signals);
    if (ending_.asked && ending_.asked()) ns = std::min(ns, TICK_NS);
    if (ending_.before_sleep) ending_.before_sleep();
    const int64_t ms = std::max<int64_t>((ns + NS_PER_MS - 1) / NS_PER_MS, 1);
    const timespec timeout{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * NS_PER_MS)};
    return held.sleep(fds.data(), fds.size(), &timeout) == 0;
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
std::unique_ptr<HostWait> make_host_wait(Clock& clock, VirtualSleep sleep, MachineEnding ending) {
    if (clock.is_virtual()) return std::make_unique<VirtualWait>(clock, std::move(sleep));
    return std::make_unique<PollWait>(std::move(ending));
}

}  // namespace machine
