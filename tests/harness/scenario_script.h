// The script of a scenario: its events as values, in the order the builder
// methods of Scenario (harness.h) added them.
//
// Index
//   script::Key / Send / Wait / Hangup / Cts / Expect / Call   one event each
//   Scenario::Event  one step of a script: any one of them
//   key_word_for     the key word Scenario::type gives a character
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "tests/harness/harness.h"

namespace harness {

namespace script {

// One local key word (scan << 8 | ASCII).
struct Key {
    uint16_t word = 0;
};

// Bytes from the caller on COM1.
struct Send {
    std::string bytes;
};

// The virtual clock moves on.
struct Wait {
    double seconds = 0;
};

// The caller's carrier drops.
struct Hangup {};

// The caller stops (false) or resumes (true) reading.
struct Cts {
    bool high = false;
};

// Holds the rest of the script until text has appeared.
struct Expect {
    std::string text;
};

// A function run in the child when reached.
struct Call {
    std::function<void()> fn;
};

}  // namespace script

// One step of a script.
struct Scenario::Event {
    std::variant<script::Key, script::Send, script::Wait, script::Hangup, script::Cts, script::Expect,
                 script::Call>
        step;
};

// A key word for an ASCII character: its US keyboard scan code where the
// door could care (Enter, Backspace, Esc, letters, digits, space).
uint16_t key_word_for(char ch);

}  // namespace harness
