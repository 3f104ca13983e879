// The serial line driver: a 16550-family UART programmed through its ports,
// interrupt-driven reception into a ring, polled transmission with CTS flow
// control, and the carrier watch.
//
// Index
//   serial_open(ring, irq, base)   port from door_session.com_port_index;
//                                  0 open, 1 no port / memory / UART
//   serial_set_line(parity, bits)  rate door_session.port_baud; 0, 1 no UART,
//                                  2 bad argument or rate
//   serial_close()                 interrupt off, vector back, ring released
//   uart_missing()                 1 when RBR, LSR and LCR all read FFh
//   serial_rx_interrupt            the receive handler on irq_vector
//   serial_send_char / _string     carrier check, wait CTS and THRE, write
//                                  (a held-up send keeps the session
//                                  supervised; see send_when_clear)
//   serial_bound_sends()           from now on a held-up send gives up
//                                  after HELD_SEND_SECONDS (the door ends)
//   serial_get_char()              carrier check; 0-255, or -1 for nothing
//   serial_rx_empty()              1 when the ring is empty; an open port's
//                                  empty ring has the carrier checked too
//   serial_check_carrier()         returns when DCD is present, else carrier_lost
//   serial_carrier, serial_flush, serial_send_cancel, serial_get_char_timed,
//   serial_send_block, serial_ring_indicator, serial_set_dtr, serial_set_rts
//                                  further operations with no caller here
#pragma once
#include <cstdint>

#include "platform/pc.h"

// The receive ring. Unread bytes run from tail up to head, wrapping at end.
struct RingBuffer {
    uint8_t* start;
    uint8_t* end;
    uint8_t* volatile head;  // written only by the receive interrupt
    uint8_t* volatile tail;  // written by the main line (and on overflow)
};

// The driver's record; all zero at load.
struct SerialPort {
    uint8_t is_open;
    uint16_t base_port;
    uint16_t thr_port;
    uint16_t dll_port;
    uint16_t dlm_port;
    uint16_t ier_port;
    uint16_t fcr_port;
    uint16_t lcr_port;
    uint16_t mcr_port;
    uint16_t lsr_port;
    uint16_t msr_port;
    int16_t irq_vector;
    uint16_t pic_enable_mask;
    uint16_t pic_irq_bit;
    InterruptHandler saved_serial_vector;
    RingBuffer rx;
    // Sends held up by a caller who does not read (CTS low):
    int16_t held_waits;      // held-up sends running; one begun inside another is bounded
    int16_t sends_bounded;   // nonzero once the door is ending: every held-up send is bounded
    int16_t output_stalled;  // a bounded send gave up and CTS has not risen since
};

// Seconds a bounded send waits for a caller who does not read before it
// gives up (its byte is dropped): the time limit's and the sysop's messages
// sent while output is held up, and everything the door sends as it ends.
constexpr int32_t HELD_SEND_SECONDS = 3;

// The one serial port of the run.
extern SerialPort serial_port;

int16_t serial_open(uint16_t ring_size, int16_t irq, uint16_t base);
int16_t serial_set_line(int16_t parity, int16_t word_length);
void serial_close();
int16_t uart_missing();
void serial_rx_interrupt(Regs& regs);
void serial_send_char(uint8_t c);
void serial_send_string(const char* text);
int16_t serial_get_char();
int16_t serial_rx_empty();
void serial_check_carrier();
void serial_bound_sends();
int16_t serial_carrier();
void serial_flush();
void serial_send_cancel();
int16_t serial_get_char_timed(uint16_t seconds);
void serial_send_block(const uint8_t* buffer, uint16_t count);
int16_t serial_ring_indicator();
void serial_set_dtr(int16_t flag);
void serial_set_rts(int16_t flag);
