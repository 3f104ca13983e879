// Time limit, inactivity and carrier-loss exits, and the chat time credit.
// Nothing here runs by itself: the checks are polled from the waits for
// input, from a send held up by the caller, and from the serial driver's
// carrier test.
#include "sysop/supervision.h"

#include "caller/input.h"
#include "caller/output.h"
#include "platform/dos.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/shutdown.h"
#include "session/utility.h"
#include "sysop/chat.h"
#include "sysop/status_bar.h"
#include "sysop/sysop_keys.h"

Supervision supervision;

// Seconds one wait for input may last; one more ends the door.
constexpr int32_t NO_RESPONSE_LIMIT = 240;
// Minutes left at or below which the one-time warning is given.
constexpr int16_t WARNING_MINUTES = 5;
// Ticks the no-response message stays up (about one second).
constexpr uint16_t NO_RESPONSE_TICKS = 18;
constexpr int32_t SECONDS_PER_MINUTE = 60;
// States of the one-time warning.
constexpr int16_t WARNING_NOT_ARMED = 0;
constexpr int16_t WARNING_ARMED = 1;
constexpr int16_t WARNING_GIVEN = 2;

// The second at which minutes_left, counted as time_check counts it, first
// comes down to minutes, from a present time at or after the session's start
// (each whole minute since the start takes one off).
static long long second_when_left(int16_t minutes) {
    const long long budget =
        static_cast<long long>(door_session.minutes_remaining) + door_session.time_adjust;
    return door_session.session_start_time + SECONDS_PER_MINUTE * (budget - minutes);
}

// Tells the machine when time_check can next act: the expiry, or the
// warning while it is armed. Before the session's start (a clock set back)
// the minutes are not counted down that way: the next second then.
static void declare_next_limit() {
    long long next = second_when_left(0);
    if (supervision.warning_state == WARNING_ARMED && second_when_left(WARNING_MINUTES) < next)
        next = second_when_left(WARNING_MINUTES);
    if (door_session.current_time < door_session.session_start_time)
        next = static_cast<long long>(door_session.current_time) + 1;
    release_time_slice(clamp32(next), SLICE_FOR_SESSION);
}

// Ends the door after more than 240 seconds in one wait; else time_check,
// and declares the second at which the wait would end.
void inactivity_check() {
    door_session.current_time = rt_time();
    int32_t waited = door_session.current_time - supervision.last_activity_time;
    if (waited > NO_RESPONSE_LIMIT) {
        put_color(color_bright_red);
        put_string("\r\n\r\nNo Response In 4 Minutes!", BEEP, NEWLINE);
        put_color(color_bright_yellow);
        tick_delay(NO_RESPONSE_TICKS);
        note_session_outcome("no response for 4 minutes");
        door_shutdown(EXIT_NORMAL);
    }
    time_check();
    release_time_slice(
        clamp32(static_cast<long long>(supervision.last_activity_time) + NO_RESPONSE_LIMIT + 1),
        SLICE_FOR_SESSION);
}

// Ends the door when no minutes are left; warns once at 5 minutes in a
// remote session; declares when it can next act. Does nothing during a chat.
void time_check() {
    if (chat.active != 0) return;
    if (local_mode == 0 && supervision.warning_state == WARNING_NOT_ARMED)
        supervision.warning_state = WARNING_ARMED;
    door_session.current_time = rt_time();
    // The sum is taken wide and held to the 16-bit range: 32767 minutes and a
    // credit on top is the most there is, not a negative time that ends the
    // session at once.
    int16_t elapsed =
        clamp16((door_session.session_start_time - door_session.current_time) / SECONDS_PER_MINUTE);
    supervision.minutes_left =
        clamp16(static_cast<long long>(elapsed) + door_session.minutes_remaining + door_session.time_adjust);
    if (supervision.minutes_left <= 0) {
        put_color(color_bright_red);
        direct_print("\r\n\r\nYour Time Has Expired!\r\n");
        put_color(color_bright_yellow);
        note_session_outcome("time expired");
        door_shutdown(EXIT_NORMAL);
    }
    if (supervision.minutes_left <= WARNING_MINUTES && supervision.warning_state == WARNING_ARMED) {
        supervision.warning_state = WARNING_GIVEN;
        direct_print("\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n");
    }
    declare_next_limit();
}

// While a send waits for a caller who does not read, the session goes on:
// the status clock, the time check, and a waiting local key taken. A sysop
// key acts as at a prompt (F8 above all); an ordinary key is dropped, as
// during a text display: nothing reads an answer while output waits.
void supervise_held_output() {
    status_clock();
    time_check();
    if (!local_key_waiting()) return;
    const int16_t key = local_key_read();
    if (is_sysop_key(key)) sysop_key_action(key);
}

// "Lost Carrier!" on the local screen only, then door_shutdown(-99).
void carrier_lost() {
    local_print(color_bright_yellow);
    local_print("\r\n\r\nLost Carrier!\r\n");
    note_session_outcome("carrier lost");
    door_shutdown(EXIT_DOOR_CHOSEN);
}
