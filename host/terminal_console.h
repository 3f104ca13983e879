// The sysop's console on a terminal: which terminal the door takes and
// when, drawn through CursesTerminal (curses_terminal.h).
//
// Index
//   AUTO_SETTLE_MS   how long an Auto console waits before it decides
//   WORK_AREA_ROWS / LEFT_LINES   what stays in view after the door ends
//   TerminalChoice   which terminal a TerminalConsole takes
//   TerminalConsole  the SysopConsole on a terminal
//   terminal_refusal why a device is not a terminal the console takes
//
// No choice ever takes a terminal that carries the caller (see
// caller_devices.h).
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/caller_devices.h"
#include "host/curses_terminal.h"
#include "platform/machine/screen.h"
#include "platform/machine/sysop_console.h"

namespace host {

// How long an Auto console waits before it decides: the door's start-up
// opens the caller's line within that time, so a line on standard input is
// known before the terminal is taken.
constexpr int AUTO_SETTLE_MS = 300;

// The rows of the local screen's work area, and how many of its last lines
// stay on the terminal after the door has ended.
constexpr int WORK_AREA_ROWS = 23;
constexpr int LEFT_LINES = 12;

// Which terminal a TerminalConsole takes. No choice ever takes a terminal
// that carries the caller (see caller_devices.h): Auto passes it over, the
// other two refuse it.
enum class TerminalChoice {
    Auto,            // the controlling terminal, taken at the first present()
                     // or key poll once AUTO_SETTLE_MS have passed (the door
                     // has opened its line by then), unless standard input
                     // is not a terminal or has become the caller's line;
                     // standard input's terminal when there is no
                     // controlling one
    ControllingTty,  // the controlling terminal (headless without one)
    Device,          // a terminal device path
};
// ControllingTty and Device take their terminal at once, except that one
// which is standard input's or output's is taken only after AUTO_SETTLE_MS,
// like Auto: a caller's line on standard input (the stdio default) is known
// by then, and the terminal is refused before anything is drawn on it.

// Why a file, as fstat or stat describes it, is no terminal for the
// console: "" for a character device that answers as a terminal
// (answers_as_terminal: isatty on its descriptor); else "not a terminal
// but a FIFO" and the like.
std::string terminal_refusal(const struct stat& st, bool answers_as_terminal);

// The sysop's console on a terminal. Headless (the screen only in memory, no
// keys) when there is no terminal to take.
class TerminalConsole : public machine::SysopConsole {
public:
    // Opens the terminal as choice says; device is the path for Device.
    explicit TerminalConsole(TerminalChoice choice, const std::string& device = "");
    ~TerminalConsole() override;

    // Empty when the console started (or will start lazily, or runs headless
    // for want of a terminal); otherwise a one-line reason the device could
    // not be used (among them: it is the caller's own terminal).
    const std::string& error() const { return error_; }

    // What to do when a ControllingTty or Device console finds, after it was
    // made, that its terminal is the caller's (the caller's line was opened
    // on it later): called with the one-line reason once the console has
    // let go of the terminal without drawing on it again. The program ends
    // there with code 1; without a handler the console goes on headless.
    void on_refused(std::function<void(const std::string&)> handler) { on_refused_ = std::move(handler); }

    // Draws the screen when it changed.
    void present(const machine::TextScreen& screen) override;

    // Appends the keys typed since the last call, and a Ctrl-Break (0000h)
    // for each SIGINT; redraws the last screen after a resize or a resume.
    // room is not looked at: what the terminal sent cannot wait in it, and
    // one call reads a bounded number of inputs (curses_terminal.cpp).
    void poll_keys(std::deque<uint16_t>& keys, size_t room) override;

    // Adds the terminal's descriptor.
    void wait_fds(std::vector<pollfd>& fds) override;

    // Rings the terminal's bell.
    void bell() override;

    // Keeps words for close() when a terminal is drawn on, or, in Auto mode
    // before the choice is made, when standard input's terminal would be
    // taken: close() then writes them on that terminal.
    bool keep_pre_session_messages(const std::string& text) override;

    // Ends ncurses and puts the terminal back exactly as it was found, with
    // the work area's last lines and any kept words left in view.
    void close() override;

    // True while a terminal is being drawn on.
    bool attended() const override { return terminal_.is_open(); }

    // Until the terminal is to be taken (AUTO_SETTLE_MS after start), while
    // that is still to come; else -1.
    int64_t due_ns() override;

private:
    int open_terminal(const char* path, bool missing_is_error);
    bool take(int fd, const char* path, bool missing_is_error);
    bool is_standard_terminal() const;
    void decide_auto();
    void settle();
    void let_go();
    void refuse(const std::string& path);
    static void caller_devices_changed(void* self);
    void leave_last_lines(int fd) const;
    int open_auto_terminal() const;

    bool decided_ = false;   // Auto: the terminal was taken, or will not be
    bool explicit_ = false;  // ControllingTty or Device
    bool pending_ = false;   // explicit: fd_ is open, the terminal not yet taken
    int64_t created_ns_ = 0;
    int fd_ = -1;
    std::string path_;         // the terminal's path, for messages
    DeviceIdentity identity_;  // the device open on fd_
    std::function<void(const std::string&)> on_refused_;
    CursesTerminal terminal_;
    machine::TextScreen last_screen_;  // redrawn after a resize or a resume
    bool have_screen_ = false;
    std::string messages_;  // kept for close()
    int messages_fd_ = -1;  // the undecided Auto console's terminal, for the pre-session messages
    std::string error_;
};

}  // namespace host
