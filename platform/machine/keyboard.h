// The keyboard BIOS: the 15-key type-ahead buffer of the BIOS data area and
// the services of interrupt 16h, plus the default Ctrl-Break (1Bh) and
// Ctrl-C (23h) handlers. Keys are BIOS key words (key_word in platform/bios.h).
#pragma once
#include <cstdint>

#include "platform/bios.h"
#include "platform/pc.h"

namespace machine {

// The BIOS type-ahead buffer: 15 keys, like a PC (its ring has 16 slots and
// one stays free). A key pushed into a full buffer is lost; the machine
// holds console keys in a type-ahead queue of its own until there is room.
class KeyBuffer {
public:
    static constexpr int CAPACITY = 15;

    // Adds a key; false (and the key dropped) when the buffer is full.
    bool push(uint16_t key);

    // True when at least one key waits.
    bool available() const { return count_ > 0; }

    // The oldest key, left in the buffer (0 when empty).
    uint16_t peek() const { return count_ ? keys_[head_] : 0; }

    // Takes the oldest key (0 when empty).
    uint16_t take();

    // How many keys wait.
    int count() const { return count_; }

    // Empties the buffer.
    void clear() { head_ = count_ = 0; }

private:
    uint16_t keys_[CAPACITY] = {};
    int head_ = 0;
    int count_ = 0;
};

// Interrupt 16h: services 00h (read, waiting) and 01h (test).
void keyboard_bios(Regs& regs);

// Default handler of vector 1Bh: notes a pending break for DOS.
void default_ctrl_break(Regs& regs);

// Default handler of vector 23h: ends the program as DOS does after Ctrl-C.
void default_ctrl_c(Regs& regs);

}  // namespace machine
