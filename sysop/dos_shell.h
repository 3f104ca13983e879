// F5's DOS shell: the sysop's own command interpreter while the door waits.
#pragma once
#include <cstdint>

// What the DOS shell keeps across its run.
struct DosShell {
    char saved_directory[60] = {};  // the full current directory, with drive
    int16_t saved_drive = 0;        // the current drive (0 for A:)
};
extern DosShell shell;

// Tells the caller, runs the sysop's shell, comes back; returns 13.
int16_t dos_shell();
