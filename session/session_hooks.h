// The session's hooks: what the serial driver and the caller console call
// in the layers above them. The door's layers depend one way (the serial
// driver below the caller console, below the supervision and the sysop's
// keys, below start-up, below the menu); where the key fetch, the waits and
// the carrier check act for the supervision, they call through this record,
// which start-up fills in (install_session_hooks, session/startup.h). An
// empty hook does nothing, so the serial driver and the console also run,
// and are tested, without the layers above them.
//   carrier_lost            the carrier check found DCD low (does not return)
//   status_clock            the key fetch and the file display refresh the clock
//   time_check              the key fetch checks the caller's time
//   inactivity_check        the waits check the no-response limit
//   restart_inactivity      a wait for input begins: the 240 seconds start again
//   sysop_key_action        the key fetch hands over an extended local key
//   chat_open               the key fetch folds case unless a chat is open
//   output_held             a send waits for a caller who does not read:
//                           the time check and the sysop's keys go on
#pragma once
#include <cstdint>

struct SessionHooks {
    void (*carrier_lost)() = nullptr;
    void (*status_clock)() = nullptr;
    void (*time_check)() = nullptr;
    void (*inactivity_check)() = nullptr;
    void (*restart_inactivity)() = nullptr;
    int16_t (*sysop_key_action)(int16_t key) = nullptr;
    bool (*chat_open)() = nullptr;
    void (*output_held)() = nullptr;
};
extern SessionHooks session_hooks;

// Each hook called when it is set: the calls the lower layers make.
inline void hook_carrier_lost() {
    if (session_hooks.carrier_lost) session_hooks.carrier_lost();
}
inline void hook_status_clock() {
    if (session_hooks.status_clock) session_hooks.status_clock();
}
inline void hook_time_check() {
    if (session_hooks.time_check) session_hooks.time_check();
}
inline void hook_inactivity_check() {
    if (session_hooks.inactivity_check) session_hooks.inactivity_check();
}
inline void hook_restart_inactivity() {
    if (session_hooks.restart_inactivity) session_hooks.restart_inactivity();
}
// An extended local key with no sysop keys above gives nothing (0).
inline int16_t hook_sysop_key_action(int16_t key) {
    return session_hooks.sysop_key_action ? session_hooks.sysop_key_action(key) : 0;
}
inline void hook_output_held() {
    if (session_hooks.output_held) session_hooks.output_held();
}
inline bool hook_chat_open() { return session_hooks.chat_open && session_hooks.chat_open(); }
