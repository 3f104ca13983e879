// The built pendrel program itself, with the caller on an inherited socket
// (fd:N, one end of a socket pair) and on a pty as its standard input and
// output (stdio), driven as a caller drives it: wait for the prompt, type,
// read what comes back, or hang up.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A work directory with the example's remote drop file, a two-door list and
// a one-line menu.
class BinaryLine : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/pendrel-binary-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::copy_file(fs::path(PENDREL_SOURCE_DIR) / "examples/remote/DOOR.SYS", dir / "DOOR.SYS");
        write("PENDREL.CNF", ".\nTest BBS\n0\n4\n3E8\n2\nMENU\nDOORS.LST\n");
        write("MENU", "The menu\r\n");
        write("DOORS.LST", "ONE.BAT\nTWO.BAT\n");
        write("ONE.BAT", "door one\r\n");
        write("TWO.BAT", "door two\r\n\x1a\xff");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // In the child: the work directory, the settings, then the program.
    [[noreturn]] void exec_door(const char* com1) {
        if (::chdir(dir.c_str()) != 0) _exit(120);
        ::setenv("PENDREL_COM1", com1, 1);
        ::setenv("PENDREL_CONSOLE", "none", 1);
        for (const char* other : {"PENDREL_COM2", "PENDREL_COM3", "PENDREL_COM4"}) ::unsetenv(other);
        ::execl(PENDREL_BINARY, "pendrel", static_cast<char*>(nullptr));
        _exit(121);
    }
};

// Reads from fd into got until want has arrived (or, with an empty want,
// until end of file or an error), for at most seconds.
bool read_until(int fd, std::string& got, const std::string& want, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (!want.empty() && got.find(want) != std::string::npos) return true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return want.empty();
        got.append(buf, static_cast<size_t>(n));
    }
    return false;
}

// Waits for the child's exit code for at most seconds; -1 when it runs on
// (it is then ended) or did not exit normally.
int exit_code(pid_t pid, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (Clock::now() < end) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

TEST_F(BinaryLine, SocketCallerChoosesADoorOrHangsUp) {
    struct Case {
        const char* what;
        bool hang_up;  // the caller closes the socket at the prompt
        int exit_code;
        const char* door_bat;  // nullptr: no DOOR.BAT
    } cases[] = {
        {"door 2 chosen", false, 157, "door two\r\n\x1a\xff"},
        {"hang-up at the prompt", true, 157, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "DOOR.BAT");
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(sv[0]);
            if (sv[1] != 5) {
                if (::dup2(sv[1], 5) < 0) _exit(122);
                ::close(sv[1]);
            }
            exec_door("fd:5");
        }
        ::close(sv[1]);
        std::string got;
        EXPECT_TRUE(read_until(sv[0], got, "Enter ?", 10)) << got;
        // The drop file asks for colour: the caller's screen is cleared with
        // ANSI first, and the prompt is coloured.
        EXPECT_EQ(got.rfind("\x1b[2J", 0), 0u) << got;
        EXPECT_NE(got.find("The menu"), std::string::npos);
        const auto start = Clock::now();
        if (c.hang_up) {
            ::close(sv[0]);
        } else {
            ASSERT_EQ(::send(sv[0], "2\r", 2, MSG_NOSIGNAL), 2);
            EXPECT_TRUE(read_until(sv[0], got, "", 10));
            EXPECT_NE(got.find("2\r\n"), std::string::npos) << "echo of the answer";
            EXPECT_NE(got.find("Compile Date - 08/31/90"), std::string::npos) << got;
            ::close(sv[0]);
        }
        EXPECT_EQ(exit_code(pid, 5), c.exit_code);
        if (c.hang_up) {
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "a hang-up ends the door at once";
        }
        if (c.door_bat) {
            EXPECT_EQ(read("DOOR.BAT"), c.door_bat);
        } else {
            EXPECT_FALSE(fs::exists(dir / "DOOR.BAT"));
        }
    }
}

// How many times the process has given up the processor to wait.
long voluntary_switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

// A caller on a pty, given as standard input and output or as a serial
// device (tty:PATH, which has no modem lines): the door waits on its
// descriptor without waking every tick to look for a carrier, echoes the
// answer once, and a hang-up (the pty's other end closing) is a lost
// carrier at once.
TEST_F(BinaryLine, PtyCallerOnStandardIoOrATtyLine) {
    struct Case {
        const char* what;
        bool tty;      // tty:PATH rather than stdio
        bool hang_up;  // the pty's master side is closed at the prompt
        int exit_code;
    } cases[] = {
        {"stdio: X leaves", false, false, 0},
        {"stdio: hang-up of the pty", false, true, 157},
        {"tty: X leaves", true, false, 0},
        {"tty: the other end closes", true, true, 157},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int master = -1, slave = -1;
        winsize size{25, 80, 0, 0};
        pid_t pid;
        if (c.tty) {
            ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
            const std::string com1 = std::string("tty:") + ::ttyname(slave);
            pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(master);
                ::close(slave);
                exec_door(com1.c_str());
            }
        } else {
            pid = ::forkpty(&master, nullptr, nullptr, &size);
            ASSERT_GE(pid, 0);
            if (pid == 0) exec_door("stdio");
        }
        std::string got;
        EXPECT_TRUE(read_until(master, got, "Enter ?", 10)) << got;
        if (slave >= 0) ::close(slave);  // the door holds the device now
        const long before = voluntary_switches(pid);
        read_until(master, got, "never sent", 1);
        EXPECT_LT(voluntary_switches(pid) - before, 9)
            << "wake-ups in a second at the prompt (a tick is 1/18 s)";
        const auto start = Clock::now();
        if (c.hang_up) {
            ::close(master);
        } else {
            // In raw mode the CR arrives as CR and the x without an echo
            // from the pty itself: the door's echo is the only one.
            ASSERT_EQ(::write(master, "x\r", 2), 2);
            EXPECT_TRUE(read_until(master, got, "Returning to Test BBS.", 10)) << got;
            const size_t prompt = got.find("(1 - 2) ");
            ASSERT_NE(prompt, std::string::npos);
            const size_t banner = got.find("\x1b[2J", prompt);
            ASSERT_NE(banner, std::string::npos);
            EXPECT_EQ(got.substr(prompt + 8, banner - prompt - 8), "\x1b[0;1;37mX\r\n")
                << "the answer is echoed once, by the door";
            read_until(master, got, "", 5);
            ::close(master);
        }
        EXPECT_EQ(exit_code(pid, 5), c.exit_code);
        if (c.hang_up) {
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "a hang-up ends the door at once";
        }
    }
}

}  // namespace
