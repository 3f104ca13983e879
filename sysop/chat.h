// The sysop chat: both sides type, both see, word wrap at 76 columns.
#pragma once
#include <cstdint>

extern uint8_t chat_active;      // set for the whole chat
extern uint8_t chat_wrap_width;  // 76 while a chat runs
extern int8_t chat_column;       // characters on the current chat line
extern int8_t chat_word_len;     // 0, or 1 + the tracked word's characters
extern char chat_word[90];       // the tracked word

// Runs the chat until ESC or Ctrl-X; credits its whole minutes.
void sysop_chat();

// Shows one character on both sides with wrap, backspace and line ends.
void chat_char(int16_t c);

// Starts a new line for a character arriving at a full line, taking the word along.
void chat_word_wrap(int16_t c);
