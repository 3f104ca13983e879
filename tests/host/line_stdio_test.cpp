// The stdio line on a pty, as a BBS starts a native door: raw while in use,
// the exact terminal settings back after close. Run in a child process with
// a pty as its standard input and output, so neither the test's own
// descriptors nor the shared "stdio in use" flag are disturbed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "host/fatal_signals.h"
#include "host/host_state.h"
#include "host/line_stdio.h"

namespace {

// Runs body in a child whose fd 0 and 1 are the pty slave; body returns ""
// when all is well or a description of what went wrong.
std::string in_child_on_pty(const std::function<std::string(int master)>& body) {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    int report[2];
    if (pipe(report) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        dup2(slave, 0);
        dup2(slave, 1);
        close(slave);
        std::string result = body(master);
        if (write(report[1], result.data(), result.size()) < 0) _exit(2);
        _exit(0);
    }
    close(slave);
    close(master);  // only the child holds the caller's side
    close(report[1]);
    std::string result;
    char buf[512];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child failed)";
    return result;
}

// Whether two terminal settings are the same in every field that matters.
bool same_termios(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Waits for the bytes to come through the pty.
std::string read_line_bytes(host::StdioLine& line, size_t want) {
    std::string got;
    for (int tries = 0; tries < 100 && got.size() < want; ++tries) {
        uint8_t buf[64];
        size_t n = line.receive(buf, sizeof buf);
        if (n == 0) poll(nullptr, 0, 5);
        got.append(reinterpret_cast<char*>(buf), n);
    }
    return got;
}

TEST(StdioLine, RawOnPtyWhileInUseAndRestoredAfterClose) {
    std::string problems = in_child_on_pty([](int master) {
        std::string bad;
        struct termios before;
        tcgetattr(0, &before);
        int flags_before = fcntl(0, F_GETFL);
        {
            host::StdioLine line;
            struct termios t;
            tcgetattr(0, &t);
            if (host::stdio_line_in_use()) bad += "in use before first use; ";
            if (!same_termios(t, before)) bad += "changed before first use; ";
            if (!line.carrier()) bad += "no carrier; ";
            if (!host::stdio_line_in_use()) bad += "not noted in use; ";
            tcgetattr(0, &t);
            if (t.c_lflag & (ECHO | ICANON | ISIG)) bad += "not raw; ";
            if (t.c_iflag & ICRNL) bad += "CR still becomes LF; ";
            if (t.c_oflag & OPOST) bad += "output still processed; ";
            // Caller types "a", CR, Ctrl-C: all arrive as bytes.
            if (write(master, "a\r\x03", 3) != 3) bad += "write failed; ";
            std::string got = read_line_bytes(line, 3);
            if (got != "a\r\x03") bad += "received '" + got + "'; ";
            line.send(reinterpret_cast<const uint8_t*>("x\n"), 2);
            line.flush(100);
            char buf[16];
            ssize_t n = read(master, buf, sizeof buf);
            if (n != 2 || memcmp(buf, "x\n", 2) != 0) bad += "LF was translated on output; ";
            line.close();
            tcgetattr(0, &t);
            if (!same_termios(t, before)) bad += "terminal not restored; ";
            if (fcntl(0, F_GETFL) != flags_before) bad += "file flags not restored; ";
        }
        return bad;
    });
    EXPECT_EQ(problems, "");
}

TEST(StdioLine, RestoredAtExitWithoutCloseAndOnACrash) {
    for (bool crash : {false, true}) {
        std::string problems = in_child_on_pty([crash](int) {
            // A grandchild takes the line and ends without closing it.
            pid_t pid = fork();
            if (pid == 0) {
                if (crash) host::install_fatal_signals();
                auto* line = new host::StdioLine;
                line->carrier();
                if (crash) abort();
                std::exit(0);
            }
            int status;
            waitpid(pid, &status, 0);
            struct termios t;
            tcgetattr(0, &t);
            return (t.c_lflag & ICANON) ? std::string() : std::string("still raw");
        });
        EXPECT_EQ(problems, "") << (crash ? "after abort" : "after exit");
    }
}

TEST(StdioLine, HangupOfTheCallerPtyIsCarrierLoss) {
    std::string problems = in_child_on_pty([](int master) {
        host::StdioLine line;
        if (!line.carrier()) return std::string("no carrier at start");
        close(master);
        // The hang-up reaches the slave side at once on an idle machine,
        // but a loaded one may take a moment: look for up to two seconds.
        uint8_t b;
        for (int i = 0; i < 200 && line.carrier(); ++i) {
            line.receive(&b, 1);
            if (line.carrier()) poll(nullptr, 0, 10);
        }
        return line.carrier() ? std::string("carrier after the pty hung up") : std::string();
    });
    EXPECT_EQ(problems, "");
}

}  // namespace
