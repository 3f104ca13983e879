// Random numbers seeded from the date and time.
#pragma once
#include <cstdint>

// The generator's state, all 0 at load.
struct RandomGenerator {
    int32_t table[98] = {};  // 1-55 generator state, 56-97 shuffle slots
    int32_t index_a = 0;     // the two indices into 1 to 55
    int32_t index_b = 0;
    int32_t last = 0;  // the last value returned; it chooses the next shuffle slot
};
extern RandomGenerator random_generator;

// Seeds the generator from the present date and time.
void random_seed();

// Seeds the generator from a given seed text (the text random_seed builds);
// tests use it to get a known sequence.
void random_seed_text(const char* text);

// Next value, 0 to 999999999.
int32_t random_next();

// A value from lo to hi (span 1 to 32767).
int16_t random_range(int16_t lo, int16_t hi);
