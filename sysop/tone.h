// A tone on the PC speaker.
#pragma once
#include <cstdint>

// Programs timer channel 2 for a square wave of f hertz.
void speaker_frequency(uint16_t f);

// Sounds f hertz for the given number of BIOS ticks.
void speaker_tone(uint16_t f, uint16_t ticks);
