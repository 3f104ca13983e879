// Standard input and output as the caller's line.
#include "host/line_stdio.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "host/fatal_signals.h"
#include "host/host_state.h"

namespace host {

namespace {
struct termios saved_termios;
struct termios raw_termios;
volatile sig_atomic_t termios_saved = 0;
bool atexit_registered = false;
int restorer_slot = -1;

// From a fatal or stop signal: back to the settings found (signal-safe).
void restore_from_signal(void*) {
    if (termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

// Raw mode as a door on a BBS pty wants it: every byte through unchanged,
// one byte at a time; rate, HUPCL and CLOCAL stay as the BBS set them.
void make_raw(struct termios& t) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8 | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}
}  // namespace

// The exact settings found at first use; without waiting for output to drain
// (a caller who stopped reading must not hold the exit).
void restore_stdio_terminal() {
    if (!termios_saved) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    termios_saved = 0;
    remove_terminal_restorer(restorer_slot);
    restorer_slot = -1;
}

// fd 0 in, fd 1 out, not owned.
StdioLine::StdioLine() : FdLine(STDIN_FILENO, STDOUT_FILENO, false) {}

// Leaves the terminal as found.
StdioLine::~StdioLine() { StdioLine::close(); }

// First use: standard input becomes the caller's, a terminal goes raw.
bool StdioLine::open_now() {
    note_stdio_line_in_use();
    struct termios t;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &t) == 0) {
        saved_termios = t;
        termios_saved = 1;
        if (!atexit_registered) {
            std::atexit(restore_stdio_terminal);
            atexit_registered = true;
        }
        restorer_slot = add_terminal_restorer(restore_from_signal, nullptr);
        make_raw(t);
        raw_termios = t;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
        resumes_seen_ = resume_count();
    }
    return true;
}

// After the process was stopped and continued (the terminal was put back
// for the stop), raw mode again.
void StdioLine::refresh() {
    if (!termios_saved || resume_count() == resumes_seen_) return;
    resumes_seen_ = resume_count();
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_termios);
}

// Flush, descriptor flags back, terminal settings back.
void StdioLine::close() {
    FdLine::close();
    restore_stdio_terminal();
}

}  // namespace host
