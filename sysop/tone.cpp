// A tone on the PC speaker through timer channel 2 and the speaker gate.
#include "sysop/tone.h"

#include "platform/pc.h"
#include "platform/ports.h"
#include "session/utility.h"

namespace {

// Timer channel 2: low byte then high byte, square wave, binary count (B6h).
constexpr uint8_t PIT_CHANNEL2_SQUARE_WAVE = pit::SELECT_CHANNEL2 | pit::ACCESS_LOHI | pit::MODE_SQUARE;
// The two bits of port 61h that sound the speaker.
constexpr uint8_t SPEAKER_ON_BITS = pit::PORTB_TIMER2_GATE | pit::PORTB_SPEAKER_DATA;

}  // namespace

// Programs timer channel 2 for a square wave of f hertz (divisor 1193180 / f,
// low 16 bits). A frequency of 0 loads divisor 0, the timer's lowest tone.
void speaker_frequency(uint16_t f) {
    outportb(pit::COMMAND, PIT_CHANNEL2_SQUARE_WAVE);
    uint32_t divisor = f != 0 ? pit::INPUT_HZ / f : 0;
    outportb(pit::CHANNEL2, static_cast<uint8_t>(divisor & 0xFF));
    outportb(pit::CHANNEL2, static_cast<uint8_t>((divisor >> 8) & 0xFF));
}

// Sounds f hertz for ticks BIOS ticks and leaves the speaker off; the other
// bits of port 61h are written back as they were read.
void speaker_tone(uint16_t f, uint16_t ticks) {
    speaker_frequency(f);
    outportb(pit::PORT_B, inportb(pit::PORT_B) | SPEAKER_ON_BITS);
    tick_delay(ticks);
    outportb(pit::PORT_B, inportb(pit::PORT_B) & static_cast<uint8_t>(~SPEAKER_ON_BITS));
}
