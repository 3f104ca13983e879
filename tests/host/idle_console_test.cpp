// A machine asleep until a far moment the door declared still serves the
// sysop's console socket on the real clock: a sysop attaching ends the
// sleep, and a screen held back by the frame interval is sent when the
// interval is over, not at the next moment of the door.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/console_socket.h"
#include "host/console_wire.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "tests/support/console_client.h"
#include "tests/support/test_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since t0.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Polls the keyboard until the machine has begun `waits` more idle waits.
void poll_until_waits(int& counter, int waits) {
    const int target = counter + waits;
    while (counter < target) {
        Regs r{};
        r.ah = KEYBOARD_STATUS;
        int86(INT_KEYBOARD, r);
    }
}

class IdleConsole : public ::testing::Test {
protected:
    std::string dir, path;
    int idle_waits = 0;

    // A real-clock machine whose console is a socket with the given frame interval.
    void SetUp() override {
        char pattern[] = "/tmp/pendrel-idle-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/node.sock";
    }
    void boot(int frame_interval_ms) {
        machine::MachineConfig config;
        config.clock = std::make_unique<machine::RealClock>();
        config.console = std::make_unique<host::SocketConsole>(path, frame_interval_ms);
        config.idle_hook = [this] { ++idle_waits; };
        test_machine::boot(std::move(config));
    }
    void TearDown() override {
        test_machine::boot();  // the console goes with its machine
        std::string command = "rm -rf " + dir;
        (void)!std::system(command.c_str());
    }
    // Declares a moment a hundred seconds away, as a door at a prompt does.
    static void declare_far_moment() { release_time_slice(rt_time() + 100, SLICE_FOR_SESSION); }
};

TEST_F(IdleConsole, ASysopAttachingEndsALongSleep) {
    boot(0);
    poll_until_waits(idle_waits, 1);  // the first screen is presented
    declare_far_moment();
    std::thread sysop([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int fd = host::connect_to(path);
        machine::TextScreen screen;
        EXPECT_TRUE(fd >= 0 && console_client::next_screen(fd, 5, screen));
        if (fd >= 0) close(fd);
    });
    const auto t0 = Clock::now();
    poll_until_waits(idle_waits, 2);  // asleep, then woken by the attach
    const double slept = since(t0);
    sysop.join();
    EXPECT_GE(slept, 0.2);
    EXPECT_LT(slept, 2.0) << "the sleep did not end when the sysop attached";
}

TEST_F(IdleConsole, AScreenHeldBackByTheFrameIntervalIsSentWhenItIsOver) {
    boot(300);
    const int fd = host::connect_to(path);
    ASSERT_GE(fd, 0);
    poll_until_waits(idle_waits, 1);  // attached: the first screen goes at once
    machine::TextScreen screen;
    ASSERT_TRUE(console_client::next_screen(fd, 5, screen));
    machine::current().screen().cells[0][0] = machine::Cell{'X', 0x07};
    ++machine::current().screen().generation;
    declare_far_moment();
    const auto t0 = Clock::now();
    poll_until_waits(idle_waits, 2);  // presented within the interval: held back, then asleep
    ASSERT_TRUE(console_client::next_screen(fd, 5, screen));
    EXPECT_LT(since(t0), 2.0) << "the held-back screen waited for the door's next moment";
    EXPECT_EQ(screen.cells[0][0].ch, 'X');
    close(fd);
}

}  // namespace
