// Host terminal input to PC keyboard BIOS key words.
#include "host/key_decoder.h"

#include <curses.h>

#include <cstdlib>
#include <vector>

#include "platform/ascii.h"
#include "platform/bios.h"
#include "platform/machine/cp437.h"

namespace host {

namespace {

// Scan codes of the US keyboard for the printable characters 20h..7Eh
// (shifted characters share the scan code of their key).
constexpr uint8_t PRINTABLE_SCAN[0x5F] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

using ascii::NUL, ascii::BS, ascii::TAB, ascii::CR, ascii::ESC, ascii::DEL;
constexpr uint8_t SCAN_2 = 0x03;  // Ctrl-2 gives NUL

// An extended key (ASCII 0).
constexpr uint16_t extended(uint8_t scan) { return key_word(scan, 0); }
// The key word of the n-th key (from 0) of a run of function keys whose
// scan codes follow each other from first (F1 to F10, Shift-F1 ...).
constexpr uint16_t extended_in_run(uint8_t first, int n) { return extended(static_cast<uint8_t>(first + n)); }

// The key word of a "~" sequence number (ESC [ n ~), or -1.
int tilde_key(int n) {
    switch (n) {
    case 1:
    case 7: return extended(SCAN_HOME);
    case 2: return extended(SCAN_INSERT);
    case 3: return extended(SCAN_DELETE);
    case 4:
    case 8: return extended(SCAN_END);
    case 5: return extended(SCAN_PGUP);
    case 6: return extended(SCAN_PGDN);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return extended_in_run(SCAN_F1, n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return extended_in_run(SCAN_F1, 5 + (n - 17));
    case 23: return extended(SCAN_F11);
    case 24: return extended(SCAN_F12);
    default: return -1;
    }
}

// The key word of a sequence's final letter (ESC [ A, ESC O P ...), or -1.
int letter_key(char final) {
    switch (final) {
    case 'A': return extended(SCAN_UP);
    case 'B': return extended(SCAN_DOWN);
    case 'C': return extended(SCAN_RIGHT);
    case 'D': return extended(SCAN_LEFT);
    case 'H': return extended(SCAN_HOME);
    case 'F': return extended(SCAN_END);
    case 'P': return extended(SCAN_F1);
    case 'Q': return extended(SCAN_F1 + 1);
    case 'R': return extended(SCAN_F1 + 2);
    case 'S': return extended(SCAN_F1 + 3);
    case 'Z': return KEY_WORD_SHIFT_TAB;
    default: return -1;
    }
}

// Applies a modifier parameter (2 Shift, 5 Ctrl) to a function key F1-F10;
// other keys keep their plain word, other modifiers are not PC keys.
int with_modifier(int key, int modifier) {
    if (key < 0 || modifier <= 1) return key;
    uint8_t scan = static_cast<uint8_t>(key >> 8);
    bool function_key = scan >= SCAN_F1 && scan <= SCAN_F10 && (key & 0xFF) == 0;
    if (!function_key) return (modifier == 2 || modifier == 5) ? key : -1;
    if (modifier == 2) return extended_in_run(SCAN_SHIFT_F1, scan - SCAN_F1);
    if (modifier == 5) return extended_in_run(SCAN_CTRL_F1, scan - SCAN_F1);
    return -1;
}

// Splits "21;5" into numbers; false when something else is in it.
bool parse_parameters(const std::string& text, std::vector<int>& numbers) {
    numbers.assign(1, 0);
    bool any_digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            numbers.back() = numbers.back() * 10 + (c - '0');
            any_digit = true;
            if (numbers.back() > 1000) return false;
        } else if (c == ';') {
            numbers.push_back(0);
        } else {
            return false;
        }
    }
    if (!any_digit) numbers.clear();
    return true;
}

// True for a byte that ends a control sequence.
bool is_final_byte(char c) { return c >= 0x40 && c <= 0x7E; }

constexpr size_t MAX_SEQUENCE = 16;

}  // namespace

// The key word for an ASCII byte.
uint16_t bios_key_for_ascii(uint8_t c) {
    switch (c) {
    case NUL: return key_word(SCAN_2, 0);
    case BS: return KEY_WORD_BACKSPACE;
    case DEL: return KEY_WORD_BACKSPACE;
    case TAB: return KEY_WORD_TAB;
    case CR: return KEY_WORD_ENTER;
    case ESC: return KEY_WORD_ESC;
    default: break;
    }
    if (c >= 0x20 && c < 0x7F) return key_word(PRINTABLE_SCAN[c - 0x20], c);
    if (c < 0x20) return key_word(PRINTABLE_SCAN['@' + c - 0x20], c);  // Ctrl-letter
    return 0;
}

