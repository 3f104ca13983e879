// Standard input and output as the caller's line.
#include "platform/host/line_stdio.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/host_state.h"

namespace host {

namespace {
struct termios saved_termios;
bool termios_saved = false;
bool atexit_registered = false;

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
    termios_saved = false;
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
        termios_saved = true;
        if (!atexit_registered) {
            std::atexit(restore_stdio_terminal);
            atexit_registered = true;
        }
        make_raw(t);
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    return true;
}

// Flush, descriptor flags back, terminal settings back.
void StdioLine::close() {
    FdLine::close();
    restore_stdio_terminal();
}

}  // namespace host
