// Door shutdown: the one way out of a session, and what ends it.
#include "session/shutdown.h"

#include <cstdarg>
#include <cstdio>

#include "caller/output.h"
#include "caller/screen_guard.h"
#include "platform/dos.h"
#include "platform/session_log.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/utility.h"

SessionFrame session_frame;

// Ticks the farewell stays up for a remote caller (about two seconds).
constexpr uint16_t FAREWELL_TICKS = 36;
// Room for "Returning to %s." with the longest BBS name.
constexpr int FAREWELL_SIZE = 80;

// Says goodbye: two line ends and "Returning to %s." in bright yellow, then
// a pause for a remote caller to read it; no pause for a caller who does not
// read (the farewell was given up: nothing reached them).
static void farewell() {
    char text[FAREWELL_SIZE];
    put_color(color_bright_yellow);
    new_lines(2);
    snprintf(text, sizeof text, "Returning to %s.", door_session.bbs_name);
    put_string(text, NO_BEEP, NEWLINE);
    if (local_mode == 0 && serial_port.output_stalled == 0) tick_delay(FAREWELL_TICKS);
}

// Formats the outcome into session_frame.session_outcome.
void note_session_outcome(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(session_frame.session_outcome, sizeof session_frame.session_outcome, format, args);
    va_end(args);
}

// The outcome last noted, or "ended".
const char* noted_session_outcome() {
    return session_frame.session_outcome[0] != '\0' ? session_frame.session_outcome : "ended";
}

// Notes the last failed file service's file and reason.
void note_file_fault() {
    DosExtendedError error = dos_extended_error();
    if (error.code == DOS_ERROR_FILE_NOT_FOUND || error.code == DOS_ERROR_PATH_NOT_FOUND)
        note_session_outcome("fault: %s missing", error.path);
    else note_session_outcome("fault: could not read %s: %s", error.path, error.reason);
    sysop_exit_note("%s: %s\n", error.path, error.reason);
}

// Ends the session: farewell unless code is -99, vectors back, line closed,
// exit. From here on a send to a caller who does not read gives up after a
// bounded time, so that the door ends.
void door_shutdown(int16_t code) {
    serial_bound_sends();
    bool first_call = !session_frame.shutdown_started;
    session_frame.shutdown_started = true;
    if (first_call) session_log_end(noted_session_outcome(), code);
    if (code != EXIT_DOOR_CHOSEN && first_call) farewell();
    local_print(color_white);
    if (guard.saved_video_vector != nullptr) setvect(INT_VIDEO, guard.saved_video_vector);
    if (session_frame.saved_break_vector != nullptr)
        setvect(INT_CTRL_BREAK, session_frame.saved_break_vector);
    if (local_mode == 0) serial_close();
    dos_exit(code);
}
