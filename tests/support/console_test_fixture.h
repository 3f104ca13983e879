// Set-up shared by the caller console tests: a remote session on COM1, a
// session clock that never runs out, and small local screen helpers.
#pragma once
#include <cstdint>
#include <string>

#include "caller/output.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "tests/harness/harness.h"
#include "tests/support/serial_rig.h"

namespace console_test {

// Attribute of the row labels: yellow on blue, unlike the blanks (07h) the
// console helpers write.
constexpr uint8_t LABEL_ATTRIBUTE = 0x1E;

// A scenario with COM1 on a loopback line.
inline harness::Scenario remote_scenario() {
    harness::Scenario s;
    s.remote = true;
    return s;
}

// n erase units "\b \b", as the caller receives them.
inline std::string erase_units(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "\b \b";
    return out;
}

// Gives the session an hour from now, so the time checks inside key_fetch
// never end it.
inline void give_session_time() {
    door_session.session_start_time = rt_time();
    door_session.minutes_remaining = 60;
    door_session.time_adjust = 0;
}

// Opens COM1 at 2400 bps, 8N1, as a remote session with an hour to go.
inline void open_remote_line() {
    give_session_time();
    local_mode = 0;
    serial_rig::open_com1();
}

// A local session (no serial line) with an hour to go.
inline void local_session() {
    give_session_time();
    local_mode = 1;
}

// True when the BIOS has a local key waiting; a poll that finds none counts
// as idle for the machine, so the script moves on.
inline bool local_key_waiting() { return keyboard_key_waiting(); }

// Waits until a local key is waiting.
inline void wait_for_local_key() {
    while (!local_key_waiting()) {}
}

// Waits until the caller's line has a byte in the receive ring.
inline void wait_for_caller_byte() {
    while (serial_rx_empty() != 0) local_key_waiting();
}

// Puts the cursor of page 0 at row, column through the video interrupt.
inline void set_cursor(uint8_t row, uint8_t column) { video_set_cursor(row, column); }

// Reads the cursor of page 0 as row * 100 + column.
inline int cursor_at() {
    const ScreenPlace cursor = video_read_cursor();
    return cursor.row * 100 + cursor.column;
}

// The label label_rows writes on a row ("R00" to "R24").
inline std::string row_label(int row) {
    std::string label = "R";
    label += static_cast<char>('0' + row / 10);
    label += static_cast<char>('0' + row % 10);
    return label;
}

// Labels every row of the screen with its number ("R00" to "R24"), written
// straight through the video BIOS in LABEL_ATTRIBUTE; the cursor ends at 0, 0.
inline void label_rows() {
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string label = row_label(row);
        for (size_t i = 0; i < label.size(); ++i) {
            set_cursor(static_cast<uint8_t>(row), static_cast<uint8_t>(i));
            video_write_char_attr(static_cast<uint8_t>(label[i]), LABEL_ATTRIBUTE);
        }
    }
    set_cursor(0, 0);
}

}  // namespace console_test
