// The script of a scenario: the builder methods that add its events, and
// the key words typed text becomes.
#include "tests/harness/scenario_script.h"

#include <cstring>
#include <utility>

namespace harness {

// The US keyboard key word for an ASCII character.
uint16_t key_word_for(char ch) {
    static const char* const ROWS[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const uint8_t FIRST_SCAN[] = {0x02, 0x10, 0x1E, 0x2B};
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c == '\r' || c == '\n') return KEY_WORD_ENTER;
    if (c == '\b') return KEY_WORD_BACKSPACE;
    if (c == 0x1B) return KEY_WORD_ESC;
    if (c == ' ') return 0x3900 | c;
    if (c == '\t') return 0x0F00 | c;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    for (int r = 0; r < 4; ++r) {
        const char* at = strchr(ROWS[r], lower);
        if (at && lower) return static_cast<uint16_t>(((FIRST_SCAN[r] + (at - ROWS[r])) << 8) | c);
    }
    if (c >= 1 && c <= 26) {  // Ctrl-letter: the letter's scan code
        const char* at = nullptr;
        for (int r = 1; r < 4 && !at; ++r) {
            at = strchr(ROWS[r], 'a' + c - 1);
            if (at) return static_cast<uint16_t>(((FIRST_SCAN[r] + (at - ROWS[r])) << 8) | c);
        }
    }
    return c;
}

// Adds an event to the script (the vector grows, then takes the event:
// GCC 12 warns falsely of an uninitialised string when push_back moves it).
Scenario& Scenario::add(Event e) {
    events_.resize(events_.size() + 1);
    events_.back() = std::move(e);
    return *this;
}

// One local key.
Scenario& Scenario::key(uint16_t bios_key) { return add(Event{script::Key{bios_key}}); }

// Local keys for text, one event per character.
Scenario& Scenario::type(const std::string& text) {
    for (char c : text) key(key_word_for(c));
    return *this;
}

// Bytes from the caller.
Scenario& Scenario::send(const std::string& bytes) { return add(Event{script::Send{bytes}}); }

// The virtual clock moves on.
Scenario& Scenario::wait(double seconds) { return add(Event{script::Wait{seconds}}); }

// Carrier drops.
Scenario& Scenario::hangup() { return add(Event{script::Hangup{}}); }

// The caller stops or resumes reading.
Scenario& Scenario::cts(bool high) { return add(Event{script::Cts{high}}); }

// Holds the script until text appears.
Scenario& Scenario::expect(const std::string& text) { return add(Event{script::Expect{text}}); }

// Runs fn in the child when reached.
Scenario& Scenario::call(std::function<void()> fn) { return add(Event{script::Call{std::move(fn)}}); }

}  // namespace harness
