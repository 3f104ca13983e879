// The sysop's terminal: attribute colours, and the console on a real pty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "host/bell_pace.h"
#include "host/caller_devices.h"
#include "host/curses_terminal.h"
#include "host/fatal_signals.h"
#include "host/terminal_console.h"

namespace {

// The room a poll_keys call is given: the machine's type-ahead, empty.
constexpr size_t ROOM = 4096;

// Curses colour numbers, as curses.h has them.
constexpr short BLACK = 0, RED = 1, GREEN = 2, YELLOW = 3, BLUE = 4, MAGENTA = 5, CYAN = 6, WHITE = 7;

TEST(TerminalRender, AttributesBecomeCursesColours) {
    const struct {
        uint8_t attr;
        int colors;
        host::CellStyle style;  // fg, bg, bold, blink
    } cases[] = {
        {0x07, 8, {WHITE, BLACK, false, false}},        {0x01, 8, {BLUE, BLACK, false, false}},
        {0x02, 8, {GREEN, BLACK, false, false}},        {0x03, 8, {CYAN, BLACK, false, false}},
        {0x04, 8, {RED, BLACK, false, false}},          {0x05, 8, {MAGENTA, BLACK, false, false}},
        {0x06, 8, {YELLOW, BLACK, false, false}},  // brown
        {0x0E, 8, {YELLOW, BLACK, true, false}},   // yellow: bold brown on 8 colours
        {0x0E, 256, {YELLOW + 8, BLACK, false, false}}, {0x1F, 16, {WHITE + 8, BLUE, false, false}},
        {0x4C, 256, {RED + 8, RED, false, false}},      {0x70, 8, {BLACK, WHITE, false, false}},
        {0xCE, 8, {YELLOW, RED, true, true}},  // blink bit, red background
        {0x8F, 256, {WHITE + 8, BLACK, false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::cell_style(c.attr, c.colors), c.style) << std::hex << int(c.attr);
}

// A pty pair whose slave stands in for the sysop's terminal.
struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string name;

    explicit PtyPair(unsigned short rows = 25, unsigned short cols = 80) {
        winsize size{};
        size.ws_row = rows;
        size.ws_col = cols;
        char path[128];
        if (openpty(&master, &slave, path, nullptr, &size) == 0) name = path;
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~PtyPair() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    // Reads what the terminal was sent until it contains needle or a second passes.
    std::string read_until(const std::string& needle, std::string* all = nullptr) {
        std::string got;
        // Long enough for a loaded two-core machine; a found needle ends it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
        if (all) *all = got;
        return got;
    }

    // Reads until nothing more has come for 100 ms: the rest of a screen
    // whose last awaited text was not the last byte sent.
    std::string read_rest() {
        std::string got;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) return got;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return got;
            got.append(buf, static_cast<size_t>(n));
        }
    }

    // Reads whatever is waiting now.
    std::string drain() {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        return got;
    }

    // Types bytes at the terminal.
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
};

// True when two sets of terminal modes are the same in every field.
bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A screen with a double box corner, a word and the cursor placed.
machine::TextScreen sample_screen() {
    machine::TextScreen screen;
    screen.cells[0][0] = {0xC9, 0x1F};
    const char* word = "PENDREL";
    for (int i = 0; word[i]; ++i) screen.cells[1][2 + i] = {static_cast<uint8_t>(word[i]), 0x0E};
    screen.cells[24][79] = {0xBC, 0x07};
    screen.cursor_row = 5;
    screen.cursor_col = 10;
    screen.generation = 1;
    return screen;
}

// Polls the console until it has given count keys or a second passed.
std::deque<uint16_t> keys_from(host::TerminalConsole& console, size_t count) {
    std::deque<uint16_t> keys;
    // Long enough for a loaded two-core machine; the last key ends it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (keys.size() < count && std::chrono::steady_clock::now() < deadline) {
        console.poll_keys(keys, ROOM);
        usleep(5000);
    }
    return keys;
}

class TerminalConsoleOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TERM", "xterm-256color", 1);
        host::reset_caller_devices();  // lines of earlier tests noted their ptys
    }
    void TearDown() override {
        host::remove_fatal_signals();
        host::reset_caller_devices();
    }
};

