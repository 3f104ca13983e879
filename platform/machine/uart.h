// A 16550 UART as a register model: the eight registers at its base address,
// a 16-byte receive FIFO with its trigger levels, and one interrupt line
// computed in one place and gated by MCR OUT2. Its line side is a
// LineEndpoint (line.h). The machine creates one Uart per configured COM
// slot, routes port reads and writes at base+0..7 to read()/write(), calls
// pump() at safe points, and raises the slot's IRQ at the 8259 while
// interrupt_pending() is true.
//
// Index
//   Uart(line)              a UART wired to a line endpoint; the line is
//                           opened at the door's first register access,
//                           and a line that cannot be opened leaves an
//                           empty port (every register reads FFh)
//   read(offset)            RBR/DLL, IER/DLM, IIR, LCR, MCR, LSR, MSR, SCR
//   write(offset, value)    THR/DLL, IER/DLM, FCR, LCR, MCR, SCR
//   interrupt_pending()     the IRQ line
//   last_read_fruitless()   the last read was a poll that found nothing
//   pump()                  line -> receive FIFO, modem lines -> MSR
//   input_waiting()         the line holds input a pump would move now
//   open_receive_window()   the door has waited
//   tick()                  a new BIOS tick: the window opens, the budget of
//                           dropped bytes starts again
//   wait_fds / flush / close   passed on to the line
//
// Reception is paced by the door. A pump moves what fits into the FIFO, and
// the door's receive interrupt moves the FIFO into the door's own ring, which
// the door reads when it gets round to it; the UART cannot see that ring. So
// between two waits of the door (the machine's idle waits) the UART takes at
// most RECEIVE_WINDOW bytes from its line: a door that waits has read what it
// was given, and what a busy door has not been given yet stays in the line
// (and the host's buffers) instead of overrunning its ring. A paste reaches
// a reading door as fast as it takes it, one FIFO load per wait, and none of
// it is lost; the ring's own overflow rule is left for a door that stops
// reading altogether. The window opens on every new tick too, so a door
// that never waits still gets RECEIVE_WINDOW bytes a tick.
//
// Bytes a line reads and hands over nothing for (a filter's dropped bytes,
// LineEndpoint::take_dropped) are taken at most DROPPED_PER_TICK a tick. A
// caller who floods them is not read again until the next tick: the line's
// input is left out of the idle wait, which then lasts to the next tick at
// most (as for a line whose modem lines must be polled), so the door sleeps
// through the rest of the tick instead of spending a whole core on bytes
// it never sees, and its checks (time limit, keys, carrier) go on.
//
// Transmission has no shift register: a byte written to THR goes to the line
// at once when the line is clear to send, so THRE and TEMT read set again
// straight away. When the line is not clear to send, MSR shows CTS low; a
// byte written anyway waits in THR (THRE clear) until the line takes it.
// A dead line (no carrier) shows DCD low and CTS high and drops what is sent.
// Loopback mode (MCR bit 4) is kept as a bit but not modelled. The host line
// has no parity, framing or overrun errors, so the line status interrupt
// never fires.
#pragma once
#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine/line.h"

namespace machine {

// Bytes a UART takes from its line between two waits of the door at most
// (see the index above); small beside the receive ring a door keeps (the
// menu's holds 1200 bytes).
constexpr size_t RECEIVE_WINDOW = 256;

// Bytes read for nothing that a UART takes from its line in a tick at most
// (see the index above): over 1 MB a second, far more than the telnet
// commands or undecodable characters of any real caller.
constexpr size_t DROPPED_PER_TICK = 64 * 1024;

class Uart {
public:
    // A UART whose line side is line (never nullptr).
    explicit Uart(std::unique_ptr<LineEndpoint> line);

    // Reads register base+offset (offset 0-7; DLAB selects DLL/DLM at 0 and 1).
    uint8_t read(uint16_t offset);

    // Writes register base+offset (offset 0-7; DLAB selects DLL/DLM at 0 and 1).
    void write(uint16_t offset, uint8_t value);

    // The IRQ line: an enabled condition is pending and MCR OUT2 is set.
    bool interrupt_pending() const;

    // True when the last read was a poll that found nothing: MSR with CTS
    // low, LSR with THRE clear, or LSR read again with DR still clear.
    bool last_read_fruitless() const { return fruitless_; }

    // True once the door has used this port and its line opened.
    bool in_use() const { return touched_ && opened_as_ != LineOpen::Failed; }
    // True when the line's wait for its caller was ended by the host's
    // hang-up: no caller came (the line reads as one without carrier).
    bool no_caller() const { return touched_ && opened_as_ == LineOpen::NoCaller; }
    // True while the door uses the line and the line cannot take more
    // output (CTS low): the caller is behind.
    bool output_blocked();
    // True while the door uses the line and it must be looked at every
    // tick: its modem lines must be polled, or its input waits for the next
    // tick (DROPPED_PER_TICK).
    bool modem_polled() { return in_use() && (line_->modem_polled() || receive_paused_); }

