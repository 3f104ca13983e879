// Time limit, inactivity and carrier-loss exits, and the chat time credit.
#pragma once
#include <cstdint>

// When the current wait for input began (seconds); basis of the 240-second limit.
extern int32_t last_activity_time;
// Result of the last time_check.
extern int16_t minutes_left;
// 0 warning not armed, 1 armed, 2 given.
extern int16_t warning_state;
extern int32_t chat_start_time;
extern int32_t chat_end_time;

// Ends the door after more than 240 seconds without an answer; else time_check.
void inactivity_check();

// Ends the door when the caller's minutes are used up; warns once at 5.
void time_check();

// "Lost Carrier!" on the local screen, then door_shutdown(-99).
[[noreturn]] void carrier_lost();

// start nonzero: notes the chat's start; zero: credits its whole minutes.
void chat_time_credit(int16_t start);