TEST_F(TerminalConsoleOnPty, DrawsGlyphsReadsKeysAndRestoresModes) {
    PtyPair pty;
    ASSERT_FALSE(pty.name.empty());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    {
        host::TerminalConsole console(host::TerminalChoice::Device, pty.name);
        ASSERT_EQ(console.error(), "");
        EXPECT_TRUE(console.attended());
        machine::TextScreen screen = sample_screen();
        console.present(screen);
        std::string all;
        pty.read_until("\xe2\x95\x9d", &all);  // the last cell, BCh as U+255D
        EXPECT_NE(all.find("\xe2\x95\x94"), std::string::npos) << "C9h drawn as U+2554";
        EXPECT_NE(all.find("PENDREL"), std::string::npos);

        // Unchanged, the screen costs nothing: the next bytes the terminal
        // gets are those of the one cell changed after it.
        console.present(screen);
        screen.cells[10][40] = {'Q', 0x0E};
        ++screen.generation;
        console.present(screen);
        std::string change = pty.read_until("Q");
        EXPECT_NE(change.find('Q'), std::string::npos);
        EXPECT_EQ(change.find("PENDREL"), std::string::npos) << change;
        EXPECT_EQ(change.find("\xe2\x95"), std::string::npos) << "no box corner drawn again";

        pty.type("\x1b[21;5~a\x7f\xc3\xa9\r");
        EXPECT_EQ(keys_from(console, 5), (std::deque<uint16_t>{0x6700, 0x1E61, 0x0E08, 0x0082, 0x1C0D}));
        pty.type("\x1b");
        EXPECT_EQ(keys_from(console, 1), (std::deque<uint16_t>{0x011B}))
            << "a lone Esc after the escape delay";

        raise(SIGINT);
        EXPECT_EQ(keys_from(console, 1), (std::deque<uint16_t>{0x0000})) << "SIGINT is Ctrl-Break";

        console.close();
        EXPECT_FALSE(console.attended());
    }
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(same_modes(before, after));
}

TEST_F(TerminalConsoleOnPty, TheLastLinesStayInViewAfterClose) {
    PtyPair pty;
    host::TerminalConsole console(host::TerminalChoice::Device, pty.name);
    ASSERT_EQ(console.error(), "");
    machine::TextScreen screen = sample_screen();  // rows 0, 1 and the status bar's 24
    const char* farewell = "Returning to Test BBS.";
    for (int i = 0; farewell[i]; ++i) screen.cells[4][i] = {static_cast<uint8_t>(farewell[i]), 0x0E};
    console.present(screen);
    pty.read_until("\xe2\x95\x9d");
    console.close();
    std::string after_leaving = pty.read_until("BBS.");
    after_leaving += pty.read_rest();  // the line end, however the pty turned it
    const std::string rmcup = "\x1b[?1049l";
    size_t left = after_leaving.find(rmcup);
    ASSERT_NE(left, std::string::npos) << "xterm leaves its alternate screen";
    std::string lines = after_leaving.substr(after_leaving.find("\xe2\x95\x94", left));
    std::erase(lines, '\r');  // the pty's own output processing adds CRs too
    EXPECT_EQ(lines, "\xe2\x95\x94\n  PENDREL\n\n\nReturning to Test BBS.\n")
        << "rows 0 to 4 as plain glyphs, the status bar left out";
}

