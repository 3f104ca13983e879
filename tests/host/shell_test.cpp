// The sysop's shell in a pty on the local screen.
#include "host/shell.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <string>

#include "host/host_state.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "tests/support/test_machine.h"

namespace {

TEST(ShellKeys, KeysBecomeTerminalBytes) {
    const struct {
        uint16_t key;
        std::string bytes;
    } cases[] = {
        {0x1E61, "a"},        {0x1C0D, "\r"},      {0x0E08, "\x7f"},    {0x2E03, "\x03"},
        {0x011B, "\x1b"},     {0x0F09, "\t"},      {0x4800, "\x1b[A"},  {0x5000, "\x1b[B"},
        {0x4D00, "\x1b[C"},   {0x4B00, "\x1b[D"},  {0x4700, "\x1b[H"},  {0x4F00, "\x1b[F"},
        {0x4900, "\x1b[5~"},  {0x5100, "\x1b[6~"}, {0x5300, "\x1b[3~"}, {0x5200, "\x1b[2~"},
        {0x0082, "\xc3\xa9"}, {0x0000, "\x03"},    {0x3F00, ""},        {0x6700, ""},
        {0x2308, "\x08"},  // Ctrl-H typed as a control letter stays 08h
    };
    for (const auto& c : cases) EXPECT_EQ(host::shell_bytes_for_key(c.key), c.bytes) << std::hex << c.key;
}

TEST(ShellKeys, OutputBecomesCodePage437) {
    const struct {
        std::string utf8;
        std::string cp437;
    } cases[] = {
        {"plain\r\n\x1b[1mtext", "plain\r\n\x1b[1mtext"},
        {"\xe2\x95\x94\xe2\x95\x90", "\xc9\xcd"},  // box drawing
        {"caf\xc3\xa9", "caf\x82"},
        {"\xe2\x82\xac", "?"},  // euro sign: not in the code page
        {"\xe2\x86\x90", "?"},  // left arrow is glyph 1Bh: not an ESC
        {"\xc3", ""},           // unfinished: waits
        {"\xc3x", "?x"},        // cut short
        {"\x80", "?"},          // stray continuation
    };
    for (const auto& c : cases) {
        host::ShellOutputDecoder decoder;
        std::string out;
        for (char b : c.utf8) decoder.feed(static_cast<uint8_t>(b), out);
        EXPECT_EQ(out, c.cp437) << c.utf8;
    }
}

// A booted test machine with a scripted sysop keyboard, and a temporary
// directory holding the shell script under test.
class ShellOnMachine : public ::testing::Test {
protected:
    machine::ScriptedConsole* keyboard = nullptr;
    std::string dir;
    std::string old_cwd;

    void SetUp() override {
        char pattern[] = "/tmp/pendrel-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        unlink((dir + "/shell.sh").c_str());
        rmdir(dir.c_str());
        unsetenv("SHELL");
    }

    // Boots the machine; headless when attended is false.
    void boot(bool attended) {
        machine::MachineConfig config;
        if (attended) keyboard = test_machine::scripted_console(config);
        else config.console = std::make_unique<machine::HeadlessConsole>();
        test_machine::boot(std::move(config));
    }

    // Makes SHELL a script with body.
    void shell_script(const std::string& body) {
        std::string path = dir + "/shell.sh";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        setenv("SHELL", path.c_str(), 1);
    }

