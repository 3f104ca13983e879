// The 16550 UART register model.
#include "platform/machine/uart.h"

#include <algorithm>

#include "platform/ports.h"

namespace machine {

using namespace uart;

namespace {
constexpr uint8_t IER_MASK = IER_RDI | IER_THRI | IER_RLSI | IER_MSI;
constexpr uint8_t MCR_MASK = MCR_DTR | MCR_RTS | MCR_OUT1 | MCR_OUT2 | MCR_LOOP;
constexpr uint8_t MSR_DELTAS = MSR_DCTS | MSR_DDSR | MSR_TERI | MSR_DDCD;
constexpr uint16_t OFFSET_MASK = 0x07;
// What every register of a port with no device behind it reads.
constexpr uint8_t NO_DEVICE = 0xFF;
}  // namespace

// A UART at power-on: FIFOs off, all interrupts off, line untouched.
Uart::Uart(std::unique_ptr<LineEndpoint> line) : line_(std::move(line)) {}

// FIFO depth: 16 with FIFOs on, a single holding register without.
size_t Uart::fifo_depth() const { return fifo_on_ ? FIFO_SIZE : 1; }

// Trigger level of FCR bits 6-7: 1, 4, 8 or 14 bytes.
size_t Uart::trigger_level() const {
    if (!fifo_on_) return 1;
    switch (trigger_bits_) {
    case FCR_TRIGGER_4: return 4;
    case FCR_TRIGGER_8: return 8;
    case FCR_TRIGGER_14: return 14;
    default: return 1;
    }
}

// Received data interrupt condition.
bool Uart::receive_at_trigger() const { return rx_count_ >= trigger_level(); }

// Character timeout: data below the trigger level and nothing more coming now.
bool Uart::receive_timeout() const {
    return fifo_on_ && rx_count_ > 0 && !receive_at_trigger() && line_quiet_;
}

// The one place that decides which interrupt is pending, by 16550 priority.
uint8_t Uart::pending_interrupt() const {
    if ((ier_ & IER_RDI) && rx_count_ > 0) {
        if (receive_at_trigger()) return IIR_RDI;
        if (receive_timeout()) return IIR_TIMEOUT;
    }
    if ((ier_ & IER_THRI) && thri_pending_) return IIR_THRI;
    if ((ier_ & IER_MSI) && (msr_ & MSR_DELTAS)) return IIR_MSI;
    return IIR_NO_INT;
}

// The IRQ line, gated by OUT2 as on a PC serial card.
bool Uart::interrupt_pending() const { return (mcr_ & MCR_OUT2) && pending_interrupt() != IIR_NO_INT; }

// LSR: data ready, THR empty and transmitter empty.
uint8_t Uart::line_status() const {
    uint8_t lsr = 0;
    if (rx_count_ > 0) lsr |= LSR_DR;
    if (!thr_full_) lsr |= LSR_THRE | LSR_TEMT;
    return lsr;
}

// Takes the modem lines from the line; a dead line shows DCD low, CTS high.
void Uart::refresh_modem_status() {
    const ModemLines lines = line_->modem_lines();
    const bool dcd = lines.dcd, cts = lines.cts, dsr = lines.dsr, ri = lines.ri;
    uint8_t now = (dcd ? MSR_DCD : 0) | (cts ? MSR_CTS : 0) | (dsr ? MSR_DSR : 0) | (ri ? MSR_RI : 0);
    uint8_t before = msr_ & ~MSR_DELTAS;
    if (modem_known_ && now == before) return;  // unchanged: the deltas stand
    uint8_t deltas = msr_ & MSR_DELTAS;
    if (modem_known_) {
        uint8_t changed = now ^ before;
        if (changed & MSR_CTS) deltas |= MSR_DCTS;
        if (changed & MSR_DSR) deltas |= MSR_DDSR;
        if (changed & MSR_DCD) deltas |= MSR_DDCD;
        if ((before & MSR_RI) && !(now & MSR_RI)) deltas |= MSR_TERI;
    }
    modem_known_ = true;
    msr_ = now | deltas;
}

// Gives the byte in THR to the line once it is clear to send (a dead line
// always is, and drops it).
void Uart::try_transmit() {
    if (!thr_full_) return;
    if (!line_->send_if_clear(thr_)) return;
    thr_full_ = false;
    thri_pending_ = true;
}

// THR: straight to the line when it can take the byte, else held.
void Uart::write_thr(uint8_t value) {
    thr_ = value;
    thr_full_ = true;
    thri_pending_ = false;
    try_transmit();
}

// FCR: FIFO enable, clears, trigger level. Switching FIFOs on or off clears them.
void Uart::write_fcr(uint8_t value) {
    bool on = value & FCR_ENABLE_FIFO;
    bool clear_rx = (value & FCR_CLEAR_RCVR) || on != fifo_on_;
    bool clear_tx = (value & FCR_CLEAR_XMIT) || on != fifo_on_;
    fifo_on_ = on;
    trigger_bits_ = value & FCR_TRIGGER_MASK;
    if (clear_rx) {
        rx_head_ = 0;
        rx_count_ = 0;
    }
    if (clear_tx && thr_full_) {
        thr_full_ = false;
        thri_pending_ = true;
    }
}

// LCR: when the divisor latch is closed and rate or format differ from what
// the line has, program the line.
void Uart::write_lcr(uint8_t value) {
    lcr_ = value;
    if (value & LCR_DLAB) return;
    uint16_t divisor = static_cast<uint16_t>(dlm_ << 8 | dll_);
    uint32_t baud = divisor ? UART_CLOCK_RATE / divisor : 0;
    if (format_known_ && baud == line_baud_ && value == line_lcr_) return;
    format_known_ = true;
    line_baud_ = baud;
    line_lcr_ = value;
    line_->set_format(baud, value);
}

// MCR: DTR and RTS follow onto the line when they change.
void Uart::write_mcr(uint8_t value) {
    uint8_t before = mcr_;
    mcr_ = value & MCR_MASK;
    uint8_t lines = MCR_DTR | MCR_RTS;
    if (control_known_ && ((before ^ mcr_) & lines) == 0) return;
    control_known_ = true;
    line_->set_control(mcr_ & MCR_DTR, mcr_ & MCR_RTS);
}

// IIR: the pending id (FIFO bits while FIFOs are on); reading a THRE
// interrupt clears it.
uint8_t Uart::read_iir() {
    uint8_t id = pending_interrupt();
    if (id == IIR_THRI) thri_pending_ = false;
    return id | (fifo_on_ ? IIR_FIFO_ON : 0);
}

// RBR: the oldest byte of the FIFO; an empty FIFO repeats the last byte.
uint8_t Uart::read_rbr() {
    if (rx_count_ > 0) {
        last_rx_ = rx_[rx_head_];
        rx_head_ = (rx_head_ + 1) % FIFO_SIZE;
        --rx_count_;
    }
    return last_rx_;
}

// The door's first register access opens the line (a lazily opened line
// takes its host side now) and seeds MSR without deltas. A line that
// cannot be opened leaves the port empty: nothing answers there.
void Uart::first_touch() {
    if (touched_) return;
    touched_ = true;
    opened_as_ = line_->open();
    if (opened_as_ == LineOpen::Failed) return;
    line_->refresh();
    refresh_modem_status();
}

// Register read at base + offset.
uint8_t Uart::read(uint16_t offset) {
    bool dlab = lcr_ & LCR_DLAB;
    bool empty_lsr = false;
    uint8_t value = NO_DEVICE;
    first_touch();
    fruitless_ = false;
    if (opened_as_ == LineOpen::Failed) return NO_DEVICE;
    switch (offset & OFFSET_MASK) {
    case RBR: value = dlab ? dll_ : read_rbr(); break;
    case IER: value = dlab ? dlm_ : ier_; break;
    case IIR: value = read_iir(); break;
    case LCR: value = lcr_; break;
    case MCR: value = mcr_; break;
    case LSR:
        try_transmit();
        value = line_status();
        empty_lsr = !(value & LSR_DR);
        fruitless_ = !(value & LSR_THRE) || (empty_lsr && last_was_empty_lsr_);
        break;
    case MSR:
        refresh_modem_status();
        value = msr_;
        msr_ &= ~MSR_DELTAS;
        fruitless_ = !(value & MSR_CTS);
        break;
    case SCR: value = scr_; break;
    }
    last_was_empty_lsr_ = empty_lsr;
    return value;
}

// Register write at base + offset.
void Uart::write(uint16_t offset, uint8_t value) {
    bool dlab = lcr_ & LCR_DLAB;
    first_touch();
    last_was_empty_lsr_ = false;
    if (opened_as_ == LineOpen::Failed) return;
    switch (offset & OFFSET_MASK) {
    case THR:
        if (dlab) dll_ = value;
        else write_thr(value);
        break;
    case IER:
        if (dlab) {
            dlm_ = value;
        } else {
            // Enabling the THRE interrupt with THR empty raises it at once.
            if ((value & IER_THRI) && !(ier_ & IER_THRI) && !thr_full_) thri_pending_ = true;
            ier_ = value & IER_MASK;
        }
        break;
    case FCR: write_fcr(value); break;
    case LCR: write_lcr(value); break;
    case MCR: write_mcr(value); break;
    case LSR: break;  // read only
    case MSR: break;  // read only
    case SCR: scr_ = value; break;
    }
}

// Room for received bytes now: free FIFO places, within the receive window;
// none while the line waits for the next tick.
size_t Uart::receive_room() const {
    if (receive_paused_) return 0;
    return std::min(fifo_depth() - rx_count_, RECEIVE_WINDOW - window_used_);
}

// Safe-point work: transmit, receive what fits, modem lines. Nothing until
// the door has first touched a register, so an unused line stays unopened.
// A shut window counts as a quiet line: the bytes already in the FIFO raise
// the character timeout as at the end of a burst. What the line read for
// nothing counts towards the tick's DROPPED_PER_TICK.
void Uart::pump(bool read_line) {
    if (!in_use()) return;
    line_->refresh();
    try_transmit();
    size_t room = receive_room();
    uint8_t buf[FIFO_SIZE];
    size_t got = room && (read_line || line_->input_buffered()) ? line_->receive(buf, room) : 0;
    for (size_t i = 0; i < got; ++i) rx_[(rx_head_ + rx_count_ + i) % FIFO_SIZE] = buf[i];
    rx_count_ += got;
    window_used_ += got;
    dropped_in_tick_ += line_->take_dropped();
    receive_paused_ = dropped_in_tick_ >= DROPPED_PER_TICK;
    line_quiet_ = got < room || window_used_ >= RECEIVE_WINDOW;
    refresh_modem_status();
}

// In use, room to receive, and input in the line that needs no host wait.
bool Uart::input_waiting() { return in_use() && receive_room() > 0 && line_->input_buffered(); }

// In use, carrier up, and not clear to send.
bool Uart::output_blocked() { return in_use() && line_->carrier() && !line_->clear_to_send(); }

// The line's descriptors for an idle wait (none for a UART not in use),
// without input while the line waits for the next tick: a flood would end
// the wait at once. A hang-up still ends it.
void Uart::wait_fds(std::vector<pollfd>& fds) {
    if (!in_use()) return;
    const size_t first = fds.size();
    line_->wait_fds(fds);
    if (!receive_paused_) return;
    for (size_t i = first; i < fds.size(); ++i) fds[i].events = static_cast<short>(fds[i].events & ~POLLIN);
}

// Output flush, with a waiting THR byte handed over first.
void Uart::flush(int timeout_ms) {
    if (!in_use()) return;
    try_transmit();
    line_->flush(timeout_ms);
}

// End of the run: the line flushes and restores the host (also what a
// line that failed to open had changed).
void Uart::close() {
    if (in_use()) try_transmit();
    line_->close();
}

}  // namespace machine