    // Pulls what the line has waiting into the receive FIFO (as much as
    // fits, without blocking), hands a waiting THR byte to the line, and
    // refreshes MSR from the line's modem lines, setting the delta bits.
    // Does nothing until the door has first read or written a register, so
    // a line the door never opens is never touched (a local session must
    // not take standard input).
    // With read_line false the line is asked for input only when it holds
    // some already read (a wait on its descriptor has just found none).
    void pump(bool read_line = true);

    // True when the door uses the line, the line holds input it hands over
    // without asking the host, and the FIFO and the receive window have
    // room for it: a pump would move some now, so the machine must not sleep.
    bool input_waiting();

    // Nanoseconds until the line has input held back for the door (see
    // LineEndpoint::input_due_ns), -1 for none or a UART not in use.
    int64_t input_due_ns() { return in_use() ? line_->input_due_ns() : -1; }

    // The receive window opens again: the door has waited for something,
    // so it has taken what it was given (or a tick has passed).
    void open_receive_window() { window_used_ = 0; }

    // A new BIOS tick: the receive window opens, and the line is read again
    // after a tick's worth of dropped bytes.
    void tick() {
        window_used_ = 0;
        dropped_in_tick_ = 0;
        receive_paused_ = false;
    }

    // Adds the line's host descriptors for an idle wait (once touched);
    // while its input waits for the next tick, not for input.
    void wait_fds(std::vector<pollfd>& fds);

    // Writes queued output, waiting at most timeout_ms for a slow peer
    // (once touched).
    void flush(int timeout_ms);

    // Flushes and closes the line, putting the host back as it was.
    void close();

    // The line side (tests and host bindings look at it).
    LineEndpoint* line() const { return line_.get(); }

private:
    // Interrupt id of the highest-priority enabled pending condition, or
    // IIR_NO_INT.
    uint8_t pending_interrupt() const;
    // True while the receive FIFO holds at least the trigger level.
    bool receive_at_trigger() const;
    // True while data sits below the trigger level and the line is quiet.
    bool receive_timeout() const;
    // How many bytes the receive FIFO holds at most (1 with FIFOs off).
    size_t fifo_depth() const;
    // The trigger level in bytes (1 with FIFOs off).
    size_t trigger_level() const;
    // Bytes a pump may take from the line now: FIFO room within the window.
    size_t receive_room() const;
    // The LSR value as it stands.
    uint8_t line_status() const;
    // Reads MSR's upper nibble from the line and sets the delta bits.
    void refresh_modem_status();
    // Hands a byte waiting in THR to the line when it can take it.
    void try_transmit();
    // Writes THR.
    void write_thr(uint8_t value);
    // Writes FCR.
    void write_fcr(uint8_t value);
    // Writes LCR and programs the line when the format changed.
    void write_lcr(uint8_t value);
    // Writes MCR and follows DTR and RTS on the line.
    void write_mcr(uint8_t value);
    // Marks the UART in use at the door's first register access.
    void first_touch();
    // Reads RBR, taking a byte from the FIFO.
    uint8_t read_rbr();
    // Reads IIR, clearing a reported THRE interrupt.
    uint8_t read_iir();

    std::unique_ptr<LineEndpoint> line_;
    uint8_t rx_[16] = {};      // receive FIFO ring
    size_t rx_head_ = 0;       // index of the oldest byte
    size_t rx_count_ = 0;      // bytes held
    uint8_t last_rx_ = 0;      // RBR value when the FIFO is empty
    bool line_quiet_ = false;  // the last pump found the line with nothing more (or the window shut)
    size_t window_used_ = 0;   // bytes taken from the line since the door last waited
    uint8_t thr_ = 0;          // byte waiting in THR
    bool thr_full_ = false;
    bool thri_pending_ = false;  // THRE interrupt condition
    uint8_t ier_ = 0;
    uint8_t lcr_ = 0;
    uint8_t mcr_ = 0;
    uint8_t msr_ = 0;
    uint8_t scr_ = 0;
    uint8_t dll_ = 0;
    uint8_t dlm_ = 0;
    bool fifo_on_ = false;
    uint8_t trigger_bits_ = 0;   // FCR bits 6-7
    bool format_known_ = false;  // the line has been programmed at least once
    uint32_t line_baud_ = 0;
    uint8_t line_lcr_ = 0;
    bool control_known_ = false;            // DTR/RTS given to the line at least once
    bool modem_known_ = false;              // MSR read from the line at least once
    bool touched_ = false;                  // the door has read or written a register
    LineOpen opened_as_ = LineOpen::Ready;  // what opening the line gave (once touched)
    bool fruitless_ = false;
    bool last_was_empty_lsr_ = false;  // previous read: LSR with DR clear

    size_t dropped_in_tick_ = 0;   // bytes the line read for nothing this tick
    bool receive_paused_ = false;  // DROPPED_PER_TICK reached: the line is not read until the next tick
};

}  // namespace machine
