// Service numbers of the PC BIOS interrupts the door calls with int86().
//
// Video BIOS (INT_VIDEO, 10h), 80 x 25 text screen, page 0:
//   01h set cursor shape     CH start scan line (bit 5 hides), CL end line
//   02h set cursor position  BH page, DH row, DL column
//   03h read cursor          BH page -> DH row, DL column, CH/CL shape
//   06h scroll window up     AL lines (0 blanks), BH attribute for new lines,
//                            CH/CL top row/left column, DH/DL bottom row/right
//   07h scroll window down   the same registers; the ANSI driver's line
//                            insertion for the sysop's shell uses it
//   08h read char and attr   BH page -> AL char, AH attribute at the cursor
//   09h write char and attr  AL char, BL attribute, BH page, CX count; cursor stays
//   0Ah write char only      AL char, BH page, CX count; attributes stay
//   0Eh teletype output      AL char; BEL beeps, BS/CR/LF move, others are
//                            written and the cursor advances, wrapping at
//                            column 79; a LF or wrap on row 24 scrolls the
//                            whole screen. Cursor moves and scrolls are made
//                            through INT_VIDEO itself, so a hook sees them.
//   0Fh read video mode      -> AL mode (3, colour text), AH columns, BH page
// Keyboard BIOS (INT_KEYBOARD, 16h):
//   00h read key             waits; -> AH scan code, AL ASCII (0 for extended)
//   01h test for key         -> FLAG_ZF set when none; else ZF clear, AX the key
//                            (left in the buffer)
// Timer BIOS (INT_TIMER, 1Ah):
//   00h read tick count      -> CX:DX ticks since midnight (about 18.2 a
//                            second), AL midnight flag (nonzero once after
//                            midnight passed; the read clears it)
#pragma once
#include <cstdint>

#include "platform/ascii.h"
#include "platform/pc.h"

constexpr uint8_t VIDEO_SET_CURSOR_SHAPE = 0x01;
constexpr uint8_t VIDEO_SET_CURSOR = 0x02;
constexpr uint8_t VIDEO_READ_CURSOR = 0x03;
constexpr uint8_t VIDEO_SCROLL_UP = 0x06;
constexpr uint8_t VIDEO_SCROLL_DOWN = 0x07;
constexpr uint8_t VIDEO_READ_CHAR_ATTR = 0x08;
constexpr uint8_t VIDEO_WRITE_CHAR_ATTR = 0x09;
constexpr uint8_t VIDEO_WRITE_CHAR = 0x0A;
constexpr uint8_t VIDEO_TELETYPE = 0x0E;
constexpr uint8_t VIDEO_GET_MODE = 0x0F;

constexpr uint8_t KEYBOARD_READ = 0x00;
constexpr uint8_t KEYBOARD_STATUS = 0x01;

constexpr uint8_t TIMER_READ_TICKS = 0x00;

// Text screen geometry and the video modes the door knows.
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
constexpr int LAST_ROW = SCREEN_ROWS - 1;        // 18h
constexpr int LAST_COLUMN = SCREEN_COLUMNS - 1;  // 4Fh
constexpr uint8_t VIDEO_MODE_COLOR_TEXT = 3;
constexpr uint8_t VIDEO_MODE_MONO_TEXT = 7;

// A row and column of the text screen.
struct ScreenPlace {
    uint8_t row;
    uint8_t column;
    // As a register word: row in the high byte (DH or CH), column in the low.
    constexpr uint16_t word() const { return static_cast<uint16_t>(row << 8 | column); }
};

// Thin callers of the video BIOS for page 0. Each fills the registers of
// one service and calls INT_VIDEO through the vector table, so a hook on
// the vector (the screen guard) sees the request like any other. The door
// calls through int86(); a device of the machine (the ANSI driver) passes
// a call of its own machine's vector as the last argument.

// The door's way to a vector: int86().
struct Int86 {
    void operator()(int vector, Regs& regs) const { int86(vector, regs); }
};

