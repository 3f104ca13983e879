// The sysop's status bar on local rows 23 and 24, and its clock.
// Pages: 0 caller line, 2 key help, 4 caller details. Never sent to the caller.
#pragma once
#include <cstdint>

// Pages of the bar, the argument of status_bar_draw.
constexpr int16_t PAGE_CALLER_LINE = 0;
constexpr int16_t PAGE_KEY_HELP = 2;
constexpr int16_t PAGE_CALLER_DETAILS = 4;

extern const char status_bar_color[];  // "\x1b[0;30;47m"
// The bar's state and its clock's.
struct StatusBar {
    uint8_t caller_line_shown = 0;   // 1 while page 0 is shown
    int16_t clock_first = 1;         // 1 at load: the next clock call only notes the time
    int32_t clock_last_time = 0;     // when the clock was last refreshed
    char current_time_text[9] = {};  // "hh:mm"
};
extern StatusBar status_bar;

// Draws page 0, 2 or 4; the cursor is put back and the local colour is
// bright yellow afterwards.
void status_bar_draw(int16_t page);

// Refreshes the caller line's clock when a minute has passed since the last refresh.
void status_clock();
