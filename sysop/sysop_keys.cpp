// The sysop's function and cursor keys at the local keyboard.
#include "sysop/sysop_keys.h"

#include "caller/input.h"
#include "caller/output.h"
#include "session/door_session.h"
#include "session/shutdown.h"
#include "session/utility.h"
#include "sysop/chat.h"
#include "sysop/dos_shell.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"

namespace {

// Minutes one press of Up or Down adds to or takes from the caller's time.
constexpr int16_t TIME_STEP_MINUTES = 5;

// F8: tells the caller and ends the door with exit code 0.
[[noreturn]] int16_t throw_caller_out() {
    new_lines(1);
    put_color(color_bright_red);
    put_string("Returning You To The BBS", BEEP, NEWLINE);
    note_session_outcome("sent back to the BBS by the sysop");
    door_shutdown(EXIT_NORMAL);
}

// F10: opens the chat unless one is already open.
int16_t open_chat() {
    if (chat.active != 0) return KEY_NONE;
    sysop_chat();
    return KEY_ENTER;
}

// Switches the status bar to page and tells key_fetch's caller it was redrawn.
int16_t show_status_page(int16_t page) {
    status_bar_draw(page);
    return KEY_STATUS_REDRAWN;
}

// Home, End and PgDn: the caller line, the key help and the caller details.
int16_t show_caller_line() { return show_status_page(PAGE_CALLER_LINE); }
int16_t show_key_help() { return show_status_page(PAGE_KEY_HELP); }
int16_t show_caller_details() { return show_status_page(PAGE_CALLER_DETAILS); }

// Up and Down: five minutes more or less for the caller, silently.
int16_t add_time() {
    door_session.time_adjust = clamp16(door_session.time_adjust + TIME_STEP_MINUTES);
    return KEY_NONE;
}
int16_t take_time() {
    door_session.time_adjust = clamp16(door_session.time_adjust - TIME_STEP_MINUTES);
    return KEY_NONE;
}

// Ctrl-F10: passed on to key_fetch's caller.
int16_t pass_ctrl_f10() { return KEY_CTRL_F10; }

}  // namespace

// clang-format off
const SysopKey sysop_keys[] = {
    // key         action               key help entry          row column
    {KEY_F5,       dos_shell,           "[F5] = Dos Shell",     0, 12},
    {KEY_F8,       throw_caller_out,    "[F8] = Twit",          0, 36},
    {KEY_F10,      open_chat,           "[F10] = Chat",         0, 59},
    {KEY_HOME,     show_caller_line,    "[Home] = User Info",   1, 10},
    {KEY_CTRL_F10, pass_ctrl_f10,       "[CF10] = Answer Page", 1, 34},
    {KEY_UP,       add_time,            "[\x18\x19] = Time",    1, 60},
    {KEY_DOWN,     take_time,           nullptr,                1, 60},
    {KEY_END,      show_key_help,       nullptr,                0, 0},
    {KEY_PGDN,     show_caller_details, nullptr,                0, 0},
};
// clang-format on
const size_t sysop_key_count = sizeof sysop_keys / sizeof sysop_keys[0];

// Acts on an extended local key (256 + scan code) or the character 255 and
// returns what key_fetch gives its caller: 13 after the shell or the chat,
// -2 after a status page switch, 167h for Ctrl-F10, 0 for every key the
// table does not hold.
int16_t sysop_key_action(int16_t key) {
    for (size_t i = 0; i < sysop_key_count; ++i)
        if (sysop_keys[i].key == key) return sysop_keys[i].action();
    return KEY_NONE;
}
