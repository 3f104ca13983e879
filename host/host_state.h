// Host facts that several host bindings share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Nanoseconds on the host's monotonic clock: real time, also while the
// machine runs on a virtual clock.
int64_t monotonic_ns();

// True once a caller's line on standard input and output has been opened:
// standard input is then the caller's, and the sysop's terminal console
// (when it was chosen by default) stays away from it.
bool stdio_line_in_use();

// Marks standard input and output as the caller's line.
void note_stdio_line_in_use();

// True when descriptors a and b are open on the same thing: the same
// terminal or device (by device number), else the same file, pipe or
// socket (by device and inode numbers).
bool same_file(int a, int b);

// The signals that hang the line up from outside (the hang-up flag): the
// BBS or the service manager stopping the node.
std::vector<int> hangup_signals();

// True once the line has been hung up from outside: SIGHUP or SIGTERM.
bool hangup_signalled();

// Installs SIGHUP and SIGTERM handlers that only set the hang-up flag (so the
// door leaves through its own shutdown), and ignores SIGPIPE (a closed socket
// shows as a write error instead). Blocking calls are interrupted, not resumed.
void install_hangup_signals();

// Puts back the dispositions install_hangup_signals() replaced.
void restore_hangup_signals();

}  // namespace host
