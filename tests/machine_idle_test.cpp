// Waiting on a real clock costs no processor time; wait_host reports the
// caller's descriptors.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "tests/machine_fixture.h"

namespace {

using machine_test::MachineTest;

// Seconds of a host clock.
double seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

TEST(MachineIdle, PollingForKeysOnARealClockSleeps) {
    machine::MachineConfig config;
    config.clock = std::make_unique<machine::RealClock>();
    machine::set_idle_hook(nullptr);
    machine::boot(std::move(config));
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    long polls = 0;
    while (seconds(CLOCK_MONOTONIC) - wall0 < 0.3) {
        Regs r{};
        r.ah = KEYBOARD_STATUS;
        int86(INT_KEYBOARD, r);
        ++polls;
    }
    const double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    // About 16 polls per 55 ms tick; a spinning machine would make millions.
    EXPECT_LT(polls, 2000);
    EXPECT_LT(cpu, wall * 0.5);
}

class WaitHost : public MachineTest {};

TEST_F(WaitHost, ReportsReadyExtraDescriptorsAndPumps) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<pollfd> extra{{fds[0], POLLIN, 0}};
    m().wait_host(extra, 0);
    EXPECT_EQ(extra[0].revents, 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    console->pending.push_back(0x1E61);
    m().wait_host(extra, 10);
    EXPECT_TRUE(extra[0].revents & POLLIN);
    EXPECT_EQ(m().keys().count(), 1);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
