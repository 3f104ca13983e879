// Random numbers seeded from the date and time.
#pragma once
#include <cstdint>

extern int32_t random_table[98];  // 1-55 generator state, 56-97 shuffle slots
extern int32_t random_index_a;
extern int32_t random_index_b;
extern int32_t random_last;

// Seeds the generator from the present date and time.
void random_seed();

// Seeds the generator from a given seed text (the text random_seed builds);
// tests use it to get a known sequence.
void random_seed_text(const char* text);

// Next value, 0 to 999999999.
int32_t random_next();

// A value from lo to hi (span 1 to 32767).
int16_t random_range(int16_t lo, int16_t hi);
