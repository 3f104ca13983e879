// The sysop's shell in a pty on the local screen.
#include "host/shell.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <vector>

#include "host/host_state.h"
#include "host/key_decoder.h"
#include "platform/ascii.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine/clock.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"
#include "platform/machine/uart.h"

namespace host {

namespace {

using ascii::BEL, ascii::BS, ascii::LF, ascii::CR, ascii::ESC, ascii::DEL, ascii::ETX;
constexpr int EXIT_CANNOT_EXEC = 127;
constexpr int SIGNAL_STATUS_BASE = 128;
constexpr size_t READ_CHUNK = 4096;
constexpr int FIRST_INHERITED_FD = 3;
constexpr int FALLBACK_FD_LIMIT = 65536;

// How long a shell hung up on may take to end before it is killed.
constexpr int64_t HANGUP_GRACE_NS = 5000000000;

// How long the pty may stay quiet after the shell exited while something
// else still holds it open.
constexpr int64_t DRAIN_AFTER_EXIT_NS = 500000000;

// One wait of the shell loop: a BIOS tick.
constexpr int TICK_MS = static_cast<int>(machine::TICK_NS / 1000000);
// Bytes typed for the shell that wait at most for the pty to take them;
// the console is asked for no more keys than leave room for them (a key is
// at least a byte).
constexpr size_t TYPED_LIMIT = 4096;

// The ANSI sequence of an extended key, or nullptr.
const char* sequence_for_scan(uint8_t scan) {
    switch (scan) {
    case SCAN_UP: return "\x1b[A";
    case SCAN_DOWN: return "\x1b[B";
    case SCAN_RIGHT: return "\x1b[C";
    case SCAN_LEFT: return "\x1b[D";
    case SCAN_HOME: return "\x1b[H";
    case SCAN_END: return "\x1b[F";
    case SCAN_PGUP: return "\x1b[5~";
    case SCAN_PGDN: return "\x1b[6~";
    case SCAN_INSERT: return "\x1b[2~";
    case SCAN_DELETE: return "\x1b[3~";
    default: return nullptr;
    }
}

// True for a byte the console would act on rather than show.
bool is_console_control(int b) { return b == BEL || b == BS || b == LF || b == CR || b == ESC; }

// The byte written for a decoded character.
char byte_for_character(char32_t u) {
    int b = machine::cp437_from_unicode(u);
    if (b <= 0 || is_console_control(b)) return '?';
    return static_cast<char>(b);
}

// In the child: the shell's environment and signals, then the shell itself.
[[noreturn]] void exec_shell(const char* shell) {
    setenv("TERM", "ansi", 1);
    setenv("PENDREL_SHELL", "1", 1);
    for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGTERM}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (close_range(FIRST_INHERITED_FD, ~0U, 0) != 0) {  // the door's files and lines stay with the door
        long max_fd = sysconf(_SC_OPEN_MAX);
        for (int fd = FIRST_INHERITED_FD; fd < max_fd && fd < FALLBACK_FD_LIMIT; ++fd) close(fd);
    }
    execl(shell, shell, static_cast<char*>(nullptr));
    _exit(EXIT_CANNOT_EXEC);
}

// The shell's exit status from waitpid's status.
int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return SIGNAL_STATUS_BASE + WTERMSIG(status);
    return -1;
}

// The running shell as the loop sees it.
struct ShellRun {
    int master = -1;
    pid_t pid = -1;
    bool exited = false;
    bool pty_closed = false;
    int64_t left_ns = 0;  // when the console was found left (0: not yet)
    int64_t exited_ns = 0;
    int status = 0;
    std::string input;  // bytes typed, not yet taken by the pty
    ShellOutputDecoder decoder;
};

// True when a caller's line that the door uses has lost its carrier (the
// machine pumps the lines while the shell runs, so a hang-up shows here
// within a tick).
bool caller_line_dropped() {
    machine::Machine& m = machine::current();
    for (int i = 0; i < 4; ++i) {
        machine::Uart* uart = m.uart(i);
        if (uart && uart->in_use() && !uart->line()->carrier()) return true;
    }
    return false;
}

// Turns the keys typed at the console into bytes for the shell. When nobody
// is at the console any more (its terminal hung up, the sysop detached),
// the BBS is ending the door (SIGHUP, SIGTERM), or the caller has hung up,
// the shell is hung up as a closed terminal would, so the door goes on to
// its own ending (a lost carrier ends it at once) and the node is free.
void take_console_keys(ShellRun& run) {
    machine::SysopConsole& console = machine::current().console();
    std::deque<uint16_t> keys;
    console.poll_keys(keys, run.input.size() < TYPED_LIMIT ? TYPED_LIMIT - run.input.size() : 0);
    for (uint16_t key : keys) run.input += shell_bytes_for_key(key);
    if ((console.attended() && !hangup_signalled() && !caller_line_dropped()) || run.exited) return;
    int64_t now = monotonic_ns();
    if (run.left_ns == 0) run.left_ns = now;
    // Again on every round: the child may not have its own process group yet.
    int sig = now - run.left_ns < HANGUP_GRACE_NS ? SIGHUP : SIGKILL;
    if (kill(-run.pid, sig) != 0) kill(run.pid, sig);
    kill(-run.pid, SIGCONT);
}