// The key word for an ncurses function key code, or -1.
int bios_key_for_curses(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return extended_in_run(SCAN_F1, code - KEY_F(1));
    if (code == KEY_F(11)) return extended(SCAN_F11);
    if (code == KEY_F(12)) return extended(SCAN_F12);
    if (code >= KEY_F(13) && code <= KEY_F(22)) return extended_in_run(SCAN_SHIFT_F1, code - KEY_F(13));
    if (code >= KEY_F(25) && code <= KEY_F(34)) return extended_in_run(SCAN_CTRL_F1, code - KEY_F(25));
    switch (code) {
    case KEY_HOME: return extended(SCAN_HOME);
    case KEY_UP: return extended(SCAN_UP);
    case KEY_PPAGE: return extended(SCAN_PGUP);
    case KEY_LEFT: return extended(SCAN_LEFT);
    case KEY_RIGHT: return extended(SCAN_RIGHT);
    case KEY_END: return extended(SCAN_END);
    case KEY_DOWN: return extended(SCAN_DOWN);
    case KEY_NPAGE: return extended(SCAN_PGDN);
    case KEY_IC: return extended(SCAN_INSERT);
    case KEY_DC: return extended(SCAN_DELETE);
    case KEY_BACKSPACE: return KEY_WORD_BACKSPACE;
    case KEY_ENTER: return KEY_WORD_ENTER;
    case KEY_BTAB: return KEY_WORD_SHIFT_TAB;
    default: return -1;
    }
}

// The key word for an escape sequence without its ESC, or -1.
int bios_key_for_sequence(const std::string& sequence) {
    if (sequence.size() < 2 || (sequence[0] != '[' && sequence[0] != 'O')) return -1;
    char final = sequence.back();
    std::vector<int> numbers;
    if (!parse_parameters(sequence.substr(1, sequence.size() - 2), numbers)) return -1;
    int modifier = numbers.size() >= 2 ? numbers[1] : 1;
    if (numbers.size() > 2) return -1;
    if (final == '~') {
        if (sequence[0] != '[' || numbers.empty()) return -1;
        return with_modifier(tilde_key(numbers[0]), modifier);
    }
    if (!numbers.empty() && numbers[0] != 1) return -1;
    return with_modifier(letter_key(final), modifier);
}

// One byte of UTF-8 input.
void KeyDecoder::feed_byte(uint8_t b, std::deque<uint16_t>& out) {
    if (b < 0x80) {
        utf8_remaining_ = 0;
        feed_char(b, out);
        return;
    }
    if ((b & 0xC0) == 0x80) {  // continuation
        if (utf8_remaining_ == 0) return;
        utf8_value_ = utf8_value_ << 6 | (b & 0x3F);
        if (--utf8_remaining_ == 0) feed_char(utf8_value_, out);
        return;
    }
    if ((b & 0xE0) == 0xC0) {
        utf8_value_ = b & 0x1F;
        utf8_remaining_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
        utf8_value_ = b & 0x0F;
        utf8_remaining_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
        utf8_value_ = b & 0x07;
        utf8_remaining_ = 3;
    } else utf8_remaining_ = 0;  // not UTF-8: dropped
}

// One decoded character.
void KeyDecoder::feed_char(char32_t u, std::deque<uint16_t>& out) {
    if (u < 0x80) {
        feed_ascii(static_cast<uint8_t>(u), out);
        return;
    }
    if (state_ != State::Ground) emit_pending_as_keys(out);
    int b = machine::cp437_from_unicode(u);
    if (b > 0) out.push_back(key_word(0, static_cast<uint8_t>(b)));
}

// One ncurses function key code.
void KeyDecoder::feed_curses_key(int code, std::deque<uint16_t>& out) {
    if (state_ != State::Ground) emit_pending_as_keys(out);
    int key = bios_key_for_curses(code);
    if (key >= 0) out.push_back(static_cast<uint16_t>(key));
}

// End of a batch of input.
void KeyDecoder::end_of_input(std::deque<uint16_t>& out) {
    if (state_ != State::Ground) emit_pending_as_keys(out);
}

// One ASCII byte, through the escape sequence state machine.
void KeyDecoder::feed_ascii(uint8_t c, std::deque<uint16_t>& out) {
    switch (state_) {
    case State::Ground:
        if (c == ESC) {
            state_ = State::Escape;
            sequence_.clear();
        } else {
            out.push_back(bios_key_for_ascii(c));
        }
        return;
    case State::Escape:
        if (c == '[' || c == 'O') {
            state_ = State::Sequence;
            sequence_.assign(1, static_cast<char>(c));
            return;
        }
        out.push_back(KEY_WORD_ESC);
        state_ = State::Ground;
        feed_ascii(c, out);
        return;
    case State::Sequence: {
        bool ss3 = sequence_[0] == 'O';
        if (c < 0x20 || c == DEL) {  // not part of a sequence
            emit_pending_as_keys(out);
            feed_ascii(c, out);
            return;
        }
        sequence_.push_back(static_cast<char>(c));
        if (ss3 || is_final_byte(static_cast<char>(c)) || sequence_.size() > MAX_SEQUENCE) {
            int key = bios_key_for_sequence(sequence_);
            if (key >= 0) out.push_back(static_cast<uint16_t>(key));
            state_ = State::Ground;  // unknown sequences are dropped
            sequence_.clear();
        }
        return;
    }
    }
}

// Gives back a pending ESC and the bytes after it as the keys they were.
void KeyDecoder::emit_pending_as_keys(std::deque<uint16_t>& out) {
    std::string pending = sequence_;
    state_ = State::Ground;
    sequence_.clear();
    out.push_back(KEY_WORD_ESC);
    for (char c : pending) out.push_back(bios_key_for_ascii(static_cast<uint8_t>(c)));
}

}  // namespace host
