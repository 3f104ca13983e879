// Door shutdown: the one way out of a session, the exit codes, and the
// note of what ended it for the sysop's session log. Every layer that ends
// a session calls door_shutdown from however deep it is, so it sits below
// them all but the serial driver and the caller console it uses.
#pragma once
#include <cstdint>

#include "platform/pc.h"

// Exit codes of the whole program (DOS keeps the low byte: -1 is errorlevel
// 255, -99 errorlevel 157).
constexpr int16_t EXIT_NORMAL = 0;         // X, no response, time out, F8
constexpr int16_t EXIT_CANNOT_OPEN = 1;    // configuration, drop file or port
constexpr int16_t EXIT_MISSING_FILE = -1;  // menu file or door list
constexpr int16_t EXIT_DOOR_CHOSEN = -99;  // DOOR.BAT written; also carrier lost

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

// Notes that a file the door needs could not be had, and why, from the last
// failure of a DOS file service (dos_extended_error): the outcome becomes
// "fault: NAME missing" when the file is not there, else "fault: could not
// read NAME: REASON" ("Permission denied", "Too many open files" ...), and
// "NAME: REASON" is held for the sysop's screen at the exit. The caller is
// told none of it.
void note_file_fault();

// Room for the outcome the session log gets: a path of up to 79 characters
// and the reason it could not be read, or a door file name and the words
// around it.
constexpr int OUTCOME_SIZE = 160;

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
