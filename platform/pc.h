// The PC as the door sees it: processor registers, the 256-entry interrupt
// vector table, one-byte I/O ports, the processor's interrupt flag and the
// BIOS data area.
//
// Index
//   Regs                     registers passed to and from an interrupt service
//   int86(n, regs)           call the handler on vector n ("software interrupt")
//   getvect(n) / setvect     read or replace a vector (DOS services 35h / 25h)
//   disable() / enable()     processor interrupts off / on
//   interrupts_enabled()     whether they are on (the IF flag)
//   inportb / outportb       one-byte port input and output
//   peekb / pokeb            bytes of the BIOS data area (segment 0040h)
//
// Every call here is a "safe point": the machine advances its devices (host
// input pulled into the UART, interrupts delivered) only inside such calls.
#pragma once
#include <cstdint>

// Processor registers as an interrupt service sees them. The byte halves
// alias the word registers, as on the 8086 (al is the low byte of ax).
// A table laid out by hand: the formatter leaves it as it is.
// clang-format off
struct Regs {
    union { uint16_t ax; struct { uint8_t al, ah; }; };
    union { uint16_t bx; struct { uint8_t bl, bh; }; };
    union { uint16_t cx; struct { uint8_t cl, ch; }; };
    union { uint16_t dx; struct { uint8_t dl, dh; }; };
    uint16_t si, di, bp, ds, es;
    uint16_t flags;
};
// clang-format on

// Bits of Regs::flags.
constexpr uint16_t FLAG_CF = 0x0001;  // carry: error return of many services
constexpr uint16_t FLAG_ZF = 0x0040;  // zero: "no key" from keyboard service 01h
constexpr uint16_t FLAG_IF = 0x0200;  // interrupts enabled

// Interrupt vectors the door and the machine use.
constexpr int INT_VIDEO = 0x10;        // video BIOS
constexpr int INT_KEYBOARD = 0x16;     // keyboard BIOS
constexpr int INT_TIMER = 0x1A;        // BIOS time of day
constexpr int INT_CTRL_BREAK = 0x1B;   // called by the keyboard BIOS on Ctrl-Break
constexpr int INT_DOS = 0x21;          // DOS services (reached through dos.h)
constexpr int INT_CTRL_C = 0x23;       // called by DOS on Ctrl-C
constexpr int IRQ_VECTOR_BASE = 0x08;  // IRQ n of the first 8259 is vector 8 + n

// An interrupt handler: a plain function over the caller's registers.
using InterruptHandler = void (*)(Regs& regs);

// Calls the handler installed on vector n with regs; the handler may change them.
void int86(int vector, Regs& regs);

// Returns the handler on vector n (DOS service 35h).
InterruptHandler getvect(int vector);

// Installs handler on vector n (DOS service 25h).
void setvect(int vector, InterruptHandler handler);

// Turns processor interrupts off: no IRQ reaches a handler until enable().
void disable();

// Turns processor interrupts on.
void enable();

// True while processor interrupts are on (the IF flag as PUSHF would show it).
bool interrupts_enabled();

// Reads one byte from an I/O port; a port with no device reads FFh.
uint8_t inportb(uint16_t port);

// Writes one byte to an I/O port; a port with no device ignores it.
void outportb(uint16_t port, uint8_t value);

// Segment of the BIOS data area.
constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
// Offset of the BIOS midnight flag that DOS reads to advance its date.
constexpr uint16_t BIOS_MIDNIGHT_FLAG = 0x0070;

// Reads a byte of memory; only the BIOS data area (segment 0040h) exists, all
// other memory reads 0.
uint8_t peekb(uint16_t segment, uint16_t offset);

// Writes a byte of memory; only the BIOS data area keeps what is written.
void pokeb(uint16_t segment, uint16_t offset, uint8_t value);