TEST_F(TerminalConsoleOnPty, AShortTerminalKeepsTheStatusBarAndSaysWhichSizeShowsAll) {
    const struct {
        unsigned short rows, cols;
        bool top_shown;     // row 0 of the screen
        bool status_shown;  // rows 23 and 24
        const char* note;   // "" for none
    } cases[] = {
        {25, 80, true, true, ""},
        {30, 100, true, true, ""},
        {24, 80, false, true, "Terminal 80x24: the top row is hidden; 80x25 or larger shows everything."},
        {10, 40, false, true, "Terminal 40x10: the top 15 rows and"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        PtyPair pty(c.rows, c.cols);
        host::TerminalConsole console(host::TerminalChoice::Device, pty.name);
        ASSERT_EQ(console.error(), "");
        machine::TextScreen screen;
        auto put = [&](int row, const char* text) {
            for (int i = 0; text[i]; ++i) screen.cells[row][i] = {static_cast<uint8_t>(text[i]), 0x07};
        };
        put(0, "TOPROW");
        put(12, "MIDDLE");
        put(23, "CALLERLINE");
        put(24, "KEYHELP");
        screen.cursor_row = 0;  // above a short terminal: hidden, no crash
        screen.generation = 1;
        console.present(screen);
        std::string all = pty.read_until("KEYHELP");
        all += pty.read_rest();
        EXPECT_EQ(all.find("TOPROW") != std::string::npos, c.top_shown);
        EXPECT_EQ(all.find("CALLERLINE") != std::string::npos, c.status_shown);
        EXPECT_EQ(all.find("KEYHELP") != std::string::npos, c.status_shown);
        if (*c.note) EXPECT_NE(all.find(c.note), std::string::npos) << "the sysop is told";
        else EXPECT_EQ(all.find("shows everything"), std::string::npos);
        console.present(screen);  // told once: an unchanged screen sends nothing more
        usleep(20000);
        EXPECT_EQ(pty.drain(), "");
        console.close();
    }
}

// Tells the console's terminal that the pty is now cols x rows, as the
// kernel's SIGWINCH does for the terminal's foreground processes.
void resize(PtyPair& pty, unsigned short rows, unsigned short cols) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    raise(SIGWINCH);
}

TEST_F(TerminalConsoleOnPty, TheSizeNoteGoesWhenTheTerminalIsLargeEnoughAndComesBackWhenItIsNot) {
    PtyPair pty(24, 80);
    host::TerminalConsole console(host::TerminalChoice::Device, pty.name);
    ASSERT_EQ(console.error(), "");
    machine::TextScreen screen = sample_screen();
    const std::string note = "Terminal 80x24: the top row is hidden";
    console.present(screen);
    std::string shown = pty.read_until("shows everything");
    ASSERT_NE(shown.find(note), std::string::npos) << "told at the start";
    pty.read_rest();

    // Grown to 80x25 well within the note's 10 s: the note goes at once, and
    // the top row it stood over shows the screen's own cells again. (ncurses
    // itself first repaints the old window on the new size; the console's
    // redraw after it, from its clear of the screen on, is what stays.)
    resize(pty, 25, 80);
    std::deque<uint16_t> keys;
    std::string redrawn;
    for (int i = 0; i < 100 && redrawn.find("\xe2\x95\x9d") == std::string::npos; ++i) {
        console.poll_keys(keys, ROOM);  // takes the resize and draws
        redrawn += pty.read_rest();
    }
    const size_t clear = redrawn.rfind("\x1b[2J");
    ASSERT_NE(clear, std::string::npos) << "redrawn in full after the resize";
    const std::string last_draw = redrawn.substr(clear);
    EXPECT_NE(last_draw.find("\xe2\x95\x94"), std::string::npos) << "row 0 drawn again";
    EXPECT_EQ(last_draw.find("shows everything"), std::string::npos) << "no note at 80x25";
    // Nothing of the note comes back while the terminal stays large enough.
    ++screen.generation;
    console.present(screen);
    console.poll_keys(keys, ROOM);
    EXPECT_EQ(pty.read_rest().find("shows everything"), std::string::npos);

    // Too small again: told again, with the new size.
    resize(pty, 20, 80);
    std::string again;
    for (int i = 0; i < 100 && again.find("shows everything") == std::string::npos; ++i) {
        console.poll_keys(keys, ROOM);
        again += pty.read_rest();
    }
    EXPECT_NE(again.find("Terminal 80x20: the top 5 rows are hidden"), std::string::npos) << again;
    console.close();
}

