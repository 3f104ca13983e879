// `pendrel --check [CONFIG]`: reads what a session would read and says what
// it found and what is wrong, before a caller finds out.
//
// It reads, with the door's own readers on a virtual PC booted without a
// console or a caller's line: the configuration line by line, the drop
// file (its dialect and the values the door takes from it), the caller's
// port as the drop file and the configuration place it, the menus a caller
// can be shown, the door list and each door's file, and where DOOR.BAT is
// written; and the settings (PENDREL_COM1-4, PENDREL_CONSOLE, PENDREL_LOG,
// PENDREL_DRIVE_x) with the rules the program applies to the console
// socket's place and to the log file. It opens no caller line (a listen:
// address is never bound, a tty: device only looked at with stat), makes
// no console socket, writes no log line and no file, and never waits on
// what it opens (a FIFO in a file's place is reported, not read).
//
// Standard output gets one line per thing found ("config: /bbs/PENDREL.CNF"),
// a "note:" for what works but may surprise, each problem as
// "problem: ... — what to do", and a summary line last. Text from the files
// and settings is shown with every byte that is not printable ASCII as '?'.
#pragma once

// Runs the check on the configuration path of a command line whose first
// argument is it (as for the door: none means PENDREL.CNF). Returns the
// exit code: 0 when a caller would get the menu and nothing is wrong, 1
// when a problem was found.
int setup_check(int argc, char** argv);
