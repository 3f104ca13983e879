// Caller output primitives: every operation writes the local console first
// (DOS console output, one byte per call) and then, in a remote session,
// sends the same bytes to the caller through the serial driver.
#include "caller/output.h"

#include <cstdio>
#include <cstring>

#include "caller/local_screen.h"
#include "caller/paging.h"
#include "platform/ascii.h"
#include "platform/dos.h"
#include "serial/serial_port.h"

int16_t local_mode = 0;
int16_t ansi_mode = 0;

const char color_black[] = "\x1b[0;30m";
const char color_red[] = "\x1b[0;31m";
const char color_green[] = "\x1b[0;32m";
const char color_yellow[] = "\x1b[0;33m";
const char color_blue[] = "\x1b[0;34m";
const char color_magenta[] = "\x1b[0;35m";
const char color_cyan[] = "\x1b[0;36m";
const char color_white[] = "\x1b[0;37m";
const char color_bright_black[] = "\x1b[0;1;30m";
const char color_bright_red[] = "\x1b[0;1;31m";
const char color_bright_green[] = "\x1b[0;1;32m";
const char color_bright_yellow[] = "\x1b[0;1;33m";
const char color_bright_blue[] = "\x1b[0;1;34m";
const char color_bright_magenta[] = "\x1b[0;1;35m";
const char color_bright_cyan[] = "\x1b[0;1;36m";
const char color_bright_white[] = "\x1b[0;1;37m";

// The fixed strings of the output primitives.
static const char LINE_END[] = "\r\n";
static const char ERASE_UNIT[] = "\b \b";
static const char ANSI_CLEAR[] = "\x1b[2J";

// Writes a NUL-terminated string to the local console, one byte per call.
void local_print(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) dos_console_out(static_cast<uint8_t>(*p));
}

// Writes text locally, then sends it to the caller unless the session is local.
void direct_print(const char* text) {
    local_print(text);
    if (local_mode == 0) serial_send_string(text);
}

// Writes an ANSI sequence on both sides; nothing at all without ANSI.
void put_color(const char* sequence) {
    if (ansi_mode == 0) return;
    direct_print(sequence);
}

// Sends the caller the clear screen of the session's mode.
void clear_caller_screen() {
    if (ansi_mode != 0) serial_send_string(ANSI_CLEAR);
    else serial_send_char(ascii::FF);
}

// Clears the local work area, then the caller's screen.
void clear_screen() {
    local_clear();
    if (local_mode != 0) return;
    clear_caller_screen();
}

// Ends count lines on both sides; the page check runs after each line.
void new_lines(uint8_t count) {
    for (uint8_t i = 0; i < count; ++i) {
        direct_print(LINE_END);
        page_check();
    }
}

// Writes text on both sides, then the line end (newline 1), then the
// caller's bell (beep 1, remote sessions only).
void put_string(const char* text, uint8_t beep, uint8_t newline) {
    direct_print(text);
    if (newline == 1) new_lines(1);
    if (beep == 1 && local_mode == 0) serial_send_char(ascii::BEL);
}

// Erases count characters to the left on both sides.
void erase_chars(int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        direct_print(ERASE_UNIT);
    }
}

// Removes a prompt as wide as plain_text: cursor left and erase to the end
// of the line with ANSI, else one erase unit per column.
void erase_prompt(const char* plain_text) {
    const int16_t width = static_cast<int16_t>(strlen(plain_text));
    if (ansi_mode == 0) {
        erase_chars(width);
        return;
    }
    char sequence[16];
    snprintf(sequence, sizeof sequence, "\x1b[%dD\x1b[K", width);
    put_color(sequence);
}

// Writes one byte on both sides as it is; a line feed counts a line.
void put_char(int16_t c) {
    uint8_t byte = static_cast<uint8_t>(c);
    dos_console_out(byte);
    if (local_mode == 0) serial_send_char(byte);
    if (c == ascii::LF) page_check();
}