// 01h: the cursor shape (CH:CL start and end scan lines).
inline void video_set_cursor_shape(uint16_t shape) {
    Regs r{};
    r.ah = VIDEO_SET_CURSOR_SHAPE;
    r.cx = shape;
    int86(INT_VIDEO, r);
}

// 02h: the cursor to row, column.
template <typename Call = Int86>
inline void video_set_cursor(uint8_t row, uint8_t column, Call call = {}) {
    Regs r{};
    r.ah = VIDEO_SET_CURSOR;
    r.dh = row;
    r.dl = column;
    call(INT_VIDEO, r);
}

// 03h: where the cursor is.
template <typename Call = Int86>
inline ScreenPlace video_read_cursor(Call call = {}) {
    Regs r{};
    r.ah = VIDEO_READ_CURSOR;
    call(INT_VIDEO, r);
    return {r.dh, r.dl};
}

// 06h or 07h (service): scrolls the window top_left..bottom_right by lines
// (0 blanks it), the new lines blank in attribute attr.
template <typename Call = Int86>
inline void video_scroll(uint8_t service, uint8_t lines, uint8_t attr, ScreenPlace top_left,
                         ScreenPlace bottom_right, Call call = {}) {
    Regs r{};
    r.ah = service;
    r.al = lines;
    r.bh = attr;
    r.cx = top_left.word();
    r.dx = bottom_right.word();
    call(INT_VIDEO, r);
}

// 06h: scrolls the window up by lines (0 blanks it).
template <typename Call = Int86>
inline void video_scroll_up(uint8_t lines, uint8_t attr, ScreenPlace top_left, ScreenPlace bottom_right,
                            Call call = {}) {
    video_scroll(VIDEO_SCROLL_UP, lines, attr, top_left, bottom_right, call);
}

// 08h: the character (low byte) and attribute (high byte) at the cursor.
template <typename Call = Int86>
inline uint16_t video_read_char_attr(Call call = {}) {
    Regs r{};
    r.ah = VIDEO_READ_CHAR_ATTR;
    call(INT_VIDEO, r);
    return r.ax;
}

// 09h: c in attribute attr at the cursor, once; the cursor stays.
template <typename Call = Int86>
inline void video_write_char_attr(uint8_t c, uint8_t attr, Call call = {}) {
    Regs r{};
    r.ah = VIDEO_WRITE_CHAR_ATTR;
    r.al = c;
    r.bl = attr;
    r.cx = 1;
    call(INT_VIDEO, r);
}

// 0Ah: c at the cursor, once, keeping the attribute there; the cursor stays.
inline void video_write_char(uint8_t c) {
    Regs r{};
    r.ah = VIDEO_WRITE_CHAR;
    r.al = c;
    r.cx = 1;
    int86(INT_VIDEO, r);
}

// 0Eh: c as a terminal would show it.
template <typename Call = Int86>
inline void video_teletype(uint8_t c, Call call = {}) {
    Regs r{};
    r.ah = VIDEO_TELETYPE;
    r.al = c;
    call(INT_VIDEO, r);
}

// 0Fh: the video mode.
inline uint8_t video_get_mode() {
    Regs r{};
    r.ah = VIDEO_GET_MODE;
    int86(INT_VIDEO, r);
    return r.al;
}

// Thin callers of the keyboard and timer BIOS, through the vector table
// like the video ones.

// 01h: true when a key waits, its word then in *key (left in the buffer).
inline bool keyboard_key_waiting(uint16_t* key = nullptr) {
    Regs r{};
    r.ah = KEYBOARD_STATUS;
    int86(INT_KEYBOARD, r);
    if ((r.flags & FLAG_ZF) != 0) return false;
    if (key != nullptr) *key = r.ax;
    return true;
}

// 00h: waits for a key and takes it.
inline uint16_t keyboard_read_key() {
    Regs r{};
    r.ah = KEYBOARD_READ;
    int86(INT_KEYBOARD, r);
    return r.ax;
}

