// The local screen's memory: 80 x 25 cells of (character, attribute), page 0,
// as the colour text adapter holds it, with the cursor. The video BIOS writes
// it; the sysop's terminal and an attached console only read it.
#pragma once
#include <cstdint>

namespace machine {

constexpr int TEXT_ROWS = 25;
constexpr int TEXT_COLUMNS = 80;

// Attribute bits: low nibble foreground (bit 3 bright), bits 4-6 background,
// bit 7 blink.
constexpr uint8_t ATTR_FG_MASK = 0x0F;
constexpr uint8_t ATTR_BRIGHT = 0x08;
constexpr uint8_t ATTR_BG_MASK = 0x70;
constexpr uint8_t ATTR_BLINK = 0x80;
constexpr uint8_t ATTR_NORMAL = 0x07;  // light grey on black

// One character cell.
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = ATTR_NORMAL;
    bool operator==(const Cell&) const = default;
};

// The whole text screen and its cursor.
struct TextScreen {
    Cell cells[TEXT_ROWS][TEXT_COLUMNS];
    uint8_t cursor_row = 0;
    uint8_t cursor_col = 0;
    uint16_t cursor_shape = 0x0607;  // CH start, CL end; bit 5 of CH hides it
    uint32_t generation = 0;         // bumped on every change, for renderers

    // True while the cursor shape shows a cursor.
    bool cursor_visible() const { return (cursor_shape & 0x2000) == 0; }
};

}  // namespace machine