    // The local screen as text, rows joined by newlines.
    static std::string screen_text() {
        const machine::TextScreen& screen = machine::current().screen();
        std::string text;
        for (const auto& row : screen.cells) {
            for (const auto& cell : row) text += static_cast<char>(cell.ch);
            text += '\n';
        }
        return text;
    }
};

TEST_F(ShellOnMachine, OutputReachesTheScreenAndTheExitStatusComesBack) {
    boot(true);
    shell_script(
        "echo hello\necho \"term=$TERM shell=$PENDREL_SHELL\"\npwd\nprintf '\\342\\225\\224\\n'\nexit 3\n");
    EXPECT_EQ(host::run_command_shell(), 3);
    std::string text = screen_text();
    EXPECT_EQ(text.substr(0, 6), "hello ") << text;
    EXPECT_NE(text.find("term=ansi shell=1"), std::string::npos) << text;
    EXPECT_NE(text.find(dir), std::string::npos) << "the door's current directory";
    EXPECT_NE(text.find("\xc9"), std::string::npos) << "U+2554 shown as C9h";
    EXPECT_FALSE(machine::current().keyboard_diverted());
}

TEST_F(ShellOnMachine, FullScreenOutputIsTheTerminalOfTwentyThreeRows) {
    boot(true);
    machine::TextScreen& screen = machine::current().screen();
    for (auto& row : screen.cells)
        for (auto& cell : row) cell = machine::Cell{'#', 0x70};
    // What clear, a line insertion at the top and a cursor move past the
    // last row look like from a program told TERM=ansi.
    shell_script("printf '\\033[H\\033[Jtop\\033[1;1H\\033[Lnew\\033[99;1Hlast'\nexit 0\n");
    EXPECT_EQ(host::run_command_shell(), 0);
    std::string text = screen_text();
    EXPECT_EQ(text.substr(0, 4), "new ") << text;
    EXPECT_EQ(text.substr(81, 4), "top ") << text;
    EXPECT_EQ(text.substr(22 * 81, 5), "last ") << text;
    EXPECT_EQ(text.substr(23 * 81, 80), std::string(80, '#')) << "rows 23 and 24 untouched";
    EXPECT_EQ(text.substr(24 * 81, 80), std::string(80, '#'));
    EXPECT_EQ(machine::current().ansi().terminal_rows(), 0) << "ANSI.SYS again for the door";
}

TEST_F(ShellOnMachine, TheLocalKeyboardFeedsTheShell) {
    boot(true);
    shell_script("read line\necho \"got:$line\"\nexit 0\n");
    for (uint16_t key : {0x1E61, 0x3062, 0x2D78, 0x0E08, 0x2E63, 0x3F00, 0x1C0D})
        keyboard->pending.push_back(key);
    EXPECT_EQ(host::run_command_shell(), 0);
    EXPECT_NE(screen_text().find("got:abc"), std::string::npos) << screen_text();
}

TEST_F(ShellOnMachine, ASignalledShellAndAMissingShell) {
    boot(true);
    shell_script("kill -TERM $$\n");
    EXPECT_EQ(host::run_command_shell(), 128 + 15);
    setenv("SHELL", (dir + "/absent").c_str(), 1);
    EXPECT_EQ(host::run_command_shell(), 127);
}

TEST_F(ShellOnMachine, TheShellStartsWithNoSignalHeld) {
    // The door holds the hang-up signals off around its idle waits, and a
    // BBS may start it with signals held: the shell gets none held. The
    // "shell" is an awk program (a POSIX shell clears its mask itself).
    boot(true);
    const std::string path = dir + "/shell.sh";
    std::ofstream(path) << "#!/usr/bin/awk -f\n"
                           "BEGIN { while ((getline line < \"/proc/self/status\") > 0)\n"
                           "            if (line ~ /^SigBlk/) print \"held:\" substr(line, 9) }\n";
    chmod(path.c_str(), 0755);
    setenv("SHELL", path.c_str(), 1);
    sigset_t held, found;
    sigemptyset(&held);
    for (int sig : host::hangup_signals()) sigaddset(&held, sig);
    sigaddset(&held, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &found), 0);
    const int status = host::run_command_shell();
    pthread_sigmask(SIG_SETMASK, &found, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_NE(screen_text().find("held:0000000000000000"), std::string::npos) << screen_text();
}

TEST_F(ShellOnMachine, TheBbsEndingTheDoorHangsUpTheShell) {
    // In a child: the hang-up flag cannot be cleared once a signal set it.
    shell_script("echo waiting\nsleep 30\nexit 0\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        boot(true);
        host::install_hangup_signals();
        raise(SIGTERM);
        _exit(host::run_command_shell() == 128 + SIGHUP ? 0 : 1);
    }
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the shell ends by SIGHUP, not after its sleep";
}

TEST_F(ShellOnMachine, AProgramLeftInTheBackgroundDoesNotHoldTheDoor) {
    boot(true);
    shell_script("sleep 5 &\necho left\nexit 4\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host::run_command_shell(), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(screen_text().substr(0, 5), "left ");
}

// A console whose sysop leaves after the first key poll.
class LeavingConsole : public machine::ScriptedConsole {
public:
    bool here = true;
    void poll_keys(std::deque<uint16_t>& keys, size_t room) override {
        ScriptedConsole::poll_keys(keys, room);
        here = false;
    }
    bool attended() const override { return here; }
};

TEST_F(ShellOnMachine, LeavingTheConsoleHangsUpTheShell) {
    machine::MachineConfig config;
    config.console = std::make_unique<LeavingConsole>();
    test_machine::boot(std::move(config));
    shell_script("sleep 20\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host::run_command_shell(), 128 + SIGHUP);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ShellOnMachine, TheCallerHangingUpHangsUpTheShell) {
    // A remote session: COM1 in use by the door, its carrier dropping
    // while the sysop's shell runs. The door must go on to its ending.
    machine::MachineConfig config;
    test_machine::scripted_console(config);
    machine::LoopbackLine* line = test_machine::on_com1(config, std::make_unique<machine::LoopbackLine>());
    test_machine::boot(std::move(config));
    inportb(0x3F8 + uart::MSR);  // the door has opened the port
    shell_script("echo waiting\nsleep 20\nexit 0\n");
    line->dcd = false;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host::run_command_shell(), 128 + SIGHUP);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ShellOnMachine, NobodyAtTheConsoleMeansNoShell) {
    boot(false);
    shell_script("echo should-not-run > ran\n");
    EXPECT_EQ(host::run_command_shell(), -1);
    EXPECT_NE(access("ran", F_OK), 0);
}

}  // namespace
