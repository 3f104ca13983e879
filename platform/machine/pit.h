// Channel 2 of the 8253 timer (ports 42h, 43h) and system control port B
// (61h), which together drive the PC speaker. The tone itself is not
// modelled: switching the speaker on (gate and data bits both set) rings the
// sysop console's bell once.
#pragma once
#include <cstdint>
#include <functional>

namespace machine {

class Pit {
public:
    // bell is called once each time the speaker goes on.
    explicit Pit(std::function<void()> bell) : bell_(std::move(bell)) {}

    // True for the ports this device answers (42h, 43h, 61h).
    static bool owns(uint16_t port);

    // Reads 42h (the divisor, low byte then high byte), 43h (FFh) or 61h.
    uint8_t read(uint16_t port);

    // Writes 42h (divisor bytes), 43h (mode and access) or 61h (gate, data).
    void write(uint16_t port, uint8_t value);

    // The divisor last loaded into channel 2 (0 stands for 65536).
    uint16_t divisor() const { return divisor_; }

    // The last value written to port 61h.
    uint8_t port_b() const { return port_b_; }

    // True while gate and speaker data are both on.
    bool speaker_on() const;

private:
    std::function<void()> bell_;
    uint16_t divisor_ = 0;
    uint8_t mode_ = 0;
    bool high_byte_next_ = false;  // low/high flip-flop of the data port
    bool read_high_next_ = false;
    uint8_t port_b_ = 0;
};

}  // namespace machine
