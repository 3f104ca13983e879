// The local screen guard: a hook on the video BIOS that keeps every scroll,
// cursor move and line feed out of the status bar's rows 23 and 24.
#pragma once
#include <cstdint>

#include "caller/local_screen.h"
#include "platform/bios.h"
#include "platform/pc.h"

// The guard's state. The two flags are shared with the video interrupt.
struct ScreenGuardState {
    volatile uint8_t nesting = 0;           // nonzero while the guard runs scroll_work_area
    volatile uint8_t status_line_busy = 0;  // nonzero while the status bar draws; the guard stands aside
    InterruptHandler saved_video_vector = nullptr;  // the handler it displaced; every request ends there
};
extern ScreenGuardState guard;

// Hook on vector 10h keeping scrolls and cursor moves inside rows 0 to 22.
void screen_guard(Regs& regs);

// Scrolls rows 0 to 22 up one line and puts the cursor at row 22, column 0.
void scroll_work_area();
