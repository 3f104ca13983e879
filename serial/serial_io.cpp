// The serial line's data path: the receive interrupt filling the ring, the
// main line reading it, polled sends with CTS flow control, and the carrier
// watch that ends the door when the caller has hung up. A send held up by
// CTS keeps the session supervised while it waits (wait_until_ready).
#include "platform/ascii.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "serial/serial_port.h"
#include "session/session_hooks.h"
#include "session/utility.h"

namespace {

// Bytes of serial_send_cancel: five CAN, then five BS.
constexpr uint8_t CANCEL_BYTE = ascii::CAN;
constexpr uint8_t CANCEL_ERASE = ascii::BS;
constexpr int CANCEL_COUNT = 5;

// Tries per second of serial_get_char_timed, one tick apart.
constexpr uint16_t TRIES_PER_SECOND = 18;

// Ticks serial_set_dtr waits after changing DTR (about half a second).
constexpr uint16_t DTR_SETTLE_TICKS = 9;

// Steps a ring position on by one byte, wrapping from end back to start.
uint8_t* ring_next(uint8_t* position) {
    ++position;
    if (position == serial_port.rx.end) position = serial_port.rx.start;
    return position;
}

// True when bit is set in the UART register at port (CTS in MSR, THRE in LSR).
bool line_ready(uint16_t port, uint8_t bit) { return (inportb(port) & bit) != 0; }

// Counts a held-up send for as long as it runs, also when the supervision
// inside it ends the door.
struct HeldSend {
    HeldSend() { ++serial_port.held_waits; }
    ~HeldSend() { --serial_port.held_waits; }
    HeldSend(const HeldSend&) = delete;
    HeldSend& operator=(const HeldSend&) = delete;
};

// Waits at most HELD_SEND_SECONDS for bit, watching the carrier; false when
// it gave up, and the line is then stalled.
bool wait_bounded(uint16_t port, uint8_t bit) {
    const int32_t give_up = rt_time() + HELD_SEND_SECONDS;
    while (!line_ready(port, bit)) {
        serial_check_carrier();
        if (rt_time() >= give_up) {
            serial_port.output_stalled = 1;
            return false;
        }
        release_time_slice(give_up, SLICE_FOR_SESSION);
    }
    return true;
}

// Waits until bit is set in the register at port; false when a bounded wait
// gave up. A send held up by a caller who does not read watches the carrier
// and lets the supervision run (the time limit, the sysop's keys) for as
// long as it waits. What the supervision sends from inside that wait, and
// whatever is sent once the door is ending, is bounded instead: a message to
// a caller who does not read must not hold the door. Once one bounded send
// has given up, the next ones give up without a look until a send that is
// not bounded finds the line ready: a stalled caller costs the door one
// such wait, not one per byte, and dropping a byte is no poll to sleep on.
bool wait_until_ready(uint16_t port, uint8_t bit) {
    const bool bounded = serial_port.held_waits != 0 || serial_port.sends_bounded != 0;
    if (bounded && serial_port.output_stalled != 0) return false;
    if (!line_ready(port, bit)) {
        if (bounded) {
            if (!wait_bounded(port, bit)) return false;
        } else {
            HeldSend held;
            do {
                serial_check_carrier();
                hook_output_held();
            } while (!line_ready(port, bit));
        }
        serial_check_carrier();  // a line that hangs up is ready: it drops what comes
    }
    serial_port.output_stalled = 0;
    return true;
}

// Waits until the modem raises CTS, then until THR is empty, and writes the
// byte; a bounded wait that gives up drops it.
void send_when_clear(uint8_t c) {
    if (!wait_until_ready(serial_port.msr_port, uart::MSR_CTS)) return;
    if (!wait_until_ready(serial_port.lsr_port, uart::LSR_THRE)) return;
    outportb(serial_port.thr_port, c);
}

// Sets or clears bits of MCR as flag says.
void change_modem_control(uint8_t bits, int16_t flag) {
    uint8_t mcr = inportb(serial_port.mcr_port);
    if (flag != 0) {
        mcr |= bits;
    } else {
        mcr &= static_cast<uint8_t>(~bits);
    }
    outportb(serial_port.mcr_port, mcr);
}

}  // namespace

