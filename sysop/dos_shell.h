// F5's DOS shell: the sysop's own command interpreter while the door waits.
#pragma once
#include <cstdint>

// The full current directory kept across the DOS shell.
extern char saved_directory[60];
// The current drive (0 for A:) kept across the DOS shell.
extern int16_t saved_drive;

// Tells the caller, runs the sysop's shell, comes back; returns 13.
int16_t dos_shell();
