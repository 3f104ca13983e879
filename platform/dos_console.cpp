// DOS console output and the standard output stream on the local console.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/machine/machine.h"

// Service 06h: one byte through the ANSI driver, untranslated.
void dos_console_out(uint8_t c) {
    machine::Machine& m = machine::current();
    m.safe_point();
    m.console_out(c);
}

// A byte of the standard output stream: LF becomes CR LF.
void console_putc(int c) {
    if (c == '\n') dos_console_out('\r');
    dos_console_out(static_cast<uint8_t>(c));
}

// Formats, then writes through console_putc.
void console_printf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    std::string big;
    const char* text = small;
    if (static_cast<size_t>(n) >= sizeof small) {
        big.resize(static_cast<size_t>(n) + 1);
        vsnprintf(big.data(), big.size(), format, again);
        text = big.data();
    }
    va_end(again);
    for (int i = 0; i < n; ++i) console_putc(static_cast<unsigned char>(text[i]));
}
