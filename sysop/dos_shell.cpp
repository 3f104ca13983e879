// F5's DOS shell: the caller is told, the sysop's interactive command
// interpreter runs, and the door comes back where it was.
#include "sysop/dos_shell.h"

#include "caller/input.h"
#include "caller/local_screen.h"
#include "caller/output.h"
#include "platform/dos.h"
#include "session/door_session.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"

DosShell shell;

// Tells the caller, runs the sysop's interactive command interpreter, then
// puts the drive and directory back, redraws the local screen and the status
// bar, gives the caller a fresh no-response limit and says so. The caller's
// bytes keep arriving in the receive ring meanwhile.
int16_t dos_shell() {
    new_lines(2);
    put_string(door_session.sysop_name, NO_BEEP, NO_NEWLINE);
    put_string(" Has Exited To Dos, Please Wait ...", BEEP, NEWLINE);

    // A directory too long for saved_directory is neither saved nor restored.
    bool directory_saved = dos_getcwd(shell.saved_directory, sizeof shell.saved_directory) != nullptr;
    shell.saved_drive = static_cast<int16_t>(dos_getdisk());

    dos_system("COMMAND");

    dos_setdisk(shell.saved_drive);
    if (directory_saved) dos_chdir(shell.saved_directory);
    local_clear();
    status_bar_draw(PAGE_CALLER_LINE);
    supervision.last_activity_time = rt_time();
    new_lines(1);
    put_string("I'm Back!", BEEP, NEWLINE);
    return KEY_ENTER;
}
