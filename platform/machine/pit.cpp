// Timer channel 2 and the speaker gate.
#include "platform/machine/pit.h"

#include "platform/ports.h"

namespace machine {

namespace {
constexpr uint8_t COMMAND_CHANNEL_MASK = 0xC0;
constexpr uint8_t COMMAND_ACCESS_MASK = 0x30;
constexpr uint8_t ACCESS_HIGH = 0x20;
constexpr uint8_t SPEAKER_BITS = pit::PORTB_TIMER2_GATE | pit::PORTB_SPEAKER_DATA;
}  // namespace

// Ports 42h, 43h and 61h.
bool Pit::owns(uint16_t port) { return port == pit::CHANNEL2 || port == pit::COMMAND || port == pit::PORT_B; }

// Channel 2 reads back its divisor through the flip-flop; 61h reads as written.
uint8_t Pit::read(uint16_t port) {
    if (port == pit::PORT_B) return port_b_;
    if (port != pit::CHANNEL2) return 0xFF;
    const uint8_t access = mode_ & COMMAND_ACCESS_MASK;
    const bool high = access == ACCESS_HIGH || (access == pit::ACCESS_LOHI && read_high_next_);
    if (access == pit::ACCESS_LOHI) read_high_next_ = !read_high_next_;
    return high ? static_cast<uint8_t>(divisor_ >> 8) : static_cast<uint8_t>(divisor_);
}

// Loads the mode, the divisor bytes, or the gate bits (ringing on a rising edge).
void Pit::write(uint16_t port, uint8_t value) {
    if (port == pit::COMMAND) {
        if ((value & COMMAND_CHANNEL_MASK) != pit::SELECT_CHANNEL2) return;
        mode_ = value;
        high_byte_next_ = false;
        read_high_next_ = false;
        return;
    }
    if (port == pit::CHANNEL2) {
        const uint8_t access = mode_ & COMMAND_ACCESS_MASK;
        const bool high = access == ACCESS_HIGH || (access == pit::ACCESS_LOHI && high_byte_next_);
        if (high) divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        else divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        if (access == pit::ACCESS_LOHI) high_byte_next_ = !high_byte_next_;
        return;
    }
    if (port == pit::PORT_B) {
        const bool was_on = speaker_on();
        port_b_ = value;
        if (!was_on && speaker_on() && bell_) bell_();
    }
}

// Gate and data bits of port 61h both set.
bool Pit::speaker_on() const { return (port_b_ & SPEAKER_BITS) == SPEAKER_BITS; }

}  // namespace machine
