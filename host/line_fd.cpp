// The common host line: queued non-blocking output, read-ahead input and
// hang-up detection on file descriptors.
#include "host/line_fd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/caller_devices.h"
#include "host/host_state.h"

namespace host {

namespace {

// Errors of read() and write() that only mean "not now".
bool transient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// fcntl(fd, command, arg), again after EINTR.
int fcntl_retried(int fd, int command, int arg = 0) {
    int rc;
    do rc = fcntl(fd, command, arg);
    while (rc == -1 && errno == EINTR);
    return rc;
}

// Milliseconds on the monotonic clock.
int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Nothing is touched until first use (see carrier).
FdLine::FdLine(int in_fd, int out_fd, bool owns) : in_fd_(in_fd), out_fd_(out_fd), owns_(owns) {}

// Leaves the host as found.
FdLine::~FdLine() { FdLine::close(); }

// Both descriptors' flags are read before either is changed: they may share
// one open file description. Output to a socket goes by send(), which never
// raises SIGPIPE.
bool FdLine::take_descriptors() {
    in_flags_ = fcntl_retried(in_fd_, F_GETFL);
    if (in_flags_ == -1) return false;
    out_flags_ = fcntl_retried(out_fd_, F_GETFL);
    if (out_flags_ == -1) return false;
    if (fcntl_retried(in_fd_, F_SETFL, in_flags_ | O_NONBLOCK) == -1) return false;
    if (out_fd_ != in_fd_ && fcntl_retried(out_fd_, F_SETFL, out_flags_ | O_NONBLOCK) == -1) return false;
    struct stat st;
    if (fstat(out_fd_, &st) != 0) return false;
    out_is_socket_ = S_ISSOCK(st.st_mode);
    return true;
}

// Once: the console lets go of a terminal that carries the caller before
// anything is sent, then the line gets ready and its descriptors are taken.
machine::LineOpen FdLine::open() {
    if (opened_) return opened_as_;
    opened_ = true;
    if (in_fd_ >= 0) note_caller_descriptor(in_fd_);
    if (out_fd_ >= 0 && out_fd_ != in_fd_) note_caller_descriptor(out_fd_);
    opened_as_ = open_now();
    if (opened_as_ == machine::LineOpen::Ready && !take_descriptors()) {
        std::fprintf(stderr, "pendrel: the caller's line cannot be set up: %s\n", std::strerror(errno));
        opened_as_ = machine::LineOpen::Failed;
    }
    if (opened_as_ != machine::LineOpen::Ready) hang_up();
    return opened_as_;
}

// Carrier gone for good: queued output and read-ahead input are dropped.
void FdLine::hang_up() {
    dead_ = true;
    out_.clear();
    out_pos_ = 0;
    in_pos_ = in_len_ = 0;
}

// Read-ahead buffer first, then one non-blocking read.
size_t FdLine::receive(uint8_t* buf, size_t max) {
    if (!carrier() || max == 0) return 0;
    if (in_pos_ == in_len_) {
        ssize_t n = ::read(in_fd_, in_, sizeof in_);
        if (n == 0 || (n < 0 && !transient(errno))) {
            hang_up();
            return 0;
        }
        if (n < 0) return 0;
        in_pos_ = 0;
        in_len_ = static_cast<size_t>(n);
    }
    size_t take = std::min(max, in_len_ - in_pos_);
    std::memcpy(buf, in_ + in_pos_, take);
    in_pos_ += take;
    return take;
}

// Queued for the next flush; dropped on a dead line.
void FdLine::send(const uint8_t* data, size_t n) {
    if (!carrier()) return;
    enqueue(data, n);
}

// The byte joins the queue when there is room; a dead line drops it.
bool FdLine::send_if_clear(uint8_t byte) {
    if (!carrier()) return true;
    if (!queue_open()) return false;
    enqueue(&byte, 1);
    return true;
}

// Appends to the queue, which starts again from empty once all of it was
// written.
void FdLine::enqueue(const uint8_t* data, size_t n) {
    if (out_pos_ > 0 && out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
    }
    if (n == 1) out_.push_back(data[0]);  // the UART's one byte at a time
    else out_.insert(out_.end(), data, data + n);
}

// Room in the queue; a dead line is always clear. No system call: a door
// waiting for CTS asks this very often, and the machine flushes the queue
// before it sleeps.
bool FdLine::clear_to_send() {
    if (!carrier()) return true;
    return queue_open();
}

// Room below the limit, or (after the queue filled) down to the resume mark.
bool FdLine::queue_open() {
    const size_t waiting = queued();
    if (out_full_ && waiting > OUTPUT_QUEUE_RESUME) return false;
    out_full_ = waiting >= OUTPUT_QUEUE_LIMIT;
    return !out_full_ && peer_ready();
}

// Carrier, then the queue; DSR as the carrier, RI never.
machine::ModemLines FdLine::modem_lines() {
    machine::ModemLines m;
    m.dcd = FdLine::carrier();  // a line with carrier rules of its own has its own modem_lines
    m.cts = !m.dcd || queue_open();
    m.dsr = m.dcd;
    return m;
}

// Writes queued bytes until the peer would block.
bool FdLine::write_some() {
    while (queued() > 0) {
        if (!peer_ready()) return false;
        const uint8_t* p = out_.data() + out_pos_;
        size_t n = queued();
        ssize_t w =
            out_is_socket_ ? ::send(out_fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(out_fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (transient(errno)) return false;
            hang_up();
            return true;
        }
        out_pos_ += static_cast<size_t>(w);
    }
    out_.clear();
    out_pos_ = 0;
    return true;
}

// Writes what it can, then waits for the peer up to timeout_ms.
void FdLine::flush(int timeout_ms) {
    if (!carrier()) return;
    int64_t deadline = now_ms() + timeout_ms;
    while (!write_some() && carrier()) {
        int64_t left = deadline - now_ms();
        if (left <= 0) return;
        if (!peer_ready()) {
            // A serial device's CTS: no descriptor to wait on, look again soon.
            ::poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, 10)));
            continue;
        }
        pollfd p = {out_fd_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) == 0) return;
    }
}

// Dead at a hang-up seen on the descriptors or signalled from outside, or
// when opening the line (at first use, if nothing opened it before) failed.
bool FdLine::carrier() {
    if (dead_ || closed_) return false;
    if (!opened_ && open() != machine::LineOpen::Ready) return false;
    if (hangup_signalled()) {
        hang_up();
        return false;
    }
    return true;
}

// Input always; output while some is queued and the peer can take it.
void FdLine::wait_fds(std::vector<pollfd>& fds) {
    if (!carrier()) return;
    short out_events = (queued() > 0 && peer_ready()) ? POLLOUT : 0;
    if (out_fd_ == in_fd_) {
        fds.push_back({in_fd_, static_cast<short>(POLLIN | out_events), 0});
        return;
    }
    fds.push_back({in_fd_, POLLIN, 0});
    if (out_events) fds.push_back({out_fd_, out_events, 0});
}

// A last flush, flags back, descriptors closed when owned.
void FdLine::close() {
    if (closed_) return;
    if (!dead_ && queued() > 0) flush(1000);
    closed_ = true;
    if (out_flags_ != -1) fcntl(out_fd_, F_SETFL, out_flags_);
    if (in_flags_ != -1) fcntl(in_fd_, F_SETFL, in_flags_);
    in_flags_ = out_flags_ = -1;
    if (owns_) {
        if (in_fd_ >= 0) ::close(in_fd_);
        if (out_fd_ >= 0 && out_fd_ != in_fd_) ::close(out_fd_);
    }
}

}  // namespace host
