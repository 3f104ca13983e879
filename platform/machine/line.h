// The line side of a serial port: where the UART's bytes come from and go to.
// A small interface with a host binding per kind (host) and a
// loopback twin for tests. The UART model (uart.h) is its only user.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace machine {

// The modem lines the UART shows in MSR.
struct ModemLines {
    bool dcd = false;  // carrier
    bool cts = true;   // clear to send (always on a dead line)
    bool dsr = false;
    bool ri = false;
};

// What became of opening a line at the door's first use of its port.
enum class LineOpen {
    Ready,     // the line is there (its carrier may still be down)
    Failed,    // a step of opening it failed: the port cannot be opened
    NoCaller,  // the host's hang-up came while the line waited for its caller
};

class LineEndpoint {
public:
    virtual ~LineEndpoint() = default;

    // Takes the line's host side: called by the UART at the door's first
    // register access, before any other call, and answered the same way if
    // called again. A lazily opened line accepts its caller and sets up its
    // descriptors here; every step is checked.
    virtual LineOpen open() { return LineOpen::Ready; }

    // Moves up to max bytes that the caller sent and that are waiting into
    // buf, without blocking; returns how many.
    virtual size_t receive(uint8_t* buf, size_t max) = 0;

    // Queues bytes for the caller. Only called while clear_to_send() is true;
    // on a dead line the bytes are dropped.
    virtual void send(const uint8_t* data, size_t n) = 0;

    // True while more output may be queued; false while the caller is not
    // reading and the queue is full (the UART shows CTS low). A dead line is
    // always clear to send.
    virtual bool clear_to_send() = 0;

    // Queues one byte when the line is clear to send; returns whether it
    // was (a dead line is, and drops the byte). What the UART does with THR:
    // clear_to_send() and send() in one call, for lines that can answer
    // both with one look at their state.
    virtual bool send_if_clear(uint8_t byte) {
        if (!clear_to_send()) return false;
        send(&byte, 1);
        return true;
    }

    // Writes queued output to the host, waiting at most timeout_ms for a slow
    // peer (0: only what goes without waiting).
    virtual void flush(int timeout_ms) = 0;

    // False once the line has hung up (end of file, EIO, reset, SIGHUP).
    virtual bool carrier() = 0;

    // Takes a fresh look at the line's state (modem lines of a real serial
    // device); called once at each UART pump, before the status calls.
    virtual void refresh() {}

    // True when the line holds input that receive() hands over without
    // asking the host (bytes it has read ahead, or decoded and not yet
    // taken). A wait on its descriptors cannot see these bytes: an idle
    // machine does not sleep while they can move on into the UART.
    virtual bool input_buffered() { return false; }

    // Nanoseconds from now until the line has input to hand over with
    // nothing more arriving (a byte it holds back for a short while, to see
    // what follows it), which an idle machine wakes for; from then on
    // input_buffered() is true. -1 when it holds nothing back.
    virtual int64_t input_due_ns() { return -1; }

    // Bytes the line read from the host and handed over nothing for since
    // the last call (a filter's dropped bytes: telnet commands, bytes that
    // are no character). The UART takes only so many a tick (uart.h).
    virtual size_t take_dropped() { return 0; }

    // True when the line's modem lines can only be learnt by asking (a real
    // serial device's DCD): an idle machine then wakes every tick to look.
    // Other lines report a hang-up on their descriptors.
    virtual bool modem_polled() { return false; }

    // All four modem lines at once, as every MSR read asks: from carrier(),
    // clear_to_send(), data_set_ready() and ring_indicator(). A line may
    // answer in one look what these four calls would.
    virtual ModemLines modem_lines() {
        ModemLines m;
        m.dcd = carrier();
        m.cts = !m.dcd || clear_to_send();
        m.dsr = data_set_ready();
        m.ri = m.dcd && ring_indicator();
        return m;
    }

    // Modem lines other than DCD and CTS.
    virtual bool data_set_ready() { return carrier(); }
    virtual bool ring_indicator() { return false; }

    // Programs the line's rate and format as the UART's divisor latch and
    // LCR say (a real serial device); others ignore it.
    virtual void set_format(uint32_t baud, uint8_t lcr) {
        (void)baud;
        (void)lcr;
    }

    // Follows the UART's MCR: DTR and RTS (a real serial device).
    virtual void set_control(bool dtr, bool rts) {
        (void)dtr;
        (void)rts;
    }

    // Adds the host descriptors an idle machine should wait on: input, and
    // output while some is queued.
    virtual void wait_fds(std::vector<pollfd>& fds) { (void)fds; }

    // Flushes what it can and puts the host back as it was (terminal modes).
    virtual void close() {}
};

// A line for tests: the test plays the caller through the public members.
class LoopbackLine : public LineEndpoint {
public:
    std::deque<uint8_t> to_door;  // bytes the caller has sent, not yet received
    std::string from_door;        // every byte the door sent, in order
    bool dcd = true;              // carrier
    bool cts = true;              // caller ready to receive
    bool dsr = true;
    bool ri = false;
    uint32_t baud = 0;  // last format programmed
    uint8_t lcr = 0;
    bool dtr = false, rts = false;
    LineOpen opens_as = LineOpen::Ready;  // what open() answers

    LineOpen open() override { return opens_as; }
    // What the caller has sent is there without waiting, as bytes a real
    // line has read ahead are.
    bool input_buffered() override { return !to_door.empty(); }
    size_t receive(uint8_t* buf, size_t max) override {
        size_t n = 0;
        while (n < max && !to_door.empty()) {
            buf[n++] = to_door.front();
            to_door.pop_front();
        }
        return n;
    }
    void send(const uint8_t* data, size_t n) override {
        if (dcd) from_door.append(reinterpret_cast<const char*>(data), n);
    }
    bool clear_to_send() override { return cts || !dcd; }
    void flush(int) override {}
    bool carrier() override { return dcd; }
    bool data_set_ready() override { return dsr; }
    bool ring_indicator() override { return ri; }
    void set_format(uint32_t b, uint8_t l) override {
        baud = b;
        lcr = l;
    }
    void set_control(bool d, bool r) override {
        dtr = d;
        rts = r;
    }
};

}  // namespace machine
