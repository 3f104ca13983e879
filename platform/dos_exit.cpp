// DOS process exit (service 4Ch).
#include "platform/dos.h"
#include "platform/machine/machine.h"

// The machine flushes, restores the host and ends the process.
void dos_exit(int code) { machine::current().exit_program(code); }
