// The local screen helpers: clearing the work area and the cursor's shape.
#include "caller/local_screen.h"

#include "platform/bios.h"

// Cursor shapes (CH:CL start and end scan lines).
static constexpr uint16_t CURSOR_HIDDEN = 0x2000;
static constexpr uint16_t CURSOR_MONO = 0x0C0D;
static constexpr uint16_t CURSOR_COLOR = 0x0607;

// Blanks rows 0 to 22 and puts the cursor at row 0, column 0 of page 0.
void local_clear() {
    video_scroll_up(0, BLANK_ATTRIBUTE, HOME_POSITION, WORK_AREA_BOTTOM_RIGHT);
    video_set_cursor(HOME_POSITION.row, HOME_POSITION.column);
}

// Hides (0) or shows the cursor, in the shape of the video mode; returns 1.
int16_t set_cursor_visible(uint8_t visible) {
    uint16_t shape = CURSOR_HIDDEN;
    if (visible != 0) shape = video_get_mode() == VIDEO_MODE_MONO_TEXT ? CURSOR_MONO : CURSOR_COLOR;
    video_set_cursor_shape(shape);
    return 1;
}
