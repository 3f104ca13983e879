// Key fetch, line input and the any-key prompt: the caller's bytes and the
// sysop's keys merged into one stream of key codes.
//
// Key codes from key_fetch: 0 nothing; 1-255 an ordinary key (a-z folded to
// A-Z outside chat); 13 also after the sysop's shell or chat; KEY_STATUS_REDRAWN
// after a status bar page switch; KEY_CTRL_F10 for Ctrl-F10.
#pragma once
#include <cstdint>

#include "platform/ascii.h"
#include "platform/bios.h"

constexpr int16_t KEY_NONE = 0;
constexpr int16_t KEY_BACKSPACE = ascii::BS;
constexpr int16_t KEY_CTRL_K = ascii::VT;
constexpr int16_t KEY_ENTER = ascii::CR;
constexpr int16_t KEY_CTRL_X = ascii::CAN;
constexpr int16_t KEY_ESC = ascii::ESC;
constexpr int16_t KEY_STATUS_REDRAWN = -2;
constexpr int16_t KEY_EXTENDED = 0x100;  // 256 + scan code for extended local keys

// The key code local_key_read gives for a BIOS key word whose ASCII code is
// 0: 256 + its scan code. The sysop's keys are named by their key words.
constexpr int16_t extended_key(uint16_t key_word) {
    return static_cast<int16_t>(KEY_EXTENDED + (key_word >> 8));
}
constexpr int16_t KEY_F5 = extended_key(KEY_WORD_F5);              // 13Fh
constexpr int16_t KEY_F8 = extended_key(KEY_WORD_F8);              // 142h
constexpr int16_t KEY_F10 = extended_key(KEY_WORD_F10);            // 144h
constexpr int16_t KEY_HOME = extended_key(KEY_WORD_HOME);          // 147h
constexpr int16_t KEY_UP = extended_key(KEY_WORD_UP);              // 148h
constexpr int16_t KEY_END = extended_key(KEY_WORD_END);            // 14Fh
constexpr int16_t KEY_DOWN = extended_key(KEY_WORD_DOWN);          // 150h
constexpr int16_t KEY_PGDN = extended_key(KEY_WORD_PGDN);          // 151h
constexpr int16_t KEY_CTRL_F10 = extended_key(KEY_WORD_CTRL_F10);  // 167h

// The highest local key code that is an ordinary character; every other
// code a local key gives (extended keys, the character 255) is the sysop's.
constexpr int16_t LAST_ORDINARY_LOCAL_KEY = 254;
constexpr bool is_sysop_key(int16_t key) { return key < 1 || key > LAST_ORDINARY_LOCAL_KEY; }

// Waits for a local key: its ASCII code when nonzero, else 256 + scan code.
int16_t local_key_read();

// True while a key waits at the local keyboard (BIOS keyboard service 01h);
// its key word (scan code << 8 | ASCII) goes to *key when key is given.
// Nothing is taken.
bool local_key_waiting(uint16_t* key = nullptr);

// Looks without taking: a waiting local key's ASCII code (0 for an extended
// key), else the byte at the receive ring's tail, else 0.
int16_t key_peek();

// Polls both sides once, after the status clock and the time check; never waits.
int16_t key_fetch();

// Edits the space-filled template in place into the caller's answer (up to
// its length + 1 characters), with echo and Backspace; ends with a new line.
void line_input(char* answer);

// Shows "Press [Any Key] To Continue", waits for a key, removes the prompt.
void press_any_key();

// Cuts trailing spaces off text in place; returns text.
char* trim_trailing_spaces(char* text);
