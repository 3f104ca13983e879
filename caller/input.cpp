// Key fetch, line input and the any-key prompt. The caller's bytes wait in
// the serial receive ring, the sysop's keys in the BIOS keyboard buffer;
// key_fetch merges them, giving the caller priority.
#include "caller/input.h"

#include <cstring>

#include "caller/output.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "serial/serial_port.h"
#include "session/session_hooks.h"

// The any-key prompt, with and without ANSI (both 28 columns wide).
static const char ANY_KEY_PROMPT_ANSI[] = "\x1b[1;33;40mPress [\x1b[31mAny Key\x1b[33m] To Continue\x1b[0m ";
static const char ANY_KEY_PROMPT_PLAIN[] = "Press [Any Key] To Continue ";

// The range of printable keys, and the lower-case letters that are folded.
static constexpr int16_t FIRST_PRINTABLE = 0x20;
static constexpr int16_t LAST_PRINTABLE = 0x7E;
static constexpr int16_t FIRST_LOWER = 0x61;
static constexpr int16_t LAST_LOWER = 0x7A;
static constexpr int16_t CASE_DISTANCE = 0x20;
// The ASCII code in the low byte of a BIOS key word.
static constexpr uint16_t ASCII_MASK = 0x00FF;

// True when the BIOS has a local key waiting (keyboard service 01h).
bool local_key_waiting(uint16_t* key) { return keyboard_key_waiting(key); }

// Waits for a local key: its ASCII code, or 256 + scan code when that is 0.
int16_t local_key_read() {
    const uint16_t key = keyboard_read_key();
    const uint8_t ascii = static_cast<uint8_t>(key);
    if (ascii != 0) return ascii;
    return extended_key(key);
}

// Looks at the waiting local key, else at the caller's next byte; takes nothing.
int16_t key_peek() {
    uint16_t key = 0;
    if (local_key_waiting(&key)) return static_cast<int16_t>(key & ASCII_MASK);
    if (serial_port.rx.head == serial_port.rx.tail) return 0;
    return *serial_port.rx.tail;
}

// Folds a to z to upper case, except during a sysop chat.
static int16_t fold_case(int16_t key) {
    if (!hook_chat_open() && key >= FIRST_LOWER && key <= LAST_LOWER)
        return static_cast<int16_t>(key - CASE_DISTANCE);
    return key;
}

// Polls the caller's line, then the local keyboard, once; never waits.
int16_t key_fetch() {
    hook_status_clock();
    hook_time_check();
    if (local_mode == 0 && serial_rx_empty() == 0) {
        int16_t byte = serial_get_char();
        if (byte <= 0) return 0;
        return fold_case(byte);
    }
    if (!local_key_waiting()) return 0;
    int16_t key = local_key_read();
    if (!is_sysop_key(key)) return fold_case(key);
    return hook_sysop_key_action(key);
}

// Waits for the next nonzero key; the inactivity limit runs between polls.
static int16_t wait_for_key() {
    int16_t key = key_fetch();
    while (key == 0) {
        hook_inactivity_check();
        key = key_fetch();
    }
    return key;
}

// Edits the template in place into the caller's answer, with echo in bright
// white and Backspace; up to length + 1 printable characters are taken.
void line_input(char* answer) {
    put_color(color_bright_white);
    int16_t length = static_cast<int16_t>(strlen(answer));
    int16_t position = 0;
    hook_restart_inactivity();
    for (;;) {
        int16_t key = wait_for_key();
        if (key == KEY_STATUS_REDRAWN) {
            put_color(color_bright_white);
        } else if (key == KEY_BACKSPACE) {
            if (position > 0) {
                erase_chars(1);
                --position;
                answer[position] = ' ';
            }
        } else if (key == KEY_ENTER) {
            break;
        } else if (position <= length && key >= FIRST_PRINTABLE && key <= LAST_PRINTABLE) {
            answer[position] = static_cast<char>(key);
            console_putc(key);
            if (local_mode == 0) serial_send_char(static_cast<uint8_t>(key));
            ++position;
        }
    }
    trim_trailing_spaces(answer);
    new_lines(1);
}

// True for the keys that end the any-key pause.
static bool ends_any_key_pause(int16_t key) {
    return (key >= FIRST_PRINTABLE && key <= LAST_PRINTABLE) || key == KEY_ENTER || key == KEY_CTRL_X ||
           key == KEY_CTRL_K;
}

// Shows the any-key prompt, waits for an accepted key, and removes the prompt.
void press_any_key() {
    put_string(ansi_mode != 0 ? ANY_KEY_PROMPT_ANSI : ANY_KEY_PROMPT_PLAIN, NO_BEEP, NO_NEWLINE);
    hook_restart_inactivity();
    int16_t key;
    do {
        hook_inactivity_check();
        key = key_fetch();
    } while (!ends_any_key_pause(key));
    erase_prompt(ANY_KEY_PROMPT_PLAIN);
    put_color(color_bright_yellow);
}

// Cuts the trailing spaces (0x20 only) off text in place.
char* trim_trailing_spaces(char* text) {
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    text[length] = '\0';
    return text;
}
