// Turns what a host terminal sends into PC keyboard BIOS key words
// (key_word and the named KEY_WORD_* in platform/bios.h), the form the
// keyboard buffer holds.
//
// Index
//   bios_key_for_ascii(c)     an ASCII byte as the PC keyboard would give it
//   bios_key_for_curses(code) an ncurses KEY_* code (F1, Home, ...), or -1
//   KeyDecoder                the stateful part: UTF-8 bytes, escape
//                             sequences that ncurses did not decode, and a
//                             lone Esc at the end of a batch of input
//
// Nothing here touches a terminal; the console and the attach client feed
// it what ncurses returns and pass the words on.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/bios.h"

namespace host {

// The control byte that detaches an attach client (Ctrl-]).
constexpr uint8_t DETACH_BYTE = 0x1D;

// The key word for an ASCII byte (00h..7Fh) with its US keyboard scan code:
// letters, digits and punctuation, Enter 1C0D, Esc 011B, Tab 0F09, control
// letters (Ctrl-C 2E03), and Backspace 0E08 for both 08h and 7Fh.
uint16_t bios_key_for_ascii(uint8_t c);

// The key word for an ncurses function key code (KEY_F(1) 3B00, KEY_HOME
// 4700, KEY_F(34) = Ctrl-F10 6700, KEY_BACKSPACE 0E08, ...), or -1 for a code
// that has no PC key (KEY_RESIZE, mouse, ...).
int bios_key_for_curses(int code);

// The key word for an escape sequence without its leading ESC ("[A",
// "OP", "[21;5~"), or -1 when it names no PC key.
int bios_key_for_sequence(const std::string& sequence);

// Decodes a stream of terminal input to key words. Feed it what arrives,
// then call end_of_input() when nothing more is waiting: an ESC not followed
// by a sequence within that batch is the Esc key.
class KeyDecoder {
public:
    // One byte from a terminal that sends UTF-8.
    void feed_byte(uint8_t b, std::deque<uint16_t>& out);

    // One character, already decoded (what get_wch returns): ASCII as its
    // key, other characters as their code page 437 byte with scan code 0,
    // dropped when the code page has none.
    void feed_char(char32_t u, std::deque<uint16_t>& out);

    // One ncurses function key code.
    void feed_curses_key(int code, std::deque<uint16_t>& out);

    // Nothing more is waiting: a pending lone ESC becomes the Esc key, and an
    // unfinished sequence is given back as the keys it was typed with.
    void end_of_input(std::deque<uint16_t>& out);

private:
    enum class State { Ground, Escape, Sequence };
    void feed_ascii(uint8_t c, std::deque<uint16_t>& out);
    void emit_pending_as_keys(std::deque<uint16_t>& out);

    State state_ = State::Ground;
    std::string sequence_;  // the escape sequence so far, without ESC
    char32_t utf8_value_ = 0;
    int utf8_remaining_ = 0;
};

}  // namespace host
