// One TCP caller accepted on a listening socket.
#include "host/line_listen.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/host_state.h"
#include "platform/machine/host_wait.h"

namespace host {

namespace {

// Connections the kernel keeps waiting to be accepted: a few, so that port
// probes in the queue do not turn the real caller away.
constexpr int LISTEN_BACKLOG = 8;

// "ADDR:PORT" of a socket address ("[ADDR]:PORT" for IPv6).
std::string describe(const sockaddr_storage& sa) {
    char text[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (sa.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&sa);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
        return std::string(text) + ":" + std::to_string(port);
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(text) + "]:" + std::to_string(port);
}

// The address without IPv6 brackets.
std::string bare(const std::string& address) {
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        return address.substr(1, address.size() - 2);
    return address;
}

}  // namespace

// Numeric address only: no name look-up ever leaves the machine.
int listen_socket(const std::string& address, int port, std::string* where, std::string* error) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string host = bare(address);
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0 || !found) {
        *error = "not a numeric address: " + address;
        return -1;
    }
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        freeaddrinfo(found);
        return -1;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
        *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        freeaddrinfo(found);
        ::close(fd);
        return -1;
    }
    freeaddrinfo(found);
    sockaddr_storage bound = {};
    socklen_t len = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    *where = describe(bound);
    return fd;
}

namespace {

constexpr int64_t NS_PER_SECOND = 1000000000;

// The port probes of one wait for the caller: the first is told at once,
// the rest are counted and told together at most once a report interval.
struct ProbeReport {
    int64_t interval_ns = PROBE_REPORT_NS;
    bool first_told = false;
    unsigned untold = 0;  // probes since the last line
    int64_t told_ns = 0;  // when the last line was written
    std::string last_peer;
};

// One line for the probes not yet told ("; still waiting" while the wait
// goes on); none when there are none.
void tell_probes(ProbeReport& report, bool still_waiting) {
    if (report.untold == 0) return;
    std::fprintf(stderr, "pendrel: %u more %s closed at once (the last from %s)%s\n", report.untold,
                 report.untold == 1 ? "connection" : "connections", report.last_peer.c_str(),
                 still_waiting ? "; still waiting" : "");
    report.untold = 0;
    report.told_ns = monotonic_ns();
}

// A probe from peer: told at once when it is the first, else counted, and
// told with the others once the interval since the last line is over.
void note_probe(ProbeReport& report, const std::string& peer) {
    if (!report.first_told) {
        std::fprintf(stderr, "pendrel: %s closed the connection at once; still waiting\n", peer.c_str());
        report.first_told = true;
        report.told_ns = monotonic_ns();
        return;
    }
    ++report.untold;
    report.last_peer = peer;
    if (monotonic_ns() - report.told_ns >= report.interval_ns) tell_probes(report, true);
}

// Waits until listen_fd has a caller to accept; false once a hang-up
// signal has come. SIGHUP and SIGTERM are let in only inside ppoll(), so
// one that arrives just before the wait still ends it. Probes not yet told
// are told when their interval is over, though no more come.
bool wait_for_caller(int listen_fd, ProbeReport& report) {
    machine::HeldSignals held(hangup_signals());
    while (!hangup_signalled()) {
        pollfd p = {listen_fd, POLLIN, 0};
        timespec timeout{};
        const timespec* limit = nullptr;
        if (report.untold > 0) {
            const int64_t left = std::max<int64_t>(report.told_ns + report.interval_ns - monotonic_ns(), 0);
            timeout = {static_cast<time_t>(left / NS_PER_SECOND), static_cast<long>(left % NS_PER_SECOND)};
            limit = &timeout;
        }
        int rc = held.sleep(&p, 1, limit);
        if (rc == 0) tell_probes(report, true);
        if (rc > 0 || (rc < 0 && errno != EINTR)) return true;  // a caller, or an error accept() reports
    }
    return false;
}

// Sets O_NONBLOCK on fd (again after EINTR); false when it cannot be set.
bool make_non_blocking(int fd) {
    int flags;
    do flags = fcntl(fd, F_GETFL);
    while (flags == -1 && errno == EINTR);
    if (flags == -1) return false;
    int rc;
    do rc = fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    while (rc == -1 && errno == EINTR);
    return rc == 0;
}

// True when a connection just accepted was closed or reset by its peer
// before it sent anything, at once or within PROBE_GRACE_MS. Only peeks:
// what a caller sent stays to be read.
bool closed_at_once(int fd) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, PROBE_GRACE_MS) <= 0) return false;  // quiet, or a signal: a caller
    char byte;
    ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Accepts one connection without blocking: its descriptor and *peer, or -1
// with *retry set when there was none to take after all (a caller who left
// in between is no caller).
int accept_one(int listen_fd, std::string* peer, bool* retry) {
    sockaddr_storage address = {};
    socklen_t len = sizeof address;
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&address), &len, SOCK_CLOEXEC);
    *retry = fd < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED);
    if (fd >= 0) *peer = describe(address);
    return fd;
}

}  // namespace

// Waits in ppoll(), then accepts without blocking; a signal other than a
// hang-up just waits on, and so does a probe that closes its connection at
// once (counted, see ProbeReport).
int accept_caller(int listen_fd, std::string* error, int64_t probe_report_ns) {
    if (!make_non_blocking(listen_fd)) {
        *error = std::string("cannot wait for a caller: ") + std::strerror(errno);
        return -1;
    }
    ProbeReport report;
    report.interval_ns = probe_report_ns;
    for (;;) {
        if (!wait_for_caller(listen_fd, report)) {
            tell_probes(report, false);
            *error = "stopped before a caller came";
            return -1;
        }
        std::string peer;
        bool retry = false;
        int fd = accept_one(listen_fd, &peer, &retry);
        if (fd < 0 && retry) continue;
        if (fd < 0) {
            *error = std::string("cannot accept a caller: ") + std::strerror(errno);
            tell_probes(report, false);
            return -1;
        }
        if (closed_at_once(fd)) {
            ::close(fd);
            note_probe(report, peer);
            continue;
        }
        tell_probes(report, false);
        std::fprintf(stderr, "pendrel: caller connected from %s\n", peer.c_str());
        return fd;
    }
}

// No descriptor until a caller is accepted; the line owns the one it gets.
ListenLine::ListenLine(int listen_fd) : FdLine(-1, -1, true), listen_fd_(listen_fd) {}

// Stops listening if it still does.
ListenLine::~ListenLine() { ListenLine::close(); }

// Waits for the caller: NoCaller when the wait was stopped by the host's
// hang-up, Failed when accepting failed.
machine::LineOpen ListenLine::open_now() {
    std::string error;
    const int fd = accept_caller(listen_fd_, &error);
    ::close(listen_fd_);
    listen_fd_ = -1;
    if (fd < 0) {
        std::fprintf(stderr, "pendrel: %s\n", error.c_str());
        return hangup_signalled() ? machine::LineOpen::NoCaller : machine::LineOpen::Failed;
    }
    in_fd_ = out_fd_ = fd;
    return machine::LineOpen::Ready;
}

// The caller's connection as any fd line's; the listening socket closed.
void ListenLine::close() {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    FdLine::close();
}

// Listens now and says where; the caller is accepted at first use.
std::unique_ptr<ListenLine> open_listen_line(const std::string& address, int port, std::string* error) {
    std::string where;
    int fd = listen_socket(address, port, &where, error);
    if (fd < 0) return nullptr;
    std::fprintf(stderr, "pendrel: waiting for a caller on %s\n", where.c_str());
    return std::make_unique<ListenLine>(fd);
}

}  // namespace host
