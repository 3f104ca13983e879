// I/O port addresses and register bits of the PC hardware the door drives:
// the 8250/16550 UART, the 8259 interrupt controller, the 8253 timer's
// channel 2 and the speaker gate. Named after the usual serial_reg.h names.
#pragma once
#include <cstdint>

namespace uart {
// Register offsets from the UART's base address.
constexpr uint16_t RBR = 0;  // receive buffer (read, DLAB 0)
constexpr uint16_t THR = 0;  // transmit holding (write, DLAB 0)
constexpr uint16_t DLL = 0;  // divisor latch low (DLAB 1)
constexpr uint16_t DLM = 1;  // divisor latch high (DLAB 1)
constexpr uint16_t IER = 1;  // interrupt enable (DLAB 0)
constexpr uint16_t IIR = 2;  // interrupt identification (read)
constexpr uint16_t FCR = 2;  // FIFO control (write)
constexpr uint16_t LCR = 3;  // line control
constexpr uint16_t MCR = 4;  // modem control
constexpr uint16_t LSR = 5;  // line status
constexpr uint16_t MSR = 6;  // modem status
constexpr uint16_t SCR = 7;  // scratch

constexpr uint8_t IER_RDI = 0x01;   // received data available
constexpr uint8_t IER_THRI = 0x02;  // transmit holding register empty
constexpr uint8_t IER_RLSI = 0x04;  // receiver line status
constexpr uint8_t IER_MSI = 0x08;   // modem status

constexpr uint8_t IIR_NO_INT = 0x01;   // no interrupt pending
constexpr uint8_t IIR_ID = 0x0E;       // mask of the interrupt id
constexpr uint8_t IIR_MSI = 0x00;      // modem status
constexpr uint8_t IIR_THRI = 0x02;     // transmitter holding register empty
constexpr uint8_t IIR_RDI = 0x04;      // receiver data
constexpr uint8_t IIR_RLSI = 0x06;     // receiver line status
constexpr uint8_t IIR_TIMEOUT = 0x0C;  // character timeout (FIFO mode)
constexpr uint8_t IIR_FIFO_ON = 0xC0;  // both bits set while FIFOs are enabled

constexpr uint8_t FCR_ENABLE_FIFO = 0x01;
constexpr uint8_t FCR_CLEAR_RCVR = 0x02;
constexpr uint8_t FCR_CLEAR_XMIT = 0x04;
constexpr uint8_t FCR_TRIGGER_MASK = 0xC0;
constexpr uint8_t FCR_TRIGGER_1 = 0x00;
constexpr uint8_t FCR_TRIGGER_4 = 0x40;
constexpr uint8_t FCR_TRIGGER_8 = 0x80;
constexpr uint8_t FCR_TRIGGER_14 = 0xC0;

constexpr uint8_t LCR_WLEN_MASK = 0x03;  // word length - 5
constexpr uint8_t LCR_STOP = 0x04;       // 2 stop bits (1.5 at 5 bits)
constexpr uint8_t LCR_PARITY = 0x08;     // parity enable
constexpr uint8_t LCR_EPAR = 0x10;       // even parity
constexpr uint8_t LCR_SPAR = 0x20;       // stick parity
constexpr uint8_t LCR_SBC = 0x40;        // set break
constexpr uint8_t LCR_DLAB = 0x80;       // divisor latch access

constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;  // gates the UART's interrupt onto the bus
constexpr uint8_t MCR_LOOP = 0x10;

constexpr uint8_t LSR_DR = 0x01;     // data ready
constexpr uint8_t LSR_OE = 0x02;     // overrun error
constexpr uint8_t LSR_PE = 0x04;     // parity error
constexpr uint8_t LSR_FE = 0x08;     // framing error
constexpr uint8_t LSR_BI = 0x10;     // break
constexpr uint8_t LSR_THRE = 0x20;   // transmit holding register empty
constexpr uint8_t LSR_TEMT = 0x40;   // transmitter empty
constexpr uint8_t LSR_FIFOE = 0x80;  // error in the receive FIFO

constexpr uint8_t MSR_DCTS = 0x01;  // CTS changed
constexpr uint8_t MSR_DDSR = 0x02;  // DSR changed
constexpr uint8_t MSR_TERI = 0x04;  // trailing edge of RI
constexpr uint8_t MSR_DDCD = 0x08;  // DCD changed
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;

// Rate of the divisor latch's input: divisor = UART_CLOCK_RATE / baud.
constexpr uint32_t UART_CLOCK_RATE = 115200;
// Receive FIFO depth of the 16550.
constexpr int FIFO_SIZE = 16;
}  // namespace uart

// Standard base addresses of the first two serial ports.
constexpr uint16_t COM1_BASE = 0x3F8;
constexpr uint16_t COM2_BASE = 0x2F8;

namespace pic {
constexpr uint16_t PIC1_COMMAND = 0x20;  // write OCW2 (end of interrupt)
constexpr uint16_t PIC1_MASK = 0x21;     // interrupt mask register
constexpr uint8_t EOI = 0x20;            // non-specific end of interrupt
}  // namespace pic

namespace pit {
constexpr uint16_t CHANNEL2 = 0x42;  // timer channel 2 data (speaker)
constexpr uint16_t COMMAND = 0x43;   // mode/command register
constexpr uint8_t SELECT_CHANNEL2 = 0x80;
constexpr uint8_t ACCESS_LOHI = 0x30;   // low byte then high byte
constexpr uint8_t MODE_SQUARE = 0x06;   // mode 3, square wave
constexpr uint32_t INPUT_HZ = 1193180;  // timer input clock
constexpr uint16_t PORT_B = 0x61;       // system control port B
constexpr uint8_t PORTB_TIMER2_GATE = 0x01;
constexpr uint8_t PORTB_SPEAKER_DATA = 0x02;
}  // namespace pit
