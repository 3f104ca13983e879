// The pre-session messages on standard output or standard error, never the caller's.
#include "host/pre_session_messages.h"

#include <unistd.h>

#include "host/host_state.h"
#include "platform/machine/host_io.h"

namespace host {

namespace {

// True when fd is open on the line a setting names: standard input or
// output for stdio, the descriptor itself for fd:N.
bool on_line(int fd, const LineSetting& line) {
    switch (line.kind) {
    case LineSetting::Kind::Stdio:
        return fd == STDOUT_FILENO || same_file(fd, STDIN_FILENO) || same_file(fd, STDOUT_FILENO);
    case LineSetting::Kind::Fd: return fd == line.fd || same_file(fd, line.fd);
    default: return false;
    }
}

// True when fd is open on any port's line.
bool on_any_line(int fd, const Settings& settings) {
    for (const LineSetting& line : settings.com) {
        if (on_line(fd, line)) return true;
    }
    return false;
}

}  // namespace

// Standard output, else standard error, else none.
int pre_session_messages_fd(const Settings& settings) {
    if (!on_any_line(STDOUT_FILENO, settings)) return STDOUT_FILENO;
    if (!on_any_line(STDERR_FILENO, settings)) return STDERR_FILENO;
    return -1;
}

// One write of the whole text.
void write_pre_session_messages(const Settings& settings, const std::string& text) {
    const int fd = pre_session_messages_fd(settings);
    if (fd >= 0) machine::write_all(fd, text.data(), text.size());
}

}  // namespace host
