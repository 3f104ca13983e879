// Messages printed before a session exists, and the notes on why a session
// ends. They are the sysop's: held by the machine and shown once the local
// console has been put away, on the sysop's terminal or the host's standard
// output or error, never on the caller's line.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/machine/machine.h"

namespace {

// Formats a message.
std::string format_text(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

}  // namespace

// Formats the message and hands it to the machine for the exit.
void pre_session_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    machine::current().hold_pre_session_message(format_text(format, args));
    va_end(args);
}

// Formats the note, shows its control bytes but the line feed as '?' (its
// names come from files), and hands it to the machine for the exit.
void sysop_exit_note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    for (char& c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = '?';
    machine::current().hold_pre_session_message(text);
}
