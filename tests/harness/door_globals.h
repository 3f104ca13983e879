// The door's globals put back as they are when the program is loaded, for
// whatever runs the door more than once in one process: the fuzz targets
// (each input a fresh run) and the scenario harness (each child starts as
// a loaded program, whatever the test process ran before it forked). The
// globals stay where the door keeps them; this is the one list of them.
// DoorGlobals.ResetPutsBackEveryWritableSymbolOfTheDoorLibrary compares it
// with the door library's writable symbols: a global or file static added
// to the door gets its line here, as an assignment or a memset.
#pragma once
#include "app/door_menu.h"
#include "caller/output.h"
#include "caller/paging.h"
#include "caller/screen_guard.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/session_hooks.h"
#include "session/startup.h"
#include "sysop/chat.h"
#include "sysop/dos_shell.h"
#include "sysop/random.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"
#include "sysop/sysop_keys.h"

namespace door_globals {

// Every global of the door at its load-time value.
inline void reset() {
    door_session = DoorSession{};
    record_locking_seen = false;
    door_menu = DoorMenu{};
    serial_port = SerialPort{};
    session_frame = SessionFrame{};
    guard = ScreenGuardState{};
    local_mode = 0;
    ansi_mode = 0;
    paging = Paging{};
    chat = Chat{};
    random_generator = RandomGenerator{};
    status_bar = StatusBar{};
    supervision = Supervision{};
    shell = DosShell{};
    session_hooks = SessionHooks{};
    install_session_hooks();
}

}  // namespace door_globals
