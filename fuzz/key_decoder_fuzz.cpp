// Fuzzes the key decoder that turns the sysop terminal's input into BIOS key
// words. An even first byte feeds the rest as raw terminal bytes, with the
// end of a batch of input after every (first byte / 2 % 16 + 1) bytes; an
// odd first byte reads the rest as operations: a byte, a decoded character,
// an ncurses key code, or the end of a batch. Checked: no input yields more
// keys than it has bytes, characters and key codes; no key word is 0000h
// (Ctrl-Break, which only the real key may give); every extended key (ASCII
// 00h) has a scan code the keyboard has. Build with -DPENDREL_FUZZ=ON and clang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "host/key_decoder.h"

namespace {

constexpr uint8_t OPERATIONS_MODE = 0x01;
constexpr unsigned BATCH_SIZES = 16;
// Highest scan code of a key the decoder may give (F12).
constexpr uint8_t HIGHEST_SCAN = SCAN_F12;

// The operations of the odd mode, by the low two bits of a byte.
enum Operation : uint8_t { FEED_BYTE = 0, FEED_CHAR = 1, FEED_CURSES_KEY = 2, END_OF_INPUT = 3 };

// Aborts on a key word no terminal input may give.
void check_keys(const std::deque<uint16_t>& keys, size_t inputs) {
    if (keys.size() > inputs) abort();
    for (uint16_t key : keys) {
        if (key == KEY_WORD_CTRL_BREAK) abort();
        const uint8_t scan = static_cast<uint8_t>(key >> 8);
        if ((key & 0xFF) == 0 && (scan == 0 || scan > HIGHEST_SCAN)) abort();
    }
}

// The even mode: raw bytes in batches.
void feed_bytes(const uint8_t* data, size_t size, unsigned batch) {
    host::KeyDecoder decoder;
    std::deque<uint16_t> keys;
    for (size_t i = 0; i < size; ++i) {
        decoder.feed_byte(data[i], keys);
        if ((i + 1) % batch == 0) decoder.end_of_input(keys);
    }
    decoder.end_of_input(keys);
    check_keys(keys, size);
}

// The odd mode: one operation per byte, with its operands after it.
void feed_operations(const uint8_t* data, size_t size) {
    host::KeyDecoder decoder;
    std::deque<uint16_t> keys;
    size_t inputs = 0;
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++] & 0x03;
        if (op == FEED_BYTE && at < size) {
            decoder.feed_byte(data[at++], keys);
            ++inputs;
        } else if (op == FEED_CHAR && at + 3 <= size) {
            const char32_t u = static_cast<char32_t>(data[at] << 16 | data[at + 1] << 8 | data[at + 2]);
            at += 3;
            decoder.feed_char(u, keys);
            ++inputs;
        } else if (op == FEED_CURSES_KEY && at + 2 <= size) {
            const int code = static_cast<int16_t>(data[at] << 8 | data[at + 1]);
            at += 2;
            decoder.feed_curses_key(code, keys);
            ++inputs;
        } else if (op == END_OF_INPUT) {
            decoder.end_of_input(keys);
        } else {
            break;
        }
    }
    decoder.end_of_input(keys);
    check_keys(keys, inputs);
}

}  // namespace

// One input, in the mode its first byte chooses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & OPERATIONS_MODE) != 0) feed_operations(data + 1, size - 1);
    else feed_bytes(data + 1, size - 1, (data[0] >> 1) % BATCH_SIZES + 1);
    return 0;
}
