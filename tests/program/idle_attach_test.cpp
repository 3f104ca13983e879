// A door whose console socket nobody is attached to sleeps through its
// status clock's minutes; a sysop who attaches sees the bar as it is now,
// and from then on the door wakes for the clock again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <set>
#include <string>

#include "host/console_socket.h"
#include "host/console_wire.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "session/startup.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"
#include "tests/harness/harness.h"
#include "tests/support/console_client.h"

namespace {

// The sysop's end of the console socket, in the scenario's child.
int g_sysop = -1;

// The clock's hh:mm on row 23 of screen.
std::string bar_clock(const machine::TextScreen& screen) {
    std::string text;
    for (int c = 74; c < 79; ++c) text.push_back(static_cast<char>(screen.cells[23][c].ch));
    return text;
}

// Reports the bar's clock on the next screen the sysop gets ("bar", none
// when no screen comes) and the clock's time now ("now").
void report_sysops_screen() {
    machine::TextScreen screen;
    if (g_sysop < 0 || !console_client::next_screen(g_sysop, 2.0, screen)) return;
    char now[9];
    rt_strtime(now);
    harness::report("bar", bar_clock(screen));
    harness::report("now", std::string(now, 5));
}

TEST(IdleAttach, ASysopAttachingToAnUnwatchedDoorSeesTheBarAsItIsNow) {
    harness::Scenario s;
    harness::door(s, true);
    s.sleeps = true;
    const std::string path = s.dir + "/node.sock";
    s.console = [path] { return std::make_unique<host::SocketConsole>(path, 0); };
    s.expect("Which Door").call([] {
        harness::report("asked", supervision.last_activity_time);
        harness::report("at", rt_time());
    });
    s.wait(150).call([path] {
        g_sysop = host::connect_to(path);
        harness::report("attached", rt_time());
    });
    s.call([] {
        report_sysops_screen();
        harness::report("refreshed", status_bar.clock_last_time);
    });
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    ASSERT_EQ(r.values.count("bar"), 1u) << "the sysop got no screen";
    EXPECT_EQ(r.values["bar"], r.values["now"]);
    const long start = static_cast<long>(s.start_wall_seconds);
    const long asked = std::stol(r.values["asked"]) - start, at = std::stol(r.values["at"]) - start;
    const long attached = std::stol(r.values["attached"]) - start;
    const long refreshed = std::stol(r.values["refreshed"]) - start;
    EXPECT_GE(attached, at + 150);
    std::set<long> woken;  // whole seconds of the sleeps' ends after the prompt, up to the limit
    for (double t : r.wake_times)
        if (t > at + 0.5 && t < asked + 241) woken.insert(static_cast<long>(std::floor(t)));
    // Before the attach only the end of the script's wait woke the door;
    // after it, the clock's next minute did.
    for (long second : woken) EXPECT_TRUE(second >= attached || second == at + 150) << second;
    EXPECT_EQ(woken.count(refreshed + 60), 1u) << "no wake-up for the watched clock's next minute";
}

// The console socket of a door whose sysop connects while it sleeps: once
// armed, at the first wait that comes later on the clock (the wait before
// the sleep), so that the sleep's end finds the sysop waiting to attach.
class AttachWhileAsleep : public host::SocketConsole {
public:
    AttachWhileAsleep(const std::string& path, int64_t* armed_at)
        : SocketConsole(path, 0), path_(path), armed_at_(armed_at) {}
    void wait_fds(std::vector<pollfd>& fds) override {
        if (*armed_at_ >= 0 && machine::current().clock().monotonic_ns() > *armed_at_) {
            *armed_at_ = -1;
            g_sysop = host::connect_to(path_);
            harness::report("attached", rt_time());
        }
        SocketConsole::wait_fds(fds);
    }

private:
    std::string path_;
    int64_t* armed_at_;
};

// The moment from which the sysop attaches at the next wait (-1: not armed).
int64_t g_attach_armed_at = -1;

// A sysop who attaches while the door sleeps at its prompt, 150 seconds on:
// the sleep ends at the attach, and the first screen sent shows the bar's
// clock as it is now, not as it was when the door went to sleep.
TEST(IdleAttach, ASysopAttachingWhileTheDoorSleepsSeesThePresentTimeFirst) {
    harness::Scenario s;
    harness::door(s, true);
    s.sleeps = true;
    const std::string path = s.dir + "/node.sock";
    s.console = [path] { return std::make_unique<AttachWhileAsleep>(path, &g_attach_armed_at); };
    s.expect("Which Door").call([] {
        harness::report("at", rt_time());
        g_attach_armed_at = machine::current().clock().monotonic_ns();
    });
    s.wait(150).call(report_sysops_screen);
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    ASSERT_EQ(r.values.count("bar"), 1u) << "the sysop got no screen";
    const long at = std::stol(r.values["at"]), attached = std::stol(r.values["attached"]);
    EXPECT_LT(attached, at + 5) << "the sysop was to attach before the sleep";
    EXPECT_EQ(r.values["bar"], r.values["now"]) << "the first screen showed the clock from before the sleep";
}

}  // namespace
