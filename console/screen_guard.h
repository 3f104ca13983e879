// The local screen guard and local screen helpers. Rows 0 to 22 are the
// work area; rows 23 and 24 belong to the status bar.
#pragma once
#include <cstdint>

#include "platform/bios.h"
#include "platform/pc.h"

constexpr uint8_t WORK_AREA_LAST_ROW = 22;    // 16h
constexpr uint8_t STATUS_BAR_FIRST_ROW = 23;  // 17h

// Nonzero while the guard runs scroll_work_area.
extern volatile uint8_t guard_nesting;
// Nonzero while the status bar draws; the guard stands aside.
extern volatile uint8_t status_line_busy;
// The video handler the guard displaced; every request ends there.
extern InterruptHandler saved_video_vector;

// Hook on vector 10h keeping scrolls and cursor moves inside rows 0 to 22.
void screen_guard(Regs& regs);

// Scrolls rows 0 to 22 up one line and puts the cursor at row 22, column 0.
void scroll_work_area();

// Blanks rows 0 to 22 and homes the cursor.
void local_clear();

// Hides (0) or shows the cursor; returns 1.
int16_t set_cursor_visible(uint8_t visible);
