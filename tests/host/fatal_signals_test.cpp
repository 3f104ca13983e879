// Signals that end the process: each one puts the terminals back and removes
// the file a COPY was writing before the process dies by it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/fatal_signals.h"
#include "platform/machine/dos_state.h"

namespace {

// The write end of the pipe a child's restorer reports on.
int restorer_pipe = -1;

// A terminal restorer that only says it ran.
void note_restored(void*) {
    char byte = 'R';
    ssize_t ignored = ::write(restorer_pipe, &byte, 1);
    (void)ignored;
}

// What became of a child that was sent one signal.
struct Outcome {
    int status = 0;
    bool restored = false;
    bool temporary_left = true;
};

// In a child with the handlers installed, a terminal restorer registered
// and a COPY's temporary file recorded, raises sig.
Outcome send_in_child(int sig) {
    Outcome outcome;
    char temporary[] = "/tmp/pendrel-signal-XXXXXX";
    int fds[2];
    if (::pipe(fds) != 0) return outcome;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        restorer_pipe = fds[1];
        struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        host::install_fatal_signals();
        host::add_terminal_restorer(note_restored, nullptr);
        machine::DosCopyTemporary& record = machine::dos_copy_temporary();
        std::strcpy(record.path, temporary);
        int fd = ::mkstemp(record.path);
        if (fd < 0) ::_exit(2);
        record.armed.store(true);
        // The parent learns the name from the pipe's first bytes.
        if (::write(fds[1], record.path, sizeof temporary - 1) != ssize_t(sizeof temporary - 1)) ::_exit(2);
        ::raise(sig);
        ::_exit(3);  // survived
    }
    ::close(fds[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(child, &outcome.status, 0);
    std::string name = got.substr(0, sizeof temporary - 1);
    outcome.restored = got.substr(name.size()) == "R";
    outcome.temporary_left = name.size() < sizeof temporary - 1 || ::access(name.c_str(), F_OK) == 0;
    if (outcome.temporary_left && !name.empty()) ::unlink(name.c_str());
    return outcome;
}

TEST(FatalSignals, EverySignalThatEndsTheProcessRestoresAndRemovesTheTemporary) {
    const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,  SIGIO,
                           SIGSYS,  SIGPWR,  SIGTRAP, SIGQUIT,   SIGABRT, SIGRTMIN, SIGRTMAX};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        Outcome outcome = send_in_child(sig);
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status;
        EXPECT_EQ(WTERMSIG(outcome.status), sig) << "dies by the same signal";
        EXPECT_TRUE(outcome.restored);
        EXPECT_FALSE(outcome.temporary_left);
    }
}

// Frames use_up_the_stack goes to: more than any stack holds.
volatile int stack_frames_wanted = 1 << 30;

// Calls itself until the stack runs out (each frame holds a kilobyte the
// compiler cannot drop).
[[gnu::noinline]] int use_up_the_stack(int depth) {
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (depth >= stack_frames_wanted) return frame[0];
    return use_up_the_stack(depth + 1) + frame[0];
}

// A stack overflow under a small stack limit still runs the handler (on
// its own stack): the terminals are put back, then the process dies by
// SIGSEGV.
TEST(FatalSignals, AStackOverflowStillRestoresTheTerminals) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        restorer_pipe = fds[1];
        struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        struct rlimit small_stack = {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_STACK, &small_stack);
        host::install_fatal_signals();
        host::add_terminal_restorer(note_restored, nullptr);
        ::_exit(use_up_the_stack(0) == 0 ? 3 : 4);  // survived
    }
    ::close(fds[1]);
    std::string got;
    char buf[16];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(got, "R") << "the restorer did not run";
}

// A write past the file size limit fails instead of ending the process, and
// removing the handlers gives the signal back its old disposition.
TEST(FatalSignals, FileSizeLimitIsAWriteErrorWhileInstalled) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        host::install_fatal_signals();
        char name[] = "/tmp/pendrel-xfsz-XXXXXX";
        int fd = ::mkstemp(name);
        ::unlink(name);
        struct rlimit small = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        static char block[8192];
        bool refused = fd >= 0 && ::write(fd, block, sizeof block) == 4096 &&
                       ::write(fd, block, sizeof block) < 0 && errno == EFBIG;
        host::remove_fatal_signals();
        struct sigaction now {};
        ::sigaction(SIGXFSZ, nullptr, &now);
        ::_exit(refused && now.sa_handler == SIG_DFL ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
