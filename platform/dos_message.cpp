// Messages printed before a session exists. They are the sysop's: held by
// the machine and shown once the local console has been put away, on the
// sysop's terminal or the host's standard output or error, never on the
// caller's line.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/machine/machine.h"

// Formats the message and hands it to the machine for the exit.
void pre_session_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    machine::current().hold_pre_session_message(text);
}
