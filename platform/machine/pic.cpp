// The 8259 interrupt controller model.
#include "platform/machine/pic.h"

#include "platform/ports.h"

namespace machine {

namespace {
// OCW2 and OCW3 command bits written to port 20h.
constexpr uint8_t OCW_ICW1 = 0x10;            // bit 4: initialisation word 1
constexpr uint8_t OCW3_SELECT = 0x08;         // bit 3 set (and bit 4 clear): OCW3
constexpr uint8_t OCW3_READ_REGISTER = 0x02;  // bit 1: bit 0 picks IRR/ISR
constexpr uint8_t OCW3_READ_ISR = 0x01;
constexpr uint8_t OCW2_SPECIFIC_EOI = 0x60;  // 011 00nnn: specific EOI of IRQ n
constexpr uint8_t OCW2_LEVEL_MASK = 0x07;
}  // namespace

// Follows the device's line into the request register.
void Pic::set_line(int irq, bool high) {
    if (irq < 0 || irq > 7) return;
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (high) irr_ |= bit;
    else irr_ &= static_cast<uint8_t>(~bit);
}

// Follows several devices' lines at once.
void Pic::set_lines(uint8_t used, uint8_t high) {
    irr_ = static_cast<uint8_t>((irr_ & ~used) | (high & used));
}

// Scans the IRQs by priority, stopping at the first one in service.
int Pic::next_request() const {
    if ((irr_ & ~mask_) == 0) return -1;
    for (int irq = 0; irq < 8; ++irq) {
        const uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (isr_ & bit) return -1;
        if ((irr_ & bit) && !(mask_ & bit)) return irq;
    }
    return -1;
}

// Marks irq in service; its request stays while the device holds the line.
void Pic::acknowledge(int irq) {
    if (irq < 0 || irq > 7) return;
    isr_ |= static_cast<uint8_t>(1u << irq);
}

// Port 20h reads the register OCW3 chose; 21h reads the mask.
uint8_t Pic::read(uint16_t port) const {
    if (port == pic::PIC1_MASK) return mask_;
    return read_isr_ ? isr_ : irr_;
}

// Port 21h sets the mask; port 20h takes EOIs and OCW3, ignores ICW1.
void Pic::write(uint16_t port, uint8_t value) {
    if (port == pic::PIC1_MASK) {
        mask_ = value;
        return;
    }
    if (value & OCW_ICW1) return;
    if (value & OCW3_SELECT) {
        if (value & OCW3_READ_REGISTER) read_isr_ = (value & OCW3_READ_ISR) != 0;
        return;
    }
    if ((value & ~OCW2_LEVEL_MASK) == OCW2_SPECIFIC_EOI) {
        isr_ &= static_cast<uint8_t>(~(1u << (value & OCW2_LEVEL_MASK)));
    } else if (value == pic::EOI) {
        end_of_interrupt();
    }
}

// Clears the in-service bit of the highest priority.
void Pic::end_of_interrupt() {
    for (int irq = 0; irq < 8; ++irq) {
        const uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (isr_ & bit) {
            isr_ &= static_cast<uint8_t>(~bit);
            return;
        }
    }
}

}  // namespace machine
