// Door start-up and shutdown: the one way into a session and the one way out.
#pragma once
#include <cstdint>

// Exit codes of the whole program (DOS keeps the low byte: -1 is errorlevel
// 255, -99 errorlevel 157).
constexpr int16_t EXIT_NORMAL = 0;         // X, no response, time out, F8
constexpr int16_t EXIT_CANNOT_OPEN = 1;    // configuration, drop file or port
constexpr int16_t EXIT_MISSING_FILE = -1;  // menu file or door list
constexpr int16_t EXIT_DOOR_CHOSEN = -99;  // DOOR.BAT written; also carrier lost

// Points the session's hooks (session/session_hooks.h) at the supervision,
// the status clock and the sysop's keys; door_startup does it first.
void install_session_hooks();

// Brings the session up in its fixed order: local clear, start time, drop
// file, screen guard, random seed, serial line (remote only), Ctrl-C and
// Ctrl-Break made harmless, the caller's screen cleared, the status bar.
// Returns 0; does not return when the drop file or the port cannot be opened.
int16_t door_startup();

// Ends the session: the "Returning to %s." farewell (not for -99), the
// vectors put back, the serial line closed, the process ended with code.
// The sysop's session log gets the outcome last noted and the code.
[[noreturn]] void door_shutdown(int16_t code);

// Notes what ends the session ("left with X", "time expired", ...), for the
// sysop's session log: the check that ends the session calls it just before
// door_shutdown. A printf format; the last note counts.
void note_session_outcome(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The outcome last noted; "ended" when none was.
const char* noted_session_outcome();

#include "platform/pc.h"

// Room for the outcome the session log gets: a door file name of up to 69
// characters and the words around it.
constexpr int OUTCOME_SIZE = 100;

// Start-up's and shutdown's state.
struct SessionFrame {
    // The Ctrl-Break (1Bh) and Ctrl-C (23h) vectors found at start-up;
    // nullptr until start-up has saved them. Only Ctrl-Break is put back at
    // shutdown (DOS restores Ctrl-C itself when the process ends).
    InterruptHandler saved_break_vector = nullptr;
    InterruptHandler saved_ctrl_c_vector = nullptr;
    // What ends the session, as last noted; "" until something is noted.
    char session_outcome[OUTCOME_SIZE] = {};
    // Set once door_shutdown has begun, so that an ending raised while the
    // farewell is shown (a time check in a page pause, a lost carrier) ends
    // the process at once instead of starting the farewell again.
    bool shutdown_started = false;
};
extern SessionFrame session_frame;

// A handler that does nothing: Ctrl-C and Ctrl-Break are harmless while it
// is installed.
void null_break_handler(Regs& regs);
