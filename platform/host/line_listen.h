// A TCP caller as the line, for a sysop trying the door with any telnet
// client (like a null-modem cable): listen on one address, say so on
// standard error, take one caller, stop listening, and then carry the
// connection as an fd line.
//
//   open_listen_line(addr, port, &err)  all of it, blocking until a caller
//   listen_socket(addr, port, &where, &err)   the first half (tests use an
//                                             ephemeral port, port 0)
//   accept_caller(fd, &err)                   the second half
#pragma once
#include <memory>
#include <string>

#include "platform/host/line_fd.h"

namespace host {

// A listening TCP socket on address (numeric IPv4 or IPv6, brackets allowed)
// and port (0: any free port), with SO_REUSEADDR. *where receives the bound
// "ADDR:PORT". Returns the descriptor, or -1 with *error set.
int listen_socket(const std::string& address, int port, std::string* where, std::string* error);

// Waits for one caller on listen_fd and closes listen_fd; prints
// "pendrel: caller connected from ADDR:PORT" on standard error. A hang-up
// signal (host::hangup_signalled), whether it came while waiting or before,
// ends the wait as an error. Returns nullptr with *error set on failure.
std::unique_ptr<FdLine> accept_caller(int listen_fd, std::string* error);

// Listens, prints "pendrel: waiting for a caller on ADDR:PORT" on standard
// error and accepts one caller.
std::unique_ptr<FdLine> open_listen_line(const std::string& address, int port, std::string* error);

}  // namespace host
