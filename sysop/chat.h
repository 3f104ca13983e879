// The sysop chat: both sides type, both see, word wrap at 76 columns.
#pragma once
#include <cstdint>

// The chat's state, all 0 at load.
struct Chat {
    uint8_t active = 0;      // set for the whole chat
    uint8_t wrap_width = 0;  // 76 while a chat runs
    int8_t column = 0;       // characters on the current chat line
    int8_t word_len = 0;     // 0, or 1 + the tracked word's characters
    char word[90] = {};      // the tracked word
    int32_t start_time = 0;  // when the last chat began (seconds)
    int32_t end_time = 0;    // when it ended
};
extern Chat chat;

// Runs the chat until ESC or Ctrl-X; credits its whole minutes.
void sysop_chat();

// start nonzero: notes the chat's start; zero: gives the caller back its
// whole minutes (time_adjust) and runs the time check at once.
void chat_time_credit(int16_t start);

// Shows one character on both sides with wrap, backspace and line ends.
void chat_char(int16_t c);

// Starts a new line for a character arriving at a full line, taking the word along.
void chat_word_wrap(int16_t c);