// Writes what the pty will take of the typed bytes.
void write_input(ShellRun& run) {
    if (run.input.empty() || run.pty_closed) return;
    ssize_t n = write(run.master, run.input.data(), run.input.size());
    if (n > 0) run.input.erase(0, static_cast<size_t>(n));
}

// Shows what the shell wrote; returns true when anything came.
bool show_output(ShellRun& run) {
    bool any = false;
    while (!run.pty_closed) {
        uint8_t buf[READ_CHUNK];
        ssize_t n = read(run.master, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (n <= 0) {  // EIO once the shell's side is closed
            run.pty_closed = true;
            break;
        }
        any = true;
        std::string bytes;
        for (ssize_t i = 0; i < n; ++i) run.decoder.feed(buf[i], bytes);
        for (char c : bytes) dos_console_out(static_cast<uint8_t>(c));
    }
    return any;
}

// Notes the shell's exit.
void reap(ShellRun& run) {
    if (run.exited) return;
    if (waitpid(run.pid, &run.status, WNOHANG) != run.pid) return;
    run.exited = true;
    run.exited_ns = monotonic_ns();
}

// After the shell exited: true once its last output has been shown. The pty
// reports EIO when that is so; a program the shell left running in the
// background may keep it open, so a quiet pty ends the wait after a while.
bool shell_side_done(const ShellRun& run, bool output) {
    if (run.pty_closed) return true;
    return !output && monotonic_ns() - run.exited_ns > DRAIN_AFTER_EXIT_NS;
}

// Waits a tick for the pty, the console and the line, with the machine running.
void wait_a_tick(ShellRun& run) {
    std::vector<pollfd> extra;
    if (!run.pty_closed) {
        short events = POLLIN;
        if (!run.input.empty()) events |= POLLOUT;
        extra.push_back(pollfd{run.master, events, 0});
    }
    machine::current().wait_host(extra, TICK_MS);
}

}  // namespace

// The bytes for the shell's terminal for a key word.
std::string shell_bytes_for_key(uint16_t key) {
    uint8_t ascii = static_cast<uint8_t>(key & 0xFF);
    uint8_t scan = static_cast<uint8_t>(key >> 8);
    if (key == KEY_WORD_CTRL_BREAK) return std::string(1, static_cast<char>(ETX));
    if (ascii == 0) {
        const char* sequence = sequence_for_scan(scan);
        return sequence ? sequence : "";
    }
    if (ascii == BS && scan == SCAN_BACKSPACE) return std::string(1, static_cast<char>(DEL));
    if (ascii == CR) return "\r";
    if (ascii < 0x80) return std::string(1, static_cast<char>(ascii));
    char utf8[4];
    size_t n = machine::utf8_encode(machine::cp437_glyph(ascii), utf8);
    return std::string(utf8, n);
}

// One byte of the shell's output.
void ShellOutputDecoder::feed(uint8_t b, std::string& out) {
    if (b < 0x80) {
        if (remaining_ > 0) out += '?';  // a sequence cut short
        remaining_ = 0;
        out += static_cast<char>(b);
        return;
    }
    if ((b & 0xC0) == 0x80) {
        if (remaining_ == 0) {
            out += '?';
            return;
        }
        value_ = value_ << 6 | (b & 0x3F);
        if (--remaining_ == 0) out += byte_for_character(value_);
        return;
    }
    if (remaining_ > 0) out += '?';
    if ((b & 0xE0) == 0xC0) {
        value_ = b & 0x1F;
        remaining_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
        value_ = b & 0x0F;
        remaining_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
        value_ = b & 0x07;
        remaining_ = 3;
    } else {
        remaining_ = 0;
        out += '?';
    }
}

// Runs the sysop's shell in a pty and waits for it.
int run_command_shell() {
    machine::Machine& m = machine::current();
    if (!m.console().attended()) return -1;  // nobody could type into it
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
    winsize size{};
    size.ws_row = SHELL_ROWS;
    size.ws_col = SHELL_COLUMNS;
    ShellRun run;
    run.pid = forkpty(&run.master, nullptr, nullptr, &size);
    if (run.pid < 0) return -1;
    if (run.pid == 0) exec_shell(shell);
    fcntl(run.master, F_SETFL, fcntl(run.master, F_GETFL) | O_NONBLOCK);
    fcntl(run.master, F_SETFD, FD_CLOEXEC);

    m.set_keyboard_diverted(true);
    m.ansi().set_terminal_rows(SHELL_ROWS);
    for (;;) {
        take_console_keys(run);
        write_input(run);
        bool output = show_output(run);
        reap(run);
        if (run.exited && shell_side_done(run, output)) break;
        wait_a_tick(run);
    }
    m.ansi().set_terminal_rows(0);
    m.set_keyboard_diverted(false);
    close(run.master);
    return exit_status(run.status);
}

}  // namespace host
