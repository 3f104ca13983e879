// Caller output primitives: everything shown goes to the local screen first
// and then, in a remote session, to the caller. Colour and cursor sequences
// are ANSI and are sent only while ansi_mode is on.
#pragma once
#include <cstdint>

// 1: local session, nothing is handed to the serial driver. Set from the
// drop file.
extern int16_t local_mode;
// Nonzero: ANSI sequences are sent. Set from the drop file, toggled by "C".
extern int16_t ansi_mode;

// The colour table: each resets the attributes, the bright ones set bold,
// then the foreground colour.
extern const char color_black[];           // "\x1b[0;30m"
extern const char color_red[];             // "\x1b[0;31m"
extern const char color_green[];           // "\x1b[0;32m"
extern const char color_yellow[];          // "\x1b[0;33m"
extern const char color_blue[];            // "\x1b[0;34m"
extern const char color_magenta[];         // "\x1b[0;35m"
extern const char color_cyan[];            // "\x1b[0;36m"
extern const char color_white[];           // "\x1b[0;37m"
extern const char color_bright_black[];    // "\x1b[0;1;30m"
extern const char color_bright_red[];      // "\x1b[0;1;31m" errors and warnings
extern const char color_bright_green[];    // "\x1b[0;1;32m" prompt head, chat
extern const char color_bright_yellow[];   // "\x1b[0;1;33m" normal text
extern const char color_bright_blue[];     // "\x1b[0;1;34m"
extern const char color_bright_magenta[];  // "\x1b[0;1;35m"
extern const char color_bright_cyan[];     // "\x1b[0;1;36m" exit banner
extern const char color_bright_white[];    // "\x1b[0;1;37m" the caller's typing

// Writes text to the local console only, byte by byte through DOS console
// output (so through the ANSI driver and the screen guard); nothing is sent.
void local_print(const char* text);

// Writes text locally and, unless local_mode, sends it to the caller; no
// line counting, no beep.
void direct_print(const char* text);

// Writes an ANSI sequence locally and to the caller; nothing when ansi_mode is 0.
void put_color(const char* sequence);

// Clears the local work area (rows 0 to 22) and the caller's screen
// ("\x1b[2J" with ANSI, else a form feed).
void clear_screen();

// Sends the caller's half of clear_screen alone ("\x1b[2J" with ANSI, else
// a form feed), in a local session too; the caller checks local_mode.
void clear_caller_screen();

// Ends count lines (1 to 255) on both sides, running the page check after each.
void new_lines(uint8_t count);

// put_string's two flags, in the order it takes them; each acts only when 1.
constexpr uint8_t NO_BEEP = 0;
constexpr uint8_t BEEP = 1;  // a BEL to a remote caller, after the text and its line end
constexpr uint8_t NO_NEWLINE = 0;
constexpr uint8_t NEWLINE = 1;  // one line end through new_lines, after the text

// Writes text on both sides; then, with newline NEWLINE, one line end; then,
// with beep BEEP, a BEL to a remote caller.
void put_string(const char* text, uint8_t beep, uint8_t newline);

// Erases count characters to the left ("\b \b") on both sides; nothing for 0 or less.
void erase_chars(int16_t count);

// Removes a prompt just shown, as wide as its plain text: with ANSI the
// cursor goes back that many columns and the line is erased from there
// (put_color "\x1b[<width>D\x1b[K"), without it erase_chars(width).
void erase_prompt(const char* plain_text);

// Writes one byte on both sides, untranslated; a LF byte runs the page check.
void put_char(int16_t c);
