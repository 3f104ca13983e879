// Door start-up: the one way into a session (the way out is shutdown.h).
#pragma once
#include <cstdint>

#include "platform/pc.h"
#include "session/shutdown.h"

// Points the session's hooks (session/session_hooks.h) at the supervision,
// the status clock and the sysop's keys; door_startup does it first.
void install_session_hooks();

// Brings the session up in its fixed order: local clear, start time, drop
// file, screen guard, random seed, serial line (remote only), Ctrl-C and
// Ctrl-Break made harmless, the caller's screen cleared, the status bar.
// Returns 0; does not return when the drop file or the port cannot be opened.
int16_t door_startup();

// A handler that does nothing: Ctrl-C and Ctrl-Break are harmless while it
// is installed.
void null_break_handler(Regs& regs);
