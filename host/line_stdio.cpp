// Standard input and output as the caller's line.
#include "host/line_stdio.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// tcgetattr of standard input, again after EINTR.
bool read_settings(struct termios* t) {
    int rc;
    do rc = tcgetattr(STDIN_FILENO, t);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// tcsetattr of standard input at once, again after EINTR.
bool write_settings(const struct termios& t) {
    int rc;
    do rc = tcsetattr(STDIN_FILENO, TCSANOW, &t);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Says why the caller's terminal cannot be used; the line fails.
machine::LineOpen cannot_go_raw() {
    std::fprintf(stderr, "pendrel: the caller's terminal cannot be set up: %s\n", std::strerror(errno));
    return machine::LineOpen::Failed;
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

// First use: standard input becomes the caller's, a terminal goes raw. A
// terminal whose settings cannot be read or set is a line that cannot be
// opened: the caller's keys would be echoed and held back by line editing.
machine::LineOpen StdioLine::open_now() {
    note_stdio_line_in_use();
    if (!isatty(STDIN_FILENO)) return machine::LineOpen::Ready;
    struct termios t;
    if (!read_settings(&t)) return cannot_go_raw();
    saved_termios = t;
    termios_saved = 1;
    if (!atexit_registered) {
        std::atexit(restore_stdio_terminal);
        atexit_registered = true;
    }
    restorer_slot = add_terminal_restorer(restore_from_signal, nullptr);
    make_raw(t);
    raw_termios = t;
    if (!write_settings(t)) return cannot_go_raw();
    resumes_seen_ = resume_count();
    return machine::LineOpen::Ready;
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
