// The sysop's session log, a service of the machine like its printer port:
// one line when a caller's session begins and one when it ends, for the
// sysop to see who used the menu and which doors are taken. The machine has
// a log only when its settings name one; without it both calls do nothing.
//
// Index
//   session_log_caller(node, caller)  whom the session is for (no line yet)
//   session_log_begin()               the caller is on: the begin line
//   session_log_end(outcome, code)    how it ended and the exit code
//
// The begin line comes once the caller's line is open (for a line that
// waits for its caller, once the caller has connected), so a session that
// ends before that (a port that cannot be opened, no caller came) has an
// end line only, naming the node and caller noted. A door started on a
// line that has hung up already has no session: it logs nothing.
// Each line carries the machine's date and time; the end line also the
// minutes the session lasted. Names and outcomes are PC code page text;
// control bytes are shown as '?', so a caller's name cannot forge a line.
// A log that cannot be written never stops the session; the sysop is told
// once, on the local screen, when the session ends. The caller's password is never logged.
#pragma once
#include <cstdint>

// Notes the node and the caller named, for the lines to come.
void session_log_caller(int node, const char* caller);

// Notes that the session has begun, for the caller last noted.
void session_log_begin();

// Notes how the session ended ("left with X", "door 2 chosen (DOOR2.BAT)",
// ...) and the exit code; once per run, later calls are ignored.
void session_log_end(const char* outcome, int code);
