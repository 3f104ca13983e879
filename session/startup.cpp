// Door start-up: the one way into a session.
#include "session/startup.h"

#include <cstdio>
#include <cstring>

#include "caller/output.h"
#include "caller/screen_guard.h"
#include "platform/dos.h"
#include "platform/session_log.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/session_hooks.h"
#include "session/utility.h"
#include "sysop/chat.h"
#include "sysop/random.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"
#include "sysop/sysop_keys.h"

// Size of the serial receive ring.
constexpr uint16_t RX_RING_SIZE = 1200;
// Line set-up: no parity, 8 data bits.
constexpr int16_t LINE_NO_PARITY = 0;
constexpr int16_t LINE_WORD_LENGTH = 8;

// Does nothing: installed on Ctrl-C and Ctrl-Break.
void null_break_handler(Regs& regs) { (void)regs; }

// Notes the start time in seconds and as "hh:mm": at the start, and again
// once the caller's line is open, when the caller's session and time begin.
// The time budget counts from the start of the caller's visit when the door
// is one run of several in it (the drop file's time left was written once,
// for the first), else from now.
static void note_start_time() {
    char now[9];
    door_session.current_time = rt_time();
    door_session.session_start_time = visit_start_time();
    rt_strtime(now);
    memcpy(door_session.start_time_text, now, 5);
    door_session.start_time_text[5] = '\0';
}

// Opens and sets up the serial line; a failure ends the door with code 1.
static void open_serial_line() {
    if (serial_open(RX_RING_SIZE, door_session.custom_irq, door_session.custom_base) != 0) {
        local_print("Cannot Open Communications Port!\r\n");
        note_session_outcome("fault: cannot open the communications port");
        door_shutdown(EXIT_CANNOT_OPEN);
    }
    serial_set_line(LINE_NO_PARITY, LINE_WORD_LENGTH);
}

// Points Ctrl-C and Ctrl-Break at the handler that does nothing.
static void disarm_break_keys() {
    session_frame.saved_ctrl_c_vector = getvect(INT_CTRL_C);
    session_frame.saved_break_vector = getvect(INT_CTRL_BREAK);
    setvect(INT_CTRL_C, null_break_handler);
    setvect(INT_CTRL_BREAK, null_break_handler);
}

// Points the hooks the serial driver and the caller console call at the
// layers above them.
void install_session_hooks() {
    session_hooks.carrier_lost = carrier_lost;
    session_hooks.status_clock = status_clock;
    session_hooks.time_check = time_check;
    session_hooks.inactivity_check = inactivity_check;
    session_hooks.restart_inactivity = [] { supervision.last_activity_time = rt_time(); };
    session_hooks.sysop_key_action = sysop_key_action;
    session_hooks.chat_open = [] { return chat.active != 0; };
    session_hooks.output_held = supervise_held_output;
}

// Brings the session up in its fixed order (the hooks first); returns 0.
int16_t door_startup() {
    install_session_hooks();
    local_clear();
    note_start_time();
    if (read_drop_file() != 0) {
        const char* name = door_session.pcboard_flag != 0 ? "PCBOARD.SYS" : "DOOR.SYS";
        pre_session_printf("\n\nCould Not Read %s\n", name);
        note_file_fault();
        session_log_end(noted_session_outcome(), EXIT_CANNOT_OPEN);
        dos_exit(EXIT_CANNOT_OPEN);
    }
    session_log_caller(door_session.node_number, door_session.user_name);
    guard.saved_video_vector = getvect(INT_VIDEO);
    setvect(INT_VIDEO, screen_guard);
    random_seed();
    if (local_mode == 0) {
        open_serial_line();
        note_start_time();  // a line that waits for its caller opens when the caller connects
    }
    session_log_begin();  // the caller's line is open: the caller is on
    disarm_break_keys();
    if (local_mode == 0) clear_caller_screen();
    status_bar_draw(PAGE_CALLER_LINE);
    return 0;
}
