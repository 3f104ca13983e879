// A door at a prompt on a real clock sleeps until its next declared moment,
// minutes away. The BBS (or the service manager) stopping the node with
// SIGHUP or SIGTERM ends it within a second whatever moment the signal
// lands on: before the idle wait's last look at the hang-up flag, or
// between that look and the sleep; on every kind of line, and in a session
// with no line in use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_state.h"
#include "host/line_fd.h"
#include "host/line_listen.h"
#include "host/line_stdio.h"
#include "host/line_tty.h"
#include "host/telnet_line.h"
#include "host/utf8_line.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/ports.h"
#include "tests/support/test_machine.h"

namespace {

using MakeLine = std::function<std::unique_ptr<machine::LineEndpoint>()>;

// The door's next moment: the no-response limit of a prompt, 241 seconds.
constexpr int32_t PROMPT_SECONDS = 241;
// A child still running after this is asleep past the signal: SIGALRM ends it.
constexpr unsigned HUNG_SECONDS = 5;
// What the door saw end, as the child reports it.
constexpr int CARRIER_LOST = 1;  // the line's DCD went down (a line in use)
constexpr int NEVER_RAISED = -1;

// Where the signal lands.
enum class Landing {
    BeforeTheLook,   // at the start of the idle wait (the idle hook)
    BeforeTheSleep,  // after the wait's last look, just before it sleeps (the sleep hook)
};

// What a child reports: how the door ended, and how long after the signal.
struct Outcome {
    int code = 0;  // CARRIER_LOST, or the exit code the machine ended with
    int64_t ns_after_signal = NEVER_RAISED;
};

// The child's state for its hooks (one machine per process).
bool armed = false;   // the port is open
int armed_waits = 0;  // idle waits since
int64_t raised_ns = 0;
int report_fd = -1;

// Ends the child with its outcome on the report pipe.
[[noreturn]] void end_child(int code) {
    Outcome o;
    o.code = code;
    if (raised_ns != 0) o.ns_after_signal = host::monotonic_ns() - raised_ns;
    ssize_t ignored = write(report_fd, &o, sizeof o);
    (void)ignored;
    _exit(0);
}

// The door's end of a socket pair; the caller's end stays open, quiet.
int door_end_of_a_socket_pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(20);
    return fds[0];
}

// A listening loopback socket whose caller has connected (and stays quiet).
int listening_with_a_caller() {
    std::string where, error;
    int fd = host::listen_socket("127.0.0.1", 0, &where, &error);
    sockaddr_storage address{};
    socklen_t len = sizeof address;
    int caller = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || caller < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0 ||
        connect(caller, reinterpret_cast<sockaddr*>(&address), len) != 0)
        _exit(21);
    return fd;
}

// A line of each kind, made in the child (nullptr make: no line in use).
struct LineKind {
    const char* name;
    MakeLine make;
};

