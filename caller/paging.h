// The page check, the MORE prompt and the text file display.
#pragma once
#include <cstdint>

// The page state and the MORE state, all 0 at load.
struct Paging {
    int16_t page_length = 0;        // lines per page (0 never pauses); set from the drop file
    int16_t line_count = 0;         // lines counted since the last page boundary
    uint8_t pausing_enabled = 0;    // page boundaries may pause
    uint8_t pause_style = 0;        // 0 MORE, 1 MORE with Redisplay, 2 any-key pause
    uint8_t nonstop_mode = 0;       // boundaries do not pause
    uint8_t display_abort = 0;      // the running display stops
    uint8_t redisplay_request = 0;  // the running display goes back to its start
    // The last display's file could not be opened, or a read of it failed
    // before its end (dos_extended_error says why); cleared as each starts.
    uint8_t display_failed = 0;
};
extern Paging paging;

// Counts one output line; serves the sysop's keys; pauses at a page boundary.
void page_check();

// Shows a text file (its "G" variant with ANSI), paged by its first byte's
// style. A file that cannot be opened or read sets display_failed.
void display_file(const char* name);

// Room for the name of the file a display shows, its terminator included.
constexpr unsigned DISPLAY_NAME_SIZE = 40;

// The file display_file(name) shows: with ansi_mode on, the name with "G"
// appended (written into buffer, DISPLAY_NAME_SIZE bytes) when that file is
// present; otherwise name.
const char* display_name(const char* name, char* buffer);