// The receive interrupt: takes every byte the UART holds into the ring,
// dropping the oldest unread byte when the ring is full. Saving the
// registers, loading the data segment and clearing the direction flag have
// no equivalent here: regs is the interrupted code's frame and is left alone.
void serial_rx_interrupt(Regs& regs) {
    (void)regs;
    disable();
    while ((inportb(serial_port.lsr_port) & uart::LSR_DR) != 0) {
        uint8_t* head = serial_port.rx.head;
        *head = inportb(serial_port.base_port);
        head = ring_next(head);
        serial_port.rx.head = head;
        if (head == serial_port.rx.tail) {
            serial_port.rx.tail = ring_next(serial_port.rx.tail);
        }
    }
    enable();
    outportb(pic::PIC1_COMMAND, pic::EOI);
}

// Sends one byte: carrier check, wait for CTS and an empty THR, write.
// Nothing happens while the port is not open.
void serial_send_char(uint8_t c) {
    if (serial_port.is_open == 0) return;
    serial_check_carrier();
    send_when_clear(c);
}

// Sends a NUL-terminated string, with one carrier check for all of it.
void serial_send_string(const char* text) {
    if (serial_port.is_open == 0) return;
    serial_check_carrier();
    for (const char* p = text; *p != '\0'; ++p) {
        send_when_clear(static_cast<uint8_t>(*p));
    }
}

// Takes the next received byte (0 to 255), or -1 when the port is not open
// or nothing is waiting.
int16_t serial_get_char() {
    if (serial_port.is_open == 0) return -1;
    serial_check_carrier();
    uint8_t* tail = serial_port.rx.tail;
    if (serial_port.rx.head == tail) return -1;
    uint8_t c = *tail;
    serial_port.rx.tail = ring_next(tail);
    return c;
}

// Returns 1 when the ring holds no unread byte, else 0. Every wait for the
// caller polls here, so while the port is open an empty ring also has the
// carrier checked: a caller who hangs up at a prompt ends the door at once,
// not only at the next send. Waiting bytes are answered from the ring alone.
int16_t serial_rx_empty() {
    if (serial_port.rx.head != serial_port.rx.tail) return 0;
    if (serial_port.is_open != 0) serial_check_carrier();
    return 1;
}

// Returns while DCD is present; otherwise ends the door through carrier_lost.
void serial_check_carrier() {
    if ((inportb(serial_port.msr_port) & uart::MSR_DCD) == 0) hook_carrier_lost();
}

// From now on every held-up send is bounded (the door is ending).
void serial_bound_sends() { serial_port.sends_bounded = 1; }

// Returns 1 when DCD is present, else 0; never ends the door.
int16_t serial_carrier() { return (inportb(serial_port.msr_port) & uart::MSR_DCD) != 0 ? 1 : 0; }

// Throws away every unread byte of the ring.
void serial_flush() {
    serial_port.rx.head = serial_port.rx.start;
    serial_port.rx.tail = serial_port.rx.start;
}

// Sends five CAN bytes and five backspaces, the usual way to stop a transfer.
void serial_send_cancel() {
    for (int i = 0; i < CANCEL_COUNT; ++i) serial_send_char(CANCEL_BYTE);
    for (int i = 0; i < CANCEL_COUNT; ++i) serial_send_char(CANCEL_ERASE);
}

// Waits up to seconds (1 to 3640) for a byte, trying 18 times a second;
// returns the byte, or -1 when none came.
int16_t serial_get_char_timed(uint16_t seconds) {
    uint16_t tries = static_cast<uint16_t>(seconds * TRIES_PER_SECOND);
    for (uint16_t i = 0; i < tries; ++i) {
        int16_t c = serial_get_char();
        if (c != -1) return c;
        tick_delay(1);
    }
    return -1;
}

// Sends exactly count bytes of buffer, NUL bytes included, with one carrier check.
void serial_send_block(const uint8_t* buffer, uint16_t count) {
    if (serial_port.is_open == 0) return;
    serial_check_carrier();
    for (uint16_t i = 0; i < count; ++i) send_when_clear(buffer[i]);
}

// Returns 1 when the modem shows a ring (RI, or its trailing edge), else 0.
int16_t serial_ring_indicator() {
    uint8_t msr = inportb(serial_port.msr_port);
    return (msr & (uart::MSR_RI | uart::MSR_TERI)) != 0 ? 1 : 0;
}

// Raises (flag nonzero) or drops DTR, then waits 9 ticks for the modem.
void serial_set_dtr(int16_t flag) {
    change_modem_control(uart::MCR_DTR, flag);
    tick_delay(DTR_SETTLE_TICKS);
}

// Raises (flag nonzero) or drops RTS.
void serial_set_rts(int16_t flag) { change_modem_control(uart::MCR_RTS, flag); }
