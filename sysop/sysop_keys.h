// The sysop's function keys and the DOS shell.
//   F5 shell (13)   F8 throw the caller out (does not return)   F10 chat (13,
//   or 0 during a chat)   Home/End/PgDn status pages (-2)   Up/Down +-5
//   minutes (0)   Ctrl-F10 passed on (0x167)   anything else 0
#pragma once
#include <cstdint>

// The full current directory kept across the DOS shell.
extern char saved_directory[60];
// The current drive (0 for A:) kept across the DOS shell.
extern int16_t saved_drive;

// Acts on an extended local key (or the character 255); returns what
// key_fetch gives its caller.
int16_t sysop_key_action(int16_t key);

// F5: tells the caller, runs the sysop's shell, comes back; returns 13.
int16_t dos_shell();