TEST_F(TerminalConsoleOnPty, ABellFloodRingsTheTerminalAFewTimesASecond) {
    PtyPair pty;
    host::TerminalConsole console(host::TerminalChoice::Device, pty.name);
    ASSERT_EQ(console.error(), "");
    console.present(sample_screen());
    pty.read_until("\xe2\x95\x9d");
    pty.read_rest();
    // A caller's flood of BEL in a chat: each byte rings the sysop's bell.
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200000; ++i) {
        console.bell();
        if (i % 1000 == 0) out += pty.drain();  // a full pty would stop the flood
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    out += pty.read_rest();
    const auto rings = std::count(out.begin(), out.end(), '\a');
    EXPECT_GE(rings, 1) << "the first bell rings at once";
    EXPECT_LE(rings, ms / host::BELL_INTERVAL_MS + 1) << "200000 bells in " << ms << " ms";
    console.close();
}

TEST_F(TerminalConsoleOnPty, ADeviceThatIsNoTerminalIsAnError) {
    host::TerminalConsole missing(host::TerminalChoice::Device, "/nonexistent/tty");
    EXPECT_NE(missing.error().find("/nonexistent/tty"), std::string::npos);
    host::TerminalConsole not_tty(host::TerminalChoice::Device, "/dev/null");
    EXPECT_NE(not_tty.error(), "");
    EXPECT_FALSE(not_tty.attended());
    not_tty.present(sample_screen());  // headless: no crash
}

TEST_F(TerminalConsoleOnPty, ACrashRestoresTheTerminal) {
    PtyPair pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        host::TerminalConsole console(host::TerminalChoice::Device, pty.name);
        console.present(sample_screen());
        abort();
    }
    std::string all = pty.read_until("PENDREL");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT) << "dies by the same signal";
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(same_modes(before, after));
}

// Runs checks in a child whose session, controlling terminal, standard
// input and output are the pty's slave, as a BBS's forkpty starts a door;
// returns the child's exit code (0 when every check held).
int in_caller_session(PtyPair& pty, int (*checks)(const std::string& slave_name)) {
    pid_t child = fork();
    if (child == 0) {
        setsid();
        if (ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(100);
        dup2(pty.slave, STDIN_FILENO);
        dup2(pty.slave, STDOUT_FILENO);
        _exit(checks(pty.name));
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Presents a screen until the Auto console has had time to settle.
void present_until_settled(host::TerminalConsole& console) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(host::AUTO_SETTLE_MS + 100);
    while (std::chrono::steady_clock::now() < until) {
        console.present(sample_screen());
        usleep(10000);
    }
}

TEST_F(TerminalConsoleOnPty, TheCallersOwnTerminalIsNeverTheConsole) {
    PtyPair pty;
    ASSERT_FALSE(pty.name.empty());
    // The caller's line on descriptor 0 (fd:0), which is also the
    // controlling terminal: no console choice may take that terminal.
    int code = in_caller_session(pty, [](const std::string& slave_name) {
        host::note_caller_descriptor(STDIN_FILENO);
        host::TerminalConsole tty(host::TerminalChoice::ControllingTty);
        if (tty.error().find("caller's own terminal") == std::string::npos || tty.attended()) return 1;
        for (const std::string& name : {slave_name, std::string("/dev/stdin")}) {
            host::TerminalConsole device(host::TerminalChoice::Device, name);
            if (device.error().find("caller's own terminal") == std::string::npos) return 2;
        }
        host::TerminalConsole automatic(host::TerminalChoice::Auto);
        present_until_settled(automatic);
        if (!automatic.error().empty() || automatic.attended()) return 3;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pty.drain(), "") << "nothing was drawn on the caller's terminal";
}

TEST_F(TerminalConsoleOnPty, AConsoleLetsGoOfATerminalThatBecomesTheCallers) {
    PtyPair pty;
    std::string refused;
    {
        host::TerminalConsole console(host::TerminalChoice::Device, pty.name);
        console.on_refused([&](const std::string& why) { refused = why; });
        console.present(sample_screen());
        ASSERT_TRUE(console.attended());
        pty.read_until("PENDREL");
        host::note_caller_descriptor(pty.slave);  // the caller's line opened on it
        EXPECT_FALSE(console.attended());
        EXPECT_NE(refused.find(pty.name + " is the caller's own terminal"), std::string::npos) << refused;
        pty.drain();
        console.present(sample_screen());
        console.close();
    }
    std::string after = pty.drain();
    EXPECT_EQ(after.find("PENDREL"), std::string::npos) << "no last lines left on the caller's terminal";
}

}  // namespace
