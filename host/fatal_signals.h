// Signals that would leave a host terminal in the sysop's raw screen mode
// or a COPY's temporary file on the disk, and the two that the sysop's side
// turns into something else.
//
// Index
//   install_fatal_signals()     on an alternate signal stack (so they run
//                               after a stack overflow too), handlers for
//                               every signal whose default
//                               action ends the process (SIGSEGV SIGBUS
//                               SIGABRT SIGFPE SIGILL SIGQUIT SIGTRAP SIGSYS
//                               SIGUSR1 SIGUSR2 SIGALRM SIGVTALRM SIGPROF
//                               SIGXCPU SIGIO SIGPWR SIGSTKFLT and SIGRTMIN
//                               to SIGRTMAX: restore terminals, remove the
//                               COPY's temporary file, then die by the same
//                               signal with its default action), SIGXFSZ
//                               ignored (a write past the file size limit
//                               fails with EFBIG instead), SIGINT (a
//                               Ctrl-Break key), SIGTSTP (restore terminals,
//                               stop) and SIGCONT (count a resume); SIGHUP,
//                               SIGTERM and SIGPIPE are host_state's
//   remove_fatal_signals()      the dispositions found at install
//   add_terminal_restorer(...)  a function run from those handlers
//   remove_terminal_restorer()  forgets one
//   take_ctrl_breaks()          SIGINTs not yet taken as Ctrl-Break keys
//   resume_count()              how often the process was continued
//
// The terminal consoles install the handlers when they take a terminal; the
// program may install them earlier so that a crash before that restores the
// caller's line too (its raw mode can be registered as a restorer).
#pragma once

namespace host {

// Installs the handlers; calling it again does nothing.
void install_fatal_signals();

// Puts back the signal dispositions found by install_fatal_signals.
void remove_fatal_signals();

// An async-signal-safe function that puts a terminal back or removes a file
// of the door's (write, tcsetattr, lstat and unlink only). It may run more
// than once.
using TerminalRestorer = void (*)(void* data);

// Registers a restorer, run on a fatal signal and before a stop. Returns a
// slot number for remove_terminal_restorer, or -1 when all 8 slots are taken.
int add_terminal_restorer(TerminalRestorer restorer, void* data);

// Forgets the restorer in slot (ignored for -1).
void remove_terminal_restorer(int slot);

// Runs every registered restorer now.
void run_terminal_restorers();

// Returns the number of SIGINTs since the last call (each one a Ctrl-Break
// key, BIOS key word 0000h) and resets it.
int take_ctrl_breaks();

// Counts SIGCONTs: a terminal user that sees the count change re-enters its
// screen mode and redraws.
unsigned resume_count();

}  // namespace host
