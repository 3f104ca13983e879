// The sysop's function and cursor keys at the local keyboard: one table,
// sysop_keys, says what each key does and how the key help page of the
// status bar names it.
//   F5 shell (13)   F8 throw the caller out (does not return)   F10 chat (13,
//   or 0 during a chat)   Home/End/PgDn status pages (-2)   Up/Down +-5
//   minutes (0)   Ctrl-F10 passed on (0x167)   anything else 0
#pragma once
#include <cstddef>
#include <cstdint>

// One sysop key: its code (256 + scan code), what it does (the result goes
// to key_fetch's caller) and its entry on the key help page, if it has one.
struct SysopKey {
    int16_t key;
    int16_t (*action)();
    const char* help;     // "[F5] = Dos Shell", or nullptr when the page does not name the key
    uint8_t help_row;     // 0: the bar's first row, 1: its second
    uint8_t help_column;  // where the entry starts on that row
};

// Every sysop key, in the order the key help page names them.
extern const SysopKey sysop_keys[];
extern const size_t sysop_key_count;

// Acts on an extended local key (or the character 255); returns what
// key_fetch gives its caller.
int16_t sysop_key_action(int16_t key);
