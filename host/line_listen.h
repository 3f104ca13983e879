// A TCP caller as the line, for a sysop trying the door with any telnet
// client (like a null-modem cable): listen on one address, say so on
// standard error, and, when the door first uses the port, take one caller,
// stop listening, and carry the connection as an fd line. A port the door
// never uses never waits for anybody.
//
//   open_listen_line(addr, port, &err)        listens and says where; the line
//   listen_socket(addr, port, &where, &err)   the listening socket (tests use
//                                             an ephemeral port, port 0)
//   accept_caller(fd, &err)                   waits for the caller on it
//   ListenLine(fd)                            the line over a listening socket
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/line_fd.h"

namespace host {

// A listening TCP socket on address (numeric IPv4 or IPv6, brackets allowed)
// and port (0: any free port), with SO_REUSEADDR. *where receives the bound
// "ADDR:PORT". Returns the descriptor, or -1 with *error set.
int listen_socket(const std::string& address, int port, std::string* where, std::string* error);

// Milliseconds a new connection is watched before it counts as the caller.
constexpr int PROBE_GRACE_MS = 200;
// How often the probes after the first are told: one line a minute at most.
constexpr int64_t PROBE_REPORT_NS = 60LL * 1000000000;

// Waits for the caller on listen_fd and returns the connected descriptor;
// listen_fd stays open. A connection whose peer closes (FIN) or resets it
// before sending anything, at once or within PROBE_GRACE_MS, is a port
// probe, not the caller: it is closed and the wait goes on. Bytes a caller
// sent in that time are left to be read. Probes are told on standard
// error, the first as "pendrel: ADDR:PORT closed the connection at once;
// still waiting", the later ones counted and told together at most once
// per probe_report_ns, as "pendrel: N more connections closed at once (the
// last from ADDR:PORT); still waiting", and those not yet told when the
// wait ends, without "; still waiting". Prints "pendrel: caller connected
// from ADDR:PORT" on standard error. A hang-up signal
// (host::hangup_signalled), whether it came while waiting or before, ends
// the wait: -1 with *error "stopped before a caller came"; -1 with the
// reason when accepting fails or listen_fd cannot be made non-blocking.
int accept_caller(int listen_fd, std::string* error, int64_t probe_report_ns = PROBE_REPORT_NS);

// The line of a listening socket (taken over, closed once a caller is
// accepted or at close): the caller is accepted at first use, so a line
// the door never opens holds up nothing. When the wait is stopped by the
// host's hang-up, no caller came (LineOpen::NoCaller); when accepting fails
// (too many open files, say), the port cannot be opened (LineOpen::Failed).
class ListenLine : public FdLine {
public:
    explicit ListenLine(int listen_fd);
    ~ListenLine() override;
    void close() override;

protected:
    machine::LineOpen open_now() override;

private:
    int listen_fd_;
};

// Listens, prints "pendrel: waiting for a caller on ADDR:PORT" on standard
// error and returns the line that accepts the caller at first use; nullptr
// with *error set when the address cannot be listened on.
std::unique_ptr<ListenLine> open_listen_line(const std::string& address, int port, std::string* error);

}  // namespace host
