// A line endpoint that wraps another and changes the bytes on the way (the
// telnet and UTF-8 options). Everything it does not change goes straight to
// the inner endpoint.
//
// A filter drops some of what the caller sends (telnet commands, bytes that
// are no character), so one receive() may read much and hand over nothing.
// It reads at most RECEIVE_WORK_LIMIT bytes from the inner line per call:
// a caller who floods bytes the filter drops cannot keep the door inside
// one call, away from its own checks (the time limit, the sysop's keys, the
// carrier). What is left stays in the inner line, which says so through
// input_buffered() or its descriptor, so the machine comes back for it.
// What a receive read and handed over nothing for is reported through
// take_dropped(), so that the UART can pace a flood of it.
#pragma once
#include <memory>
#include <utility>

#include "platform/machine/line.h"

namespace host {

class FilterLine : public machine::LineEndpoint {
public:
    // Bytes one receive() reads from the inner line at most.
    static constexpr size_t RECEIVE_WORK_LIMIT = 4096;

    explicit FilterLine(std::unique_ptr<machine::LineEndpoint> inner) : inner_(std::move(inner)) {}

    machine::LineOpen open() override { return inner_->open(); }
    size_t receive(uint8_t* buf, size_t max) override { return inner_->receive(buf, max); }
    void send(const uint8_t* data, size_t n) override { inner_->send(data, n); }
    bool clear_to_send() override { return inner_->clear_to_send(); }
    void flush(int timeout_ms) override { inner_->flush(timeout_ms); }
    bool carrier() override { return inner_->carrier(); }
    bool data_set_ready() override { return inner_->data_set_ready(); }
    bool ring_indicator() override { return inner_->ring_indicator(); }
    void refresh() override { inner_->refresh(); }
    bool modem_polled() override { return inner_->modem_polled(); }
    bool input_buffered() override { return inner_->input_buffered(); }
    int64_t input_due_ns() override { return inner_->input_due_ns(); }
    void set_format(uint32_t baud, uint8_t lcr) override { inner_->set_format(baud, lcr); }
    void set_control(bool dtr, bool rts) override { inner_->set_control(dtr, rts); }
    void wait_fds(std::vector<pollfd>& fds) override { inner_->wait_fds(fds); }
    void close() override { inner_->close(); }

    // Bytes read for nothing here and in the inner line since the last call.
    size_t take_dropped() override { return std::exchange(dropped_, 0) + inner_->take_dropped(); }

    // The wrapped endpoint.
    machine::LineEndpoint* inner() const { return inner_.get(); }

protected:
    // What receive() returns when the read bytes gave the door nothing.
    size_t nothing_for_door(size_t read) {
        dropped_ += read;
        return 0;
    }

    std::unique_ptr<machine::LineEndpoint> inner_;

private:
    size_t dropped_ = 0;  // bytes read for nothing, not yet taken
};

}  // namespace host
