// The sysop's function and cursor keys at the local keyboard, and the DOS
// shell of F5.
#include "sysop/sysop_keys.h"

#include "console/input.h"
#include "console/output.h"
#include "console/screen_guard.h"
#include "platform/dos.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "session/utility.h"
#include "sysop/chat.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"

char saved_directory[60];
int16_t saved_drive;

namespace {

// Minutes one press of Up or Down adds to or takes from the caller's time.
constexpr int16_t TIME_STEP_MINUTES = 5;

// F8: tells the caller and ends the door with exit code 0.
[[noreturn]] void throw_caller_out() {
    new_lines(1);
    put_color(color_bright_red);
    put_string("Returning You To The BBS", 1, 1);
    note_session_outcome("sent back to the BBS by the sysop");
    door_shutdown(EXIT_NORMAL);
}

// Switches the status bar to page and tells key_fetch's caller it was redrawn.
int16_t show_status_page(int16_t page) {
    status_bar_draw(page);
    return KEY_STATUS_REDRAWN;
}

// F10: opens the chat unless one is already open.
int16_t open_chat() {
    if (chat_active != 0) return KEY_NONE;
    sysop_chat();
    return KEY_ENTER;
}

}  // namespace

// Acts on an extended local key (256 + scan code) or the character 255 and
// returns what key_fetch gives its caller: 13 after the shell or the chat,
// -2 after a status page switch, 167h for Ctrl-F10, 0 otherwise.
int16_t sysop_key_action(int16_t key) {
    switch (key) {
    case KEY_F5: return dos_shell();
    case KEY_F8: throw_caller_out();
    case KEY_F10: return open_chat();
    case KEY_HOME: return show_status_page(PAGE_CALLER_LINE);
    case KEY_END: return show_status_page(PAGE_KEY_HELP);
    case KEY_PGDN: return show_status_page(PAGE_CALLER_DETAILS);
    case KEY_UP:
        door_session.time_adjust = clamp16(door_session.time_adjust + TIME_STEP_MINUTES);
        return KEY_NONE;
    case KEY_DOWN:
        door_session.time_adjust = clamp16(door_session.time_adjust - TIME_STEP_MINUTES);
        return KEY_NONE;
    case KEY_CTRL_F10: return KEY_CTRL_F10;
    default: return KEY_NONE;
    }
}

// F5: tells the caller, runs the sysop's interactive command interpreter,
// then puts the drive and directory back, redraws the local screen and the
// status bar, gives the caller a fresh no-response limit and says so.
// The caller's bytes keep arriving in the receive ring meanwhile.
int16_t dos_shell() {
    new_lines(2);
    put_string(door_session.sysop_name, 0, 0);
    put_string(" Has Exited To Dos, Please Wait ...", 1, 1);

    // A directory too long for saved_directory is neither saved nor restored.
    bool directory_saved = dos_getcwd(saved_directory, sizeof saved_directory) != nullptr;
    saved_drive = static_cast<int16_t>(dos_getdisk());

    dos_system("COMMAND");

    dos_setdisk(saved_drive);
    if (directory_saved) dos_chdir(saved_directory);
    local_clear();
    status_bar_draw(PAGE_CALLER_LINE);
    last_activity_time = rt_time();
    new_lines(1);
    put_string("I'm Back!", 1, 1);
    return KEY_ENTER;
}
