// The page check, the MORE prompt and the text file display.
#pragma once
#include <cstdint>

// Lines per page (0 never pauses); set from the drop file.
extern int16_t page_length;
// Lines counted since the last page boundary.
extern int16_t line_count;

// MORE state, all 0 at load.
extern uint8_t pausing_enabled;    // page boundaries may pause
extern uint8_t pause_style;        // 0 MORE, 1 MORE with Redisplay, 2 any-key pause
extern uint8_t nonstop_mode;       // boundaries do not pause
extern uint8_t display_abort;      // the running display stops
extern uint8_t redisplay_request;  // the running display goes back to its start

// Counts one output line; serves the sysop's keys; pauses at a page boundary.
void page_check();

// Shows a text file (its "G" variant with ANSI), paged by its first byte's style.
void display_file(const char* name);
