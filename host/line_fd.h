// A caller's line on host file descriptors: the common part of every host
// line endpoint (stdio, fd:N, tty:PATH, listen:PORT).
//
// Output is queued (at most OUTPUT_QUEUE_LIMIT bytes; once it is full the
// line is not clear to send, so the UART shows CTS low and the door waits,
// until the caller has taken it down to OUTPUT_QUEUE_RESUME: a caller who
// reads slowly costs a wait per half queue, not one per byte) and written
// without blocking at flush. Input is read without blocking.
// Any hang-up ends the carrier for good: end of file, EIO, a reset or closed
// socket, or SIGHUP/SIGTERM (host::hangup_signalled). After that, input is
// gone, output is dropped and the line is always clear to send, so a dead
// line never blocks a send.
//
// The descriptors are switched to non-blocking at first use (open()); a
// descriptor that cannot be switched is a line that cannot be opened, since
// a blocking read would hold the door. close() puts their file status flags
// back (they may be shared with the program that started the door).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine/line.h"

namespace host {

class FdLine : public machine::LineEndpoint {
public:
    static constexpr size_t OUTPUT_QUEUE_LIMIT = 64 * 1024;
    static constexpr size_t OUTPUT_QUEUE_RESUME = OUTPUT_QUEUE_LIMIT / 2;

    // A line reading in_fd and writing out_fd (often the same descriptor).
    // With owns set, close() also closes the descriptors.
    FdLine(int in_fd, int out_fd, bool owns);
    ~FdLine() override;

    // Notes the descriptors as the caller's, gets the line ready (open_now)
    // and makes the descriptors non-blocking; a step that fails is told on
    // standard error and leaves the line dead. Done once, at first use.
    machine::LineOpen open() override;
    size_t receive(uint8_t* buf, size_t max) override;
    // Read ahead and not yet taken, while the line is open.
    bool input_buffered() override { return !dead_ && !closed_ && in_pos_ < in_len_; }
    void send(const uint8_t* data, size_t n) override;
    bool clear_to_send() override;
    // One carrier look for both questions.
    bool send_if_clear(uint8_t byte) override;
    // One carrier look for all four lines: DSR follows the carrier, no ring.
    machine::ModemLines modem_lines() override;
    void flush(int timeout_ms) override;
    bool carrier() override;
    void wait_fds(std::vector<pollfd>& fds) override;
    void close() override;

    // Bytes queued for the caller and not yet written.
    size_t queued() const { return out_.size() - out_pos_; }

protected:
    // Called once, at first use, before the descriptors are taken: a lazily
    // opened line gets ready here. Anything but Ready leaves the line dead;
    // a line that fails says why on standard error.
    virtual machine::LineOpen open_now() { return machine::LineOpen::Ready; }
    // Makes the descriptors non-blocking, remembering their flags; false
    // when a step fails.
    bool take_descriptors();
    // Marks the line hung up and drops queued output.
    void hang_up();
    // Whether the peer may take more now (a serial device's CTS); the fd
    // line always may.
    virtual bool peer_ready() { return true; }
    // clear_to_send() of a line whose carrier is known to be up.
    bool queue_open();
    // Appends bytes to the output queue.
    void enqueue(const uint8_t* data, size_t n);
    // Writes what goes without waiting; returns false when the peer is full.
    bool write_some();

    int in_fd_;
    int out_fd_;
    bool owns_;
    bool opened_ = false;                                     // first use has happened
    machine::LineOpen opened_as_ = machine::LineOpen::Ready;  // what open() gave
    bool dead_ = false;
    bool closed_ = false;

private:
    std::vector<uint8_t> out_;  // queued output; out_pos_ bytes of it already written
    size_t out_pos_ = 0;
    uint8_t in_[4096];  // input read ahead from in_fd_
    size_t in_pos_ = 0;
    size_t in_len_ = 0;
    int in_flags_ = -1;  // file status flags found at take_descriptors()
    int out_flags_ = -1;
    bool out_is_socket_ = false;
    bool out_full_ = false;  // the queue filled up and has not drained to OUTPUT_QUEUE_RESUME
};

}  // namespace host
