// Time limit, inactivity and carrier-loss exits, and the chat time credit.
#pragma once
#include <cstdint>

// The supervision's state, all 0 at load (times in seconds).
struct Supervision {
    int32_t last_activity_time = 0;  // when the current wait for input began; basis of the 240-second limit
    int16_t minutes_left = 0;        // result of the last time_check
    int16_t warning_state = 0;       // 0 warning not armed, 1 armed, 2 given
};
extern Supervision supervision;

// Ends the door after more than 240 seconds without an answer; else time_check.
void inactivity_check();

// Ends the door when the caller's minutes are used up; warns once at 5.
void time_check();

// While a send waits for a caller who does not read: the status clock, the
// time limit and the sysop's keys, as at a prompt.
void supervise_held_output();

// "Lost Carrier!" on the local screen, then door_shutdown(-99).
[[noreturn]] void carrier_lost();
