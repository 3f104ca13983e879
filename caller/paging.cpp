// The page check, the MORE prompt and the text file display. Every line end
// sent is counted here; a file display pauses after each page with the
// prompt style its first byte chose.
#include "caller/paging.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "caller/input.h"
#include "caller/local_screen.h"
#include "caller/output.h"
#include "platform/ascii.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "serial/serial_port.h"
#include "session/session_hooks.h"
#include "session/utility.h"

Paging paging;

// Pause styles chosen by a file's first byte.
static constexpr uint8_t PAUSE_MORE = 0;
static constexpr uint8_t PAUSE_MORE_REDISPLAY = 1;
static constexpr uint8_t PAUSE_ANY_KEY = 2;

// First bytes of a text file that choose its pause style, and the byte skipped inside.
static constexpr int FIRST_BYTE_NO_PAUSE = '{';
static constexpr int FIRST_BYTE_ANY_KEY = '@';
using ascii::CTRL_Z;

// The record that art editors append to a file (after a Ctrl-Z, as a rule):
// SAUCE_SIZE bytes starting with SAUCE_ID, whose byte SAUCE_COMMENTS_AT
// counts the 64-byte lines of a comment block just before it, which starts
// with COMMENT_ID. None of it is part of the picture.
static constexpr long SAUCE_SIZE = 128;
static const char SAUCE_ID[] = "SAUCE00";
static constexpr size_t SAUCE_ID_LENGTH = sizeof SAUCE_ID - 1;
static constexpr size_t SAUCE_COMMENTS_AT = 104;
static const char COMMENT_ID[] = "COMNT";
static constexpr long COMMENT_ID_LENGTH = sizeof COMMENT_ID - 1;
static constexpr long COMMENT_LINE_SIZE = 64;

// The MORE prompts, plain and ANSI; the plain text gives the width erased.
static const char MORE_PROMPT_PLAIN[] = "MORE - [Y]es, [N]o, [C]ontinous ";
static const char MORE_PROMPT_ANSI[] =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, "
    "[\x1b[31mC\x1b[33m]ontinous\x1b[0m ";
static const char MORE_REDISPLAY_PROMPT_PLAIN[] = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
static const char MORE_REDISPLAY_PROMPT_ANSI[] =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, "
    "[\x1b[31mC\x1b[33m]ontinous, [\x1b[31mR\x1b[33m]edisplay\x1b[0m ";

// Size of the display's stream buffer (its file name buffer is DISPLAY_NAME_SIZE).
static constexpr size_t DISPLAY_BUFFER_SIZE = 4096;

// True when the waiting local key (not taken) is one the sysop acts on
// during output: Home, End, PgDn, PgUp or F1 to F10.
static bool sysop_key_waiting() {
    uint16_t key = 0;
    if (!local_key_waiting(&key)) return false;
    uint8_t scan = static_cast<uint8_t>(key >> 8);
    return scan == SCAN_HOME || scan == SCAN_END || scan == SCAN_PGDN || scan == SCAN_PGUP ||
           (scan >= SCAN_F1 && scan <= SCAN_F10);
}

// True for the answers the MORE prompt accepts.
static bool more_answer(int16_t key) {
    if (key == KEY_ENTER || key == ' ' || key == 'Y' || key == 'N' || key == 'C') return true;
    return key == 'R' && paging.pause_style != PAUSE_MORE;
}

// Shows the MORE prompt, waits for an accepted answer, erases the prompt and
// acts on the answer.
static void more_prompt() {
    bool redisplay = paging.pause_style != PAUSE_MORE;
    if (ansi_mode != 0)
        put_string(redisplay ? MORE_REDISPLAY_PROMPT_ANSI : MORE_PROMPT_ANSI, NO_BEEP, NO_NEWLINE);
    else put_string(redisplay ? MORE_REDISPLAY_PROMPT_PLAIN : MORE_PROMPT_PLAIN, NO_BEEP, NO_NEWLINE);
    int16_t key;
    do {
        hook_inactivity_check();
        key = key_fetch();
    } while (!more_answer(key));
    erase_prompt(redisplay ? MORE_REDISPLAY_PROMPT_PLAIN : MORE_PROMPT_PLAIN);
    put_color(color_bright_yellow);
    if (key == 'N') {
        new_lines(1);
        paging.display_abort = 1;
        paging.nonstop_mode = 0;
    } else if (key == 'C') {
        paging.nonstop_mode = 1;
    } else if (key == 'R') {
        paging.redisplay_request = 1;
    }
}

// Counts one output line, serves the sysop's keys, and pauses at a page boundary.
void page_check() {
    ++paging.line_count;
    if (sysop_key_waiting()) key_fetch();
    if (paging.line_count < paging.page_length) return;
    paging.line_count = 0;
    if (paging.page_length == 0) paging.nonstop_mode = 1;
    if (paging.nonstop_mode != 0) {
        if (key_peek() != 0) {
            int16_t key = key_fetch();
            if (key == KEY_CTRL_K || key == KEY_CTRL_X) paging.nonstop_mode = 0;
        }
        if (paging.nonstop_mode != 0) return;
    }
    hook_restart_inactivity();
    if (paging.pausing_enabled == 0) return;
    set_cursor_visible(1);
    if (paging.pause_style == PAUSE_ANY_KEY) press_any_key();
    else more_prompt();
    set_cursor_visible(0);
}

