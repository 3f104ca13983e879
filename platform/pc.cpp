// The PC calls of pc.h, each a safe point of the machine.
#include "platform/pc.h"

#include "platform/machine/machine.h"

// Calls the handler on vector n.
void int86(int vector, Regs& regs) { machine::current().interrupt(vector, regs); }

// Returns the handler on vector n.
InterruptHandler getvect(int vector) {
    machine::Machine& m = machine::current();
    m.safe_point();
    return m.vector(vector);
}

// Installs handler on vector n.
void setvect(int vector, InterruptHandler handler) {
    machine::Machine& m = machine::current();
    m.safe_point();
    m.set_vector(vector, handler);
}

// Interrupts off.
void disable() {
    machine::Machine& m = machine::current();
    m.set_interrupt_flag(false);
}

// Interrupts on; a waiting interrupt is delivered at once.
void enable() {
    machine::Machine& m = machine::current();
    m.set_interrupt_flag(true);
    m.safe_point();
}

// One byte from a port.
uint8_t inportb(uint16_t port) {
    machine::Machine& m = machine::current();
    m.safe_point();
    return m.port_in(port);
}

// One byte to a port.
void outportb(uint16_t port, uint8_t value) {
    machine::Machine& m = machine::current();
    m.safe_point();
    m.port_out(port, value);
}

// A byte of the BIOS data area; other memory reads 0.
uint8_t peekb(uint16_t segment, uint16_t offset) {
    machine::Machine& m = machine::current();
    m.safe_point();
    if (segment != BIOS_DATA_SEGMENT || offset > 0xFF) return 0;
    return m.bios_byte(offset);
}

// Writes a byte of the BIOS data area; other memory ignores it.
void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
    machine::Machine& m = machine::current();
    m.safe_point();
    if (segment != BIOS_DATA_SEGMENT || offset > 0xFF) return;
    m.set_bios_byte(offset, value);
}
