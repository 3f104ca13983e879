// The sysop's console on a terminal: which terminal, and when.
#include "host/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/fatal_signals.h"
#include "host/host_state.h"
#include "host/key_decoder.h"
#include "platform/machine/cp437.h"
#include "platform/machine/file_reason.h"
#include "platform/machine/host_io.h"

namespace host {

namespace {

// Opens the terminal at path with access (O_RDWR or O_WRONLY) without
// waiting (for a FIFO's other end, or a modem's carrier), checks through
// the descriptor that it is a terminal, then makes it blocking again, as
// curses writes expect; -1 with *why. Links are followed: terminals are
// named through them (/dev/stdin, udev's names), and the check is on what
// was opened.
int open_terminal_device(const char* path, int access, std::string* why) {
    int fd = ::open(path, access | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    int flags = -1;
    if (fstat(fd, &st) != 0) *why = std::strerror(errno);
    else if (std::string refusal = terminal_refusal(st, isatty(fd) != 0); !refusal.empty()) *why = refusal;
    else if ((flags = fcntl(fd, F_GETFL)) == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        *why = std::strerror(errno);
    else return fd;
    ::close(fd);
    return -1;
}

// Opens path for writing only, unless it is a terminal that carries the
// caller; -1 then or when it cannot be opened.
int open_unless_callers(const char* path) {
    std::string why;
    int fd = open_terminal_device(path, O_WRONLY, &why);
    DeviceIdentity id;
    if (fd >= 0 && (!identify_descriptor(fd, &id) || carries_caller(id))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// A terminal is a character device that answers as one.
std::string terminal_refusal(const struct stat& st, bool answers_as_terminal) {
    if (S_ISCHR(st.st_mode) && answers_as_terminal) return "";
    return std::string("not a terminal but ") +
           (S_ISCHR(st.st_mode) ? "a device that is no terminal" : machine::file_kind(st));
}

// Opens the terminal as chosen.
TerminalConsole::TerminalConsole(TerminalChoice choice, const std::string& device) {
    created_ns_ = monotonic_ns();
    explicit_ = choice != TerminalChoice::Auto;
    decided_ = explicit_;
    watch_caller_devices(caller_devices_changed, this);
    const char* path = choice == TerminalChoice::Device ? device.c_str() : "/dev/tty";
    const bool missing_is_error = choice == TerminalChoice::Device;
    if (!explicit_) return;
    int fd = open_terminal(path, missing_is_error);
    if (fd < 0) return;
    if (isatty(fd) && is_standard_terminal()) {
        pending_ = true;  // taken once the door's own line is known
        return;
    }
    take(fd, path, missing_is_error);
}

// Puts the terminal back.
TerminalConsole::~TerminalConsole() {
    unwatch_caller_devices(this);
    close();
}

// Opens path as fd_ unless it is the caller's terminal; -1 when it cannot be
// had (an explicit choice refuses the caller's terminal with an error).
int TerminalConsole::open_terminal(const char* path, bool missing_is_error) {
    std::string why;
    int fd = open_terminal_device(path, O_RDWR, &why);
    if (fd < 0) {
        if (missing_is_error) error_ = std::string("cannot open console ") + path + ": " + why;
        return -1;
    }
    DeviceIdentity id;
    if (!identify_descriptor(fd, &id) || carries_caller(id)) {
        ::close(fd);
        if (explicit_) error_ = std::string(path) + " is the caller's own terminal, not the sysop's";
        return -1;
    }
    fd_ = fd;
    path_ = path;
    identity_ = id;
    return fd;
}

// Takes the terminal on fd; headless (fd closed) when that fails.
bool TerminalConsole::take(int fd, const char* path, bool missing_is_error) {
    std::string why;
    if (!terminal_.open(fd, &why)) {
        ::close(fd);
        fd_ = -1;
        if (missing_is_error) error_ = std::string("console ") + path + ": " + why;
        return false;
    }
    pending_ = false;
    return true;
}

// True when the open terminal is the one on standard input or output, where
// a caller's stdio line may still be opened.
bool TerminalConsole::is_standard_terminal() const {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        DeviceIdentity id;
        if (identify_descriptor(fd, &id) && id.same_as(identity_)) return true;
    }
    return false;
}

// Auto mode, once settled: takes the controlling terminal (or standard
// input's) unless standard input is no terminal or is the caller's line,
// and never one that carries the caller.
void TerminalConsole::decide_auto() {
    if (decided_ || monotonic_ns() - created_ns_ < static_cast<int64_t>(AUTO_SETTLE_MS) * 1000000) return;
    decided_ = true;
    if (!isatty(STDIN_FILENO) || stdio_line_in_use()) return;
    int fd = open_terminal("/dev/tty", false);
    if (fd >= 0 && take(fd, "/dev/tty", false)) return;
    const char* name = ttyname(STDIN_FILENO);
    if (name == nullptr) return;
    std::string stdin_path = name;
    fd = open_terminal(stdin_path.c_str(), false);
    if (fd >= 0) take(fd, stdin_path.c_str(), false);
}

// An explicit console held back for the door's line: once settled, taken,
// or refused when the line turned out to be on it.
void TerminalConsole::settle() {
    if (!pending_ || monotonic_ns() - created_ns_ < static_cast<int64_t>(AUTO_SETTLE_MS) * 1000000) return;
    if (carries_caller(identity_)) {
        refuse(path_);
        return;
    }
    std::string path = path_;
    take(fd_, path.c_str(), false);
}

// Lets go of the terminal without drawing on it again (it is the caller's).
void TerminalConsole::let_go() {
    terminal_.close();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_ = false;
    decided_ = true;
}

// The terminal named by the setting is the caller's: let go, then say so.
void TerminalConsole::refuse(const std::string& path) {
    let_go();
    error_ = path + " is the caller's own terminal, not the sysop's";
    if (on_refused_) on_refused_(error_);
}

// A caller's line was opened: if it is on this console's terminal, the
// console lets go of it (Auto) or refuses it (an explicit setting).
void TerminalConsole::caller_devices_changed(void* self) {
    auto* console = static_cast<TerminalConsole*>(self);
    if (console->fd_ < 0 || !carries_caller(console->identity_)) return;
    if (console->explicit_) console->refuse(console->path_);
    else console->let_go();
}

// The rest of the settling time, while a terminal is still to be taken and
// a key poll will take it (one comes after every idle wait).
int64_t TerminalConsole::due_ns() {
    if ((decided_ && !pending_) || !have_screen_) return -1;
    const int64_t left = created_ns_ + static_cast<int64_t>(AUTO_SETTLE_MS) * 1000000 - monotonic_ns();
    return left > 0 ? left : -1;
}

// Draws the screen (in Auto mode, once the terminal is taken).
void TerminalConsole::present(const machine::TextScreen& screen) {
    decide_auto();
    settle();
    last_screen_ = screen;
    have_screen_ = true;
    terminal_.draw(screen);
}

// Takes the typed keys and pending Ctrl-Breaks.
void TerminalConsole::poll_keys(std::deque<uint16_t>& keys, size_t) {
    if (have_screen_) {
        decide_auto();
        settle();
    }
    if (terminal_.is_open() && !terminal_.read_keys(keys)) close();  // the terminal hung up
    if (have_screen_) terminal_.draw(last_screen_);                  // only when resized or resumed
    for (int n = take_ctrl_breaks(); n > 0; --n) keys.push_back(KEY_WORD_CTRL_BREAK);
}

// The terminal's descriptor, while drawing.
void TerminalConsole::wait_fds(std::vector<pollfd>& fds) {
    if (terminal_.is_open()) fds.push_back(pollfd{terminal_.fd(), POLLIN, 0});
}

// Rings the bell.
void TerminalConsole::bell() { terminal_.beep(); }

// Writes the work area's last lines (rows 0 to 22, up to LEFT_LINES of
// them, from the first row with text) as plain glyphs on the terminal left
// as it was found, so the door's closing words ("Returning to ...", "Lost
// Carrier!", a missing menu file) stay in view after the full screen has gone.
void TerminalConsole::leave_last_lines(int fd) const {
    int first = -1, last = -1;
    for (int r = 0; r < WORK_AREA_ROWS; ++r) {
        for (const machine::Cell& cell : last_screen_.cells[r]) {
            if (cell.ch != ' ' && cell.ch != 0 && cell.ch != 0xFF) {
                if (first < 0) first = r;
                last = r;
                break;
            }
        }
    }
    if (last < 0) return;
    first = std::max(first, last - LEFT_LINES + 1);
    std::string text;
    for (int r = first; r <= last; ++r) {
        int end = machine::TEXT_COLUMNS;
        while (end > 0 &&
               (last_screen_.cells[r][end - 1].ch == ' ' || last_screen_.cells[r][end - 1].ch == 0))
            --end;
        for (int c = 0; c < end; ++c) {
            char u[4];
            text.append(u, machine::utf8_encode(machine::cp437_glyph(last_screen_.cells[r][c].ch), u));
        }
        text += "\r\n";
    }
    machine::write_all(fd, text.data(), text.size());
}

// Auto mode's terminal, opened for writing only (no ncurses): the
// controlling terminal, else standard input's; -1 when standard input is no
// terminal or is the caller's line, and never a terminal that carries the
// caller.
int TerminalConsole::open_auto_terminal() const {
    if (!isatty(STDIN_FILENO) || stdio_line_in_use()) return -1;
    int fd = open_unless_callers("/dev/tty");
    if (fd >= 0) return fd;
    const char* name = ttyname(STDIN_FILENO);
    return name != nullptr ? open_unless_callers(name) : -1;
}

// The terminal drawn on keeps them; an undecided Auto console opens the one
// it would have taken.
bool TerminalConsole::keep_pre_session_messages(const std::string& text) {
    if (!terminal_.is_open()) {
        if (pending_ && !carries_caller(identity_)) {  // an explicit console not yet taken: its terminal
            messages_ += text;
            return true;
        }
        if (decided_) return false;
        if (messages_fd_ < 0) messages_fd_ = open_auto_terminal();
        if (messages_fd_ < 0) return false;
    }
    messages_ += text;
    return true;
}

// Puts the terminal back and closes it, leaving the door's last lines and
// the kept words in view.
void TerminalConsole::close() {
    const bool leave = terminal_.is_open() && terminal_.has_alternate_screen() && have_screen_;
    terminal_.close();
    if (leave && fd_ >= 0) leave_last_lines(fd_);
    const int messages_fd = fd_ >= 0 ? fd_ : messages_fd_;
    if (!messages_.empty() && messages_fd >= 0)
        machine::write_all(messages_fd, messages_.data(), messages_.size());
    messages_.clear();
    if (messages_fd_ >= 0) ::close(messages_fd_);
    messages_fd_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    decided_ = true;  // headless from now on
}

}  // namespace host
