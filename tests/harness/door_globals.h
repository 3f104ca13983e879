// The door's globals put back as they are when the program is loaded, for
// whatever runs the door more than once in one process: the fuzz targets
// (each input a fresh run) and the scenario harness (each child starts as
// a loaded program, whatever the test process ran before it forked). The
// globals stay where the door keeps them; this is the one list of them.
// DoorGlobals.ResetPutsBackEveryWritableSymbolOfTheDoorLibrary compares it
// with the door library's writable symbols: a global or file static added
// to the door gets its line here, as an assignment or a memset.
#pragma once
#include <cstring>

#include "app/door_menu.h"
#include "console/output.h"
#include "console/paging.h"
#include "console/screen_guard.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "sysop/chat.h"
#include "sysop/random_tone.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"
#include "sysop/sysop_keys.h"

namespace door_globals {

// Every global of the door at its load-time value.
inline void reset() {
    door_session = DoorSession{};
    record_locking_seen = false;
    door_count = 0;
    std::memset(menu_file, 0, sizeof menu_file);
    std::memset(door_list_file, 0, sizeof door_list_file);
    door_list = nullptr;
    std::memset(door_choice, 0, sizeof door_choice);
    std::memset(line_buffer, 0, sizeof line_buffer);
    serial_port = SerialPort{};
    saved_break_vector = nullptr;
    saved_ctrl_c_vector = nullptr;
    std::memset(session_outcome, 0, sizeof session_outcome);
    shutdown_started = false;
    saved_video_vector = nullptr;
    guard_nesting = 0;
    status_line_busy = 0;
    local_mode = 0;
    ansi_mode = 0;
    page_length = 0;
    line_count = 0;
    pausing_enabled = 0;
    pause_style = 0;
    nonstop_mode = 0;
    display_abort = 0;
    redisplay_request = 0;
    chat_active = 0;
    chat_wrap_width = 0;
    chat_column = 0;
    chat_word_len = 0;
    std::memset(chat_word, 0, sizeof chat_word);
    std::memset(random_table, 0, sizeof random_table);
    random_index_a = 0;
    random_index_b = 0;
    random_last = 0;
    caller_line_shown = 0;
    clock_first = 1;
    clock_last_time = 0;
    std::memset(current_time_text, 0, sizeof current_time_text);
    last_activity_time = 0;
    minutes_left = 0;
    warning_state = 0;
    chat_start_time = 0;
    chat_end_time = 0;
    std::memset(saved_directory, 0, sizeof saved_directory);
    saved_drive = 0;
}

}  // namespace door_globals
