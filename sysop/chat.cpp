// The sysop chat: the sysop at the local keyboard and the caller on the line
// type into one shared chat line, shown on both screens, with word wrap.
#include "sysop/chat.h"

#include <cstring>

#include "caller/input.h"
#include "caller/output.h"
#include "caller/paging.h"
#include "platform/ascii.h"
#include "platform/dos.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/utility.h"
#include "sysop/supervision.h"

Chat chat;

namespace {

// Line width of the chat.
constexpr uint8_t CHAT_WIDTH = 76;
// Seconds in a minute: the chat credits only whole minutes.
constexpr int32_t SECONDS_PER_MINUTE = 60;

// Characters the chat treats specially.
constexpr int16_t CHAR_SPACE = ' ';
constexpr int16_t CHAR_LINE_FEED = ascii::LF;
constexpr int16_t CHAR_DELETE = ascii::DEL;

// Writes one byte to the local console and, in a remote session, to the caller.
void chat_show(uint8_t c) {
    dos_console_out(c);
    if (local_mode == 0) serial_send_char(c);
}

// The sysop's part of a pass: every waiting local key, in bright green,
// until ESC, Ctrl-X or Ctrl-K. Returns the last key taken, or last when
// no key was waiting.
int16_t chat_sysop_side(int16_t last) {
    if (!local_key_waiting()) return last;
    put_color(color_bright_green);
    while (local_key_waiting()) {
        int16_t k = key_fetch();
        last = k;
        if (k == KEY_ESC || k == KEY_CTRL_X || k == KEY_CTRL_K) break;
        if (k == KEY_NONE) continue;
        // The status-redrawn value and the extended key codes are not characters.
        if (k < 1 || k > 255) continue;
        chat_char(k);
    }
    return last;
}

// The caller's part of a pass: every byte in the receive ring, in bright
// white, until the caller's Ctrl-X. Returns the last byte taken, or last
// when none was waiting.
int16_t chat_caller_side(int16_t last) {
    if (local_mode != 0 || serial_rx_empty() != 0) return last;
    put_color(color_bright_white);
    while (serial_rx_empty() == 0) {
        int16_t b = serial_get_char();
        last = b;
        if (b == KEY_CTRL_X) break;
        if (b == KEY_NONE) continue;
        chat_char(b);
    }
    return last;
}

// True for the two characters that rub out the one before.
bool is_backspace(int16_t c) { return c == KEY_BACKSPACE || c == CHAR_DELETE; }

}  // namespace

// Runs the chat until the last character taken in a pass is ESC or Ctrl-X;
// the time limit stands still meanwhile and the chat's whole minutes are
// given back afterwards.
void sysop_chat() {
    chat.active = 1;
    chat.wrap_width = CHAT_WIDTH;
    chat.column = 0;
    chat.word_len = 0;
    chat_time_credit(1);
    uint8_t pausing_noted = paging.pausing_enabled;

    put_color(color_bright_green);
    new_lines(2);
    put_string("Hi, This Is ", NO_BEEP, NO_NEWLINE);
    put_string(door_session.sysop_name, BEEP, NEWLINE);
    new_lines(1);

    int16_t last = 0;
    while (last != KEY_ESC && last != KEY_CTRL_X) {
        last = chat_sysop_side(last);
        last = chat_caller_side(last);
    }

    chat.active = 0;
    paging.pausing_enabled = pausing_noted;
    supervision.last_activity_time = rt_time();
    chat_time_credit(0);
    put_color(color_bright_yellow);
}

// Shows one character (1 to 255) on both sides: tracks the word begun by
// the last space, wraps at a full line, rubs out on backspace and DEL, and
// ends the line on CR.
void chat_char(int16_t c) {
    int16_t width = chat.wrap_width;

    if (c == CHAR_SPACE) {
        std::memset(chat.word, 0, sizeof chat.word);
        chat.word_len = 1;
        if (chat.column >= width) {
            c = KEY_ENTER;  // a space at a full line ends it instead
            chat.word_len = 0;
        }
    }
    if (c != CHAR_SPACE && chat.word_len != 0 && !is_backspace(c)) {
        chat.word[chat.word_len - 1] = static_cast<char>(c);
        ++chat.word_len;
    }

    if (is_backspace(c)) {
        if (chat.column > 0) {
            erase_chars(1);
            --chat.column;
            if (chat.word_len > 0) --chat.word_len;
        }
    } else if (chat.column >= width && c != KEY_ENTER) {
        chat_word_wrap(c);
    } else {
        chat_show(static_cast<uint8_t>(c));
        ++chat.column;
    }

    if (c == KEY_ENTER) {
        console_putc(CHAR_LINE_FEED);
        if (local_mode == 0) serial_send_char(CHAR_LINE_FEED);
        chat.column = 0;
        chat.word_len = 0;
        chat.word[0] = 0;
    }
}

// Starts a new line for c, which arrived at a full line: the tracked word
// (already holding c) is rubbed out at the end of the old line, with the
// space before it, and written again at the start of the new one. With no
// word tracked, c alone starts the new line.
void chat_word_wrap(int16_t c) {
    int16_t erase_count = 0;
    if (chat.word_len != 0) {
        erase_count = chat.word_len - 1;
        chat.word[chat.word_len - 1] = 0;
    } else {
        chat.word[0] = static_cast<char>(c);
        chat.word[1] = 0;
    }

    for (int16_t i = 0; i < erase_count; ++i) erase_chars(1);

    chat_show('\r');
    chat_show('\n');
    for (const char* p = chat.word; *p != '\0'; ++p) chat_show(static_cast<uint8_t>(*p));

    ++paging.line_count;
    chat.column = static_cast<int8_t>(std::strlen(chat.word));
    chat.word_len = 0;
    chat.word[0] = 0;
}

// start nonzero: notes the chat's start; zero: credits its whole minutes
// and runs the time check.
void chat_time_credit(int16_t start) {
    if (start != 0) {
        chat.start_time = rt_time();
        return;
    }
    chat.end_time = rt_time();
    int16_t credit = clamp16((chat.end_time - chat.start_time) / SECONDS_PER_MINUTE);
    door_session.time_adjust = clamp16(static_cast<long long>(door_session.time_adjust) + credit);
    time_check();
}
