// Small services many parts use: the file presence test, the tick delay and
// the limits of the 16- and 32-bit fields.
#pragma once
#include <cstdint>

// Returns 0 when the file at the DOS path is present (DOS access denied
// counts as present), 1 when it is not.
int16_t file_missing(const char* path);

// Waits for n changes of the BIOS tick count (about 18.2 a second), handing
// the midnight flag on to DOS so that its date stays right. Returns 0.
// Ends early, at the next tick, once the open serial line has lost its
// carrier: a pause for the caller to read serves nobody after a hang-up.
int16_t tick_delay(uint16_t n);

// The value held to what a signed 16-bit field can hold (-32768 to 32767): a
// count from outside, or a sum, beyond the field stops at its end instead of
// wrapping round to the other sign.
int16_t clamp16(long long value);

// The same for a signed 32-bit field (-2147483648 to 2147483647).
int32_t clamp32(long long value);
