// The local screen guard, a hook on the video BIOS that keeps scrolling and
// cursor moves inside the work area (rows 0 to 22).
#include "caller/screen_guard.h"

#include "platform/ascii.h"
#include "platform/bios.h"
#include "platform/pc.h"

ScreenGuardState guard;

// Hands the request on to the displaced video handler with interrupts off,
// as an interrupt entry would; the caller's interrupt flag is back afterwards,
// as the displaced handler's return would leave it.
static void pass_on(Regs& regs) {
    bool interrupts_were_on = interrupts_enabled();
    disable();
    guard.saved_video_vector(regs);
    if (interrupts_were_on) enable();
}

// Scrolls the work area for the caller and leaves the cursor at row 22,
// column 0; the request then goes on as DX = 1600h.
static void scroll_for_caller(Regs& regs) {
    guard.nesting = guard.nesting + 1;
    scroll_work_area();
    guard.nesting = guard.nesting - 1;
    regs.dx = WORK_AREA_BOTTOM_LEFT.word();
}

// Rewrites cursor moves, scrolls and line feeds that would reach rows 23
// and 24, then passes every request on.
void screen_guard(Regs& regs) {
    if (guard.nesting != 0 || guard.status_line_busy != 0) {
        pass_on(regs);
        return;
    }
    if (regs.ah == VIDEO_SET_CURSOR) {
        if (regs.dh >= STATUS_BAR_FIRST_ROW) scroll_for_caller(regs);
    } else if (regs.ah == VIDEO_SCROLL_UP) {
        if (regs.dh >= STATUS_BAR_FIRST_ROW) regs.dx = WORK_AREA_BOTTOM_RIGHT.word();
    } else if (regs.ah == VIDEO_TELETYPE && regs.al == ascii::LF) {
        if (video_read_cursor().row == WORK_AREA_LAST_ROW) {
            regs.ax = VIDEO_READ_CURSOR << 8;
            regs.bx = 0;
            scroll_for_caller(regs);
        }
    }
    pass_on(regs);
}

// Scrolls rows 0 to 22 up one line (row 22 blanked) and puts the cursor at
// row 22, column 0 of page 0.
void scroll_work_area() {
    video_scroll_up(1, BLANK_ATTRIBUTE, HOME_POSITION, WORK_AREA_BOTTOM_RIGHT);
    video_set_cursor(WORK_AREA_BOTTOM_LEFT.row, WORK_AREA_BOTTOM_LEFT.column);
}
