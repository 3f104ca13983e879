// Host facts shared by the host bindings: who owns standard input, and the
// hang-up flag that SIGHUP and SIGTERM raise.
#include "host/host_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace host {

namespace {
bool stdio_in_use = false;
volatile sig_atomic_t hangup_flag = 0;
bool signals_installed = false;
struct sigaction old_hup, old_term, old_pipe;

// SIGHUP and SIGTERM: only note it; the door sees carrier loss and ends.
void on_hangup(int) { hangup_flag = 1; }
}  // namespace

// Nanoseconds on CLOCK_MONOTONIC.
int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Whether standard input and output are the caller's line.
bool stdio_line_in_use() { return stdio_in_use; }

// Marks standard input and output as taken by the caller's line.
void note_stdio_line_in_use() { stdio_in_use = true; }

// Character devices compare by st_rdev, everything else by st_dev and st_ino.
bool same_file(int a, int b) {
    struct stat sa {
    }, sb{};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// SIGHUP and SIGTERM.
std::vector<int> hangup_signals() { return {SIGHUP, SIGTERM}; }

// Whether a hang-up signal has arrived.
bool hangup_signalled() { return hangup_flag != 0; }

// Handlers without SA_RESTART, so a blocking wait returns at once.
void install_hangup_signals() {
    if (signals_installed) return;
    struct sigaction sa = {};
    sa.sa_handler = on_hangup;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, &old_hup);
    sigaction(SIGTERM, &sa, &old_term);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_pipe);
    signals_installed = true;
}

// The dispositions found at install time.
void restore_hangup_signals() {
    if (!signals_installed) return;
    sigaction(SIGHUP, &old_hup, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    signals_installed = false;
}

}  // namespace host