// Chooses the file to show: with ANSI, the name with "G" appended when that
// file is present. A name too long for the name buffer with the "G" is used
// as given.
const char* display_name(const char* name, char* buffer) {
    if (ansi_mode == 0 || strlen(name) + 2 > DISPLAY_NAME_SIZE) return name;
    snprintf(buffer, DISPLAY_NAME_SIZE, "%sG", name);
    if (file_missing(buffer) == 0) return buffer;
    return name;
}

// True when the length bytes at offset of file are text.
static bool bytes_at(FILE* file, long offset, const char* text, size_t length) {
    char found[SAUCE_ID_LENGTH];
    if (length > sizeof found || fseek(file, offset, SEEK_SET) != 0) return false;
    return fread(found, 1, length, file) == length && memcmp(found, text, length) == 0;
}

// How many bytes of the file are shown: all of them, or those before the
// art editor's record and its comment block when the file ends with one
// (the comment block only when its "COMNT" is where the record's count puts
// it). Leaves the stream at the start. LONG_MAX when the file cannot be
// measured (no seeking on it): it is then shown to its end.
static long shown_length(FILE* file) {
    if (fseek(file, 0, SEEK_END) != 0) return LONG_MAX;
    long size = ftell(file);
    long shown = size;
    unsigned char record[SAUCE_SIZE];
    if (size >= SAUCE_SIZE && fseek(file, size - SAUCE_SIZE, SEEK_SET) == 0 &&
        fread(record, 1, sizeof record, file) == sizeof record &&
        memcmp(record, SAUCE_ID, SAUCE_ID_LENGTH) == 0) {
        shown = size - SAUCE_SIZE;
        long block = COMMENT_ID_LENGTH + COMMENT_LINE_SIZE * record[SAUCE_COMMENTS_AT];
        if (record[SAUCE_COMMENTS_AT] != 0 && shown >= block &&
            bytes_at(file, shown - block, COMMENT_ID, COMMENT_ID_LENGTH))
            shown -= block;
    }
    if (size < 0 || fseek(file, 0, SEEK_SET) != 0) return LONG_MAX;
    return shown;
}

// Reads the first byte and sets the pause style it chooses; shows it unless
// it is a style code.
static void classify_first_byte(FILE* file) {
    int first = fgetc(file);
    if (first == FIRST_BYTE_NO_PAUSE) {
        paging.pausing_enabled = 0;
    } else if (first == FIRST_BYTE_ANY_KEY) {
        paging.pause_style = PAUSE_ANY_KEY;
    } else if (first != EOF) {
        put_char(static_cast<int16_t>(first));
        paging.pause_style = PAUSE_MORE_REDISPLAY;
    }
}

// Takes a key waiting on either side during the display, raw; returns true
// when it was Ctrl-K or Ctrl-X and the display is to stop.
static bool interrupt_key_taken() {
    int16_t key = 0;
    if (local_key_waiting()) {
        key = local_key_read();
        if (paging.nonstop_mode != 0 && key != KEY_CTRL_K && key != KEY_CTRL_X) return false;
    }
    if (local_mode == 0 && serial_rx_empty() == 0) {
        key = serial_get_char();
        if (paging.nonstop_mode != 0 && key != KEY_CTRL_K && key != KEY_CTRL_X) return false;
    }
    return key == KEY_CTRL_K || key == KEY_CTRL_X;
}

// Sends the file's bytes after the first and before byte shown, unless an
// N answer or an interrupt key stops it first.
static void display_bytes(FILE* file, long shown) {
    long position = 1;
    while (paging.display_abort == 0 && position < shown) {
        int byte = fgetc(file);
        if (byte == EOF) break;  // the end of the file, or a read error
        ++position;
        if (byte == CTRL_Z) continue;
        put_char(static_cast<int16_t>(byte));
        if (paging.redisplay_request != 0) {
            fseek(file, 0, SEEK_SET);
            position = 0;
            paging.redisplay_request = 0;
        }
        if (paging.pause_style == PAUSE_ANY_KEY) continue;
        if (key_peek() == 0) continue;
        if (interrupt_key_taken()) {
            paging.line_count = 0;
            new_lines(1);
            break;
        }
    }
}

// Shows a text file on both sides, paged by the style of its first byte. A
// read that fails ends the display as the end of the file would, and is
// told through display_failed like a file that cannot be opened.
void display_file(const char* name) {
    char name_buffer[DISPLAY_NAME_SIZE];
    const char* chosen = display_name(name, name_buffer);
    new_lines(1);
    hook_status_clock();
    paging.display_failed = 0;
    FILE* file = dos_fopen(chosen, "rb");
    if (file == nullptr) {
        paging.display_failed = 1;
        return;
    }
    void* buffer = dos_malloc(DISPLAY_BUFFER_SIZE);
    if (buffer != nullptr) setvbuf(file, static_cast<char*>(buffer), _IOFBF, DISPLAY_BUFFER_SIZE);
    paging.pausing_enabled = 1;
    paging.display_abort = 0;
    paging.nonstop_mode = 0;
    paging.line_count = 0;
    put_color(color_bright_yellow);
    const long shown = shown_length(file);
    if (shown > 0) classify_first_byte(file);
    set_cursor_visible(0);
    display_bytes(file, shown);
    if (ferror(file) != 0) paging.display_failed = 1;
    paging.pausing_enabled = 0;
    set_cursor_visible(1);
    fclose(file);
    dos_free(buffer);
    paging.pause_style = PAUSE_MORE;
    paging.redisplay_request = 0;
    new_lines(1);
}