std::vector<LineKind> line_kinds() {
    auto socket_line = [] {
        int fd = door_end_of_a_socket_pair();
        return std::make_unique<host::FdLine>(fd, fd, true);
    };
    return {
        {"no line in use", nullptr},
        {"stdio",
         [] {
             int fd = door_end_of_a_socket_pair();
             if (dup2(fd, STDIN_FILENO) < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(22);
             return std::make_unique<host::StdioLine>();
         }},
        {"fd", socket_line},
        {"fd,telnet", [=] { return std::make_unique<host::TelnetLine>(socket_line()); }},
        {"fd,utf8", [=] { return std::make_unique<host::Utf8Line>(socket_line()); }},
        {"listen", [] { return std::make_unique<host::ListenLine>(listening_with_a_caller()); }},
        {"listen,telnet,utf8",
         [] {
             return std::make_unique<host::Utf8Line>(std::make_unique<host::TelnetLine>(
                 std::make_unique<host::ListenLine>(listening_with_a_caller())));
         }},
        {"tty",
         [] {
             int master = -1, slave = -1;
             char name[256];
             if (openpty(&master, &slave, name, nullptr, nullptr) != 0) _exit(23);
             std::string error;
             std::unique_ptr<machine::LineEndpoint> line = host::TtyLine::open(name, &error);
             if (!line) _exit(24);
             return line;
         }},
    };
}

// In a child (the hang-up flag cannot be cleared): a real-clock machine
// whose door opens its port and waits at a prompt, polling as the door
// does and declaring its no-response limit; sig lands once, where landing
// says, in its second idle wait after the port is open (the first is a
// tick at most: the machine has not yet seen what time the door reads).
[[noreturn]] void door_at_a_prompt(const LineKind& kind, int sig, Landing landing) {
    alarm(HUNG_SECONDS);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDERR_FILENO) < 0) _exit(25);  // the listen line's messages
    host::install_hangup_signals();
    machine::MachineConfig config;
    config.clock = std::make_unique<machine::RealClock>();
    const bool remote = kind.make != nullptr;
    if (remote) test_machine::on_com1(config, kind.make());
    config.host_ending = host::hangup_signalled;
    config.host_ending_signals = host::hangup_signals();
    auto land = [sig] {
        if (armed_waits < 2 || raised_ns != 0) return;
        raised_ns = host::monotonic_ns();
        raise(sig);
    };
    config.idle_hook = [land, landing] {
        if (armed) ++armed_waits;
        if (landing == Landing::BeforeTheLook) land();
    };
    if (landing == Landing::BeforeTheSleep) config.sleep_hook = land;
    config.exit_hook = [](int code) { end_child(code); };
    test_machine::boot(std::move(config));
    if (remote) inportb(COM1_BASE + uart::MSR);  // the port opened: a listen line takes its caller
    armed = true;
    for (;;) {
        release_time_slice(rt_time() + PROMPT_SECONDS, SLICE_FOR_SESSION);
        Regs r{};
        r.ah = KEYBOARD_STATUS;
        int86(INT_KEYBOARD, r);
        if (remote && (inportb(COM1_BASE + uart::MSR) & uart::MSR_DCD) == 0) end_child(CARRIER_LOST);
    }
}

// One case under way.
struct DoorRun {
    std::string what;
    bool remote;
    Landing landing;
    pid_t pid;
    int fd;
};

// The median and the slowest of the ends after the signal, in ms.
void print_ends(const char* landing, std::vector<int64_t> ends) {
    if (ends.empty()) return;
    std::sort(ends.begin(), ends.end());
    std::printf("signal %s: the door ended %.2f ms (median), %.2f ms (slowest) after it, %zu cases\n",
                landing, ends[ends.size() / 2] / 1e6, ends.back() / 1e6, ends.size());
}

TEST(IdleHangup, ASignalLandingAnywhereBeforeTheSleepEndsTheDoorWithinASecond) {
    std::vector<DoorRun> runs;
    for (const LineKind& kind : line_kinds()) {
        for (int sig : {SIGHUP, SIGTERM}) {
            for (Landing landing : {Landing::BeforeTheLook, Landing::BeforeTheSleep}) {
                int fds[2];
                ASSERT_EQ(pipe(fds), 0);
                fflush(nullptr);
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    close(fds[0]);
                    report_fd = fds[1];
                    door_at_a_prompt(kind, sig, landing);
                }
                close(fds[1]);
                std::string what = std::string(kind.name) + ", " + strsignal(sig) +
                                   (landing == Landing::BeforeTheLook ? ", before the look"
                                                                      : ", between the look and the sleep");
                runs.push_back({what, kind.make != nullptr, landing, pid, fds[0]});
            }
        }
    }
    std::vector<int64_t> ends[2];
    for (const DoorRun& run : runs) {
        int status = 0;
        ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
        Outcome o;
        const ssize_t n = read(run.fd, &o, sizeof o);
        close(run.fd);
        if (n != static_cast<ssize_t>(sizeof o)) {
            ADD_FAILURE() << run.what << ": the door was still asleep " << HUNG_SECONDS
                          << " s after it started (status " << status << ")";
            continue;
        }
        EXPECT_EQ(o.code, run.remote ? CARRIER_LOST : machine::EXIT_HOST_HANGUP) << run.what;
        ASSERT_NE(o.ns_after_signal, NEVER_RAISED) << run.what;
        EXPECT_LT(o.ns_after_signal, 1000000000) << run.what;
        ends[static_cast<int>(run.landing)].push_back(o.ns_after_signal);
    }
    print_ends("before the look", ends[0]);
    print_ends("between the look and the sleep", ends[1]);
}

}  // namespace
