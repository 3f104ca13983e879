// The local screen's layout and its two small helpers: rows 0 to 22 are the
// work area, rows 23 and 24 belong to the status bar.
//   local_clear          blanks the work area and homes the cursor
//   set_cursor_visible   hides or shows the cursor
#pragma once
#include <cstdint>

#include "platform/bios.h"

constexpr uint8_t WORK_AREA_LAST_ROW = 22;    // 16h
constexpr uint8_t STATUS_BAR_FIRST_ROW = 23;  // 17h

// Attribute of blanked lines: light grey on black.
constexpr uint8_t BLANK_ATTRIBUTE = 0x07;
// Places of the work area (row, column).
constexpr ScreenPlace HOME_POSITION = {0, 0};
constexpr ScreenPlace WORK_AREA_BOTTOM_LEFT = {WORK_AREA_LAST_ROW, 0};             // DX 1600h
constexpr ScreenPlace WORK_AREA_BOTTOM_RIGHT = {WORK_AREA_LAST_ROW, LAST_COLUMN};  // DX 164Fh

// Blanks rows 0 to 22 and homes the cursor.
void local_clear();

// Hides (0) or shows the cursor; returns 1.
int16_t set_cursor_visible(uint8_t visible);
