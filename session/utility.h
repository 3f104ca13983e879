// Two small services many parts use: the file presence test and the tick delay.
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
