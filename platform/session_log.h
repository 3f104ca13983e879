// The sysop's session log, a service of the machine like its printer port:
// one line when a caller's session begins and one when it ends, for the
// sysop to see who used the menu and which doors are taken. The machine has
// a log only when its settings name one; without it both calls do nothing.
//
// Index
//   session_log_begin(node, caller)   the session is up: node and caller
//   session_log_end(outcome, code)    how it ended and the exit code
//
// Each line carries the machine's date and time; the end line also the
// minutes the session lasted. Names and outcomes are PC code page text;
// control bytes are shown as '?', so a caller's name cannot forge a line.
// A log that cannot be written never stops the session; the sysop is told
// once, on the local screen, when the session ends. The caller's password is never logged.
#pragma once
#include <cstdint>

// Notes that a session has begun on node for the caller named.
void session_log_begin(int node, const char* caller);

// Notes how the session ended ("left with X", "door 2 chosen (DOOR2.BAT)",
// ...) and the exit code; once per run, later calls are ignored.
void session_log_end(const char* outcome, int code);
