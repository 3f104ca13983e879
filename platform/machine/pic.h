// The 8259 programmable interrupt controller of the PC (the first one, IRQ 0
// to 7 on vectors 8 to 15): its mask register at port 21h, its command port
// at 20h (end of interrupt), and the request and in-service registers.
//
// Device lines are level inputs here: the machine sets each IRQ's line from
// its device at every safe point, and a line that is still high after the
// end of interrupt asks again. IRQ 0 has the highest priority.
#pragma once
#include <cstdint>

namespace machine {

class Pic {
public:
    // Sets the level of IRQ line irq (0-7) as the device drives it.
    void set_line(int irq, bool high);

    // Sets the levels of the lines in used (a bit per IRQ) from high.
    void set_lines(uint8_t used, uint8_t high);

    // True when some unmasked line is requesting (in-service priority aside).
    bool has_request() const { return (irr_ & ~mask_) != 0; }

    // The IRQ that should be delivered now (requested, unmasked, and of
    // higher priority than anything in service), or -1.
    int next_request() const;

    // The processor takes irq: it moves from requested to in service.
    void acknowledge(int irq);

    // Reads port 20h (the request register, or the in-service register
    // after OCW3 asked for it) or 21h (the mask).
    uint8_t read(uint16_t port) const;

    // Writes port 20h (end of interrupt, OCW3) or 21h (the mask).
    void write(uint16_t port, uint8_t value);

    uint8_t mask() const { return mask_; }
    uint8_t in_service() const { return isr_; }
    uint8_t requests() const { return irr_; }

private:
    // Clears the highest-priority in-service bit (non-specific EOI).
    void end_of_interrupt();

    uint8_t mask_ = 0xB8;  // as a PC BIOS leaves it: timer, keyboard, cascade, floppy on
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    bool read_isr_ = false;  // OCW3 chose the in-service register for port 20h
};

}  // namespace machine