// Timer 00h: the ticks since midnight; *midnight gets the midnight flag
// (which the read clears).
inline uint32_t timer_read_ticks(uint8_t* midnight = nullptr) {
    Regs r{};
    r.ah = TIMER_READ_TICKS;
    int86(INT_TIMER, r);
    if (midnight != nullptr) *midnight = r.al;
    return static_cast<uint32_t>(r.cx) << 16 | r.dx;
}

// The BIOS clock ticks once per TICK_DIVISOR periods of the timer's input
// clock (pit::INPUT_HZ in platform/ports.h): 1193180 / 65536 Hz.
constexpr uint32_t TICK_DIVISOR = 65536;

// Ticks of the BIOS clock in one day.
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

// BIOS scan codes of the keys the door and the host's key decoder name
// (high byte of a key).
constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;
constexpr uint8_t SCAN_TAB = 0x0F;
constexpr uint8_t SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_C = 0x2E;
constexpr uint8_t SCAN_F1 = 0x3B;
constexpr uint8_t SCAN_F5 = 0x3F;
constexpr uint8_t SCAN_F8 = 0x42;
constexpr uint8_t SCAN_F10 = 0x44;
constexpr uint8_t SCAN_HOME = 0x47;
constexpr uint8_t SCAN_UP = 0x48;
constexpr uint8_t SCAN_PGUP = 0x49;
constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_RIGHT = 0x4D;
constexpr uint8_t SCAN_END = 0x4F;
constexpr uint8_t SCAN_DOWN = 0x50;
constexpr uint8_t SCAN_PGDN = 0x51;
constexpr uint8_t SCAN_INSERT = 0x52;
constexpr uint8_t SCAN_DELETE = 0x53;
constexpr uint8_t SCAN_SHIFT_F1 = 0x54;  // Shift-F1 .. Shift-F10: 54h .. 5Dh
constexpr uint8_t SCAN_CTRL_F1 = 0x5E;   // Ctrl-F1 .. Ctrl-F10: 5Eh .. 67h
constexpr uint8_t SCAN_CTRL_F10 = 0x67;
constexpr uint8_t SCAN_F11 = 0x85;
constexpr uint8_t SCAN_F12 = 0x86;

// A BIOS key word: the scan code in the high byte, the ASCII byte (0 for an
// extended key) in the low one.
constexpr uint16_t key_word(uint8_t scan, uint8_t ascii) { return static_cast<uint16_t>(scan << 8 | ascii); }

// Key words with a name of their own.
constexpr uint16_t KEY_WORD_CTRL_BREAK = 0x0000;  // what the BIOS leaves for Ctrl-Break
constexpr uint16_t KEY_WORD_CTRL_C = key_word(SCAN_C, ascii::ETX);
constexpr uint16_t KEY_WORD_ESC = key_word(SCAN_ESC, ascii::ESC);
constexpr uint16_t KEY_WORD_BACKSPACE = key_word(SCAN_BACKSPACE, ascii::BS);
constexpr uint16_t KEY_WORD_TAB = key_word(SCAN_TAB, ascii::TAB);
constexpr uint16_t KEY_WORD_SHIFT_TAB = key_word(SCAN_TAB, 0);
constexpr uint16_t KEY_WORD_ENTER = key_word(SCAN_ENTER, ascii::CR);
constexpr uint16_t KEY_WORD_F5 = key_word(SCAN_F5, 0);
constexpr uint16_t KEY_WORD_F8 = key_word(SCAN_F8, 0);
constexpr uint16_t KEY_WORD_F10 = key_word(SCAN_F10, 0);
constexpr uint16_t KEY_WORD_HOME = key_word(SCAN_HOME, 0);
constexpr uint16_t KEY_WORD_UP = key_word(SCAN_UP, 0);
constexpr uint16_t KEY_WORD_PGUP = key_word(SCAN_PGUP, 0);
constexpr uint16_t KEY_WORD_END = key_word(SCAN_END, 0);
constexpr uint16_t KEY_WORD_DOWN = key_word(SCAN_DOWN, 0);
constexpr uint16_t KEY_WORD_PGDN = key_word(SCAN_PGDN, 0);
constexpr uint16_t KEY_WORD_CTRL_F10 = key_word(SCAN_CTRL_F10, 0);
