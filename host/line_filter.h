// A line endpoint that wraps another and changes the bytes on the way (the
// telnet and UTF-8 options). Everything it does not change goes straight to
// the inner endpoint.
#pragma once
#include <memory>

#include "platform/machine/line.h"

namespace host {

class FilterLine : public machine::LineEndpoint {
public:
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

    // The wrapped endpoint.
    machine::LineEndpoint* inner() const { return inner_.get(); }

protected:
    std::unique_ptr<machine::LineEndpoint> inner_;
};

}  // namespace host
