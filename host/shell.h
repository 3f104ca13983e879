// The sysop's shell behind "COMMAND": $SHELL (or /bin/sh) in a pty of
// 80 x 23 on the local screen. Its output goes through DOS console output and
// the ANSI driver, so the screen guard keeps rows 23 and 24 for the status
// bar; the local keyboard feeds it; the door goes on when it exits. While it
// runs the machine keeps taking the caller's bytes into the receive ring
// (they are never given to the shell) and keeps presenting the screen.
//
// Index
//   run_command_shell()      runs the shell; MachineConfig::command_shell
//   shell_bytes_for_key(k)   what the shell's terminal is sent for a key
//   ShellOutputDecoder       the shell's UTF-8 output as code page 437 bytes
#pragma once
#include <cstdint>
#include <string>

namespace host {

// Rows and columns of the shell's terminal: the work area above the status bar.
constexpr int SHELL_ROWS = 23;
constexpr int SHELL_COLUMNS = 80;

// Runs the sysop's interactive shell on the booted machine and waits for it.
// The child gets TERM=ansi (while it runs the ANSI driver is that terminal,
// 23 rows tall: see AnsiDriver::set_terminal_rows), PENDREL_SHELL=1, and the
// door's current directory. Returns the shell's
// exit status (128 + the signal number when a signal ended it), or -1 at
// once when nobody is at the console (headless) or no pty can be made. When
// the console is left while the shell runs (the terminal hangs up, the
// sysop detaches), or the door is to end (SIGHUP or SIGTERM, or the
// caller's line in use has lost its carrier), the shell gets SIGHUP, as
// from a closed terminal, and SIGKILL when it is still there 5 seconds later.
int run_command_shell();

// The bytes sent to the shell's terminal for a BIOS key word: ASCII as it
// is, Enter CR, Backspace 7Fh, a code page 437 character in UTF-8, the
// cursor keys, Home, End, PgUp, PgDn, Ins and Del as ANSI sequences,
// Ctrl-Break as Ctrl-C; "" for the function keys and other keys.
std::string shell_bytes_for_key(uint16_t key);

// Turns the shell's UTF-8 output into code page 437 bytes for DOS console
// output: ASCII passes unchanged; a character the code page lacks, a
// malformed sequence, or one whose byte the console would take as a control
// (BEL, BS, LF, CR, ESC) becomes '?'.
class ShellOutputDecoder {
public:
    // Appends the bytes for b to out (none while a sequence is unfinished).
    void feed(uint8_t b, std::string& out);

private:
    char32_t value_ = 0;
    int remaining_ = 0;
};

}  // namespace host
