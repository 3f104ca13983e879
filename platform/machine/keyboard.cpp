// The keyboard BIOS and the default break handlers.
#include "platform/machine/keyboard.h"

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"

namespace machine {

// Appends at the tail unless all 15 places are taken.
bool KeyBuffer::push(uint16_t key) {
    if (count_ == CAPACITY) return false;
    keys_[(head_ + count_) % CAPACITY] = key;
    ++count_;
    return true;
}

// Removes the key at the head.
uint16_t KeyBuffer::take() {
    if (count_ == 0) return 0;
    const uint16_t key = keys_[head_];
    head_ = (head_ + 1) % CAPACITY;
    --count_;
    return key;
}

namespace {

// Service 00h: waits (idle) until a key is there, then takes it.
void read_key(Regs& regs, Machine& m) {
    if (!m.keys().available()) m.pump();
    while (!m.keys().available()) m.idle_wait();
    regs.ax = m.keys().take();
    m.activity();
}

// Service 01h: ZF set when no key waits; else ZF clear and AX the key.
void test_key(Regs& regs, Machine& m) {
    if (m.keys().available() || m.refill_keys()) {
        regs.ax = m.keys().peek();
        regs.flags = static_cast<uint16_t>(regs.flags & ~FLAG_ZF);
        return;
    }
    regs.flags |= FLAG_ZF;
    m.idle_poll();
}

}  // namespace

// Dispatches the services the door uses; others do nothing.
void keyboard_bios(Regs& regs) {
    Machine& m = current();
    if (regs.ah == KEYBOARD_READ) read_key(regs, m);
    else if (regs.ah == KEYBOARD_STATUS) test_key(regs, m);
}

// DOS's own 1Bh handler: the break is acted on at the next console output.
void default_ctrl_break(Regs&) { current().set_break_pending(true); }

// DOS's own 23h handler: the program ends.
void default_ctrl_c(Regs&) { dos_exit(0); }

}  // namespace machine
