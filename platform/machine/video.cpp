// The video BIOS: one small handler per service over the machine's screen.
#include "platform/machine/video.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/bios.h"
#include "platform/machine/machine.h"

namespace machine {

namespace {

using ascii::BEL;
using ascii::BS;
using ascii::LF;
using ascii::CR;

// The screen of the booted machine.
TextScreen& screen() { return current().screen(); }

// Marks the screen changed for renderers.
void touched(TextScreen& s) { ++s.generation; }

// 01h: CX is the new cursor shape.
void set_cursor_shape(Regs& regs) {
    TextScreen& s = screen();
    s.cursor_shape = regs.cx;
    touched(s);
}

// 02h: cursor of page BH to DH, DL (kept on the screen); other pages ignored.
void set_cursor(Regs& regs) {
    if (regs.bh != 0) return;
    TextScreen& s = screen();
    s.cursor_row = regs.dh > LAST_ROW ? LAST_ROW : regs.dh;
    s.cursor_col = regs.dl > LAST_COLUMN ? LAST_COLUMN : regs.dl;
    touched(s);
}

// 03h: DH, DL the cursor of page BH (0, 0 for other pages), CX the shape.
void read_cursor(Regs& regs) {
    const TextScreen& s = screen();
    regs.cx = s.cursor_shape;
    if (regs.bh != 0) {
        regs.dx = 0;
        return;
    }
    regs.dh = s.cursor_row;
    regs.dl = s.cursor_col;
}

// The window of a scroll request (CH,CL-DH,DL, kept on the screen) and how
// many lines it moves (AL; 0 or more than its height blanks it).
struct ScrollWindow {
    int top, left, bottom, right, lines;
    bool empty() const { return top > bottom || left > right; }
};

// Reads the window of service 06h or 07h from regs.
ScrollWindow scroll_window(const Regs& regs) {
    ScrollWindow w{regs.ch, regs.cl, regs.dh > LAST_ROW ? LAST_ROW : regs.dh,
                   regs.dl > LAST_COLUMN ? LAST_COLUMN : regs.dl, 0};
    const int height = w.bottom - w.top + 1;
    w.lines = (regs.al == 0 || regs.al > height) ? height : regs.al;
    return w;
}

// Row row of the window takes row from, or blanks of attr when from lies
// outside the window.
void fill_row(TextScreen& s, const ScrollWindow& w, int row, int from, uint8_t attr) {
    Cell* to = &s.cells[row][w.left];
    if (from >= w.top && from <= w.bottom) std::copy(&s.cells[from][w.left], &s.cells[from][w.right] + 1, to);
    else std::fill(to, &s.cells[row][w.right] + 1, Cell{' ', attr});
}

// 06h: moves the window up AL lines; new lines are blanks in attribute BH.
void scroll_up(Regs& regs) {
    const ScrollWindow w = scroll_window(regs);
    if (w.empty()) return;
    TextScreen& s = screen();
    for (int row = w.top; row <= w.bottom; ++row) fill_row(s, w, row, row + w.lines, regs.bh);
    touched(s);
}

// 07h: moves the window down AL lines; new lines at its top are blanks in
// attribute BH.
void scroll_down(Regs& regs) {
    const ScrollWindow w = scroll_window(regs);
    if (w.empty()) return;
    TextScreen& s = screen();
    for (int row = w.bottom; row >= w.top; --row) fill_row(s, w, row, row - w.lines, regs.bh);
    touched(s);
}

// 08h: AL the character, AH the attribute at the cursor of page 0.
void read_char_attr(Regs& regs) {
    const TextScreen& s = screen();
    const Cell& cell = s.cells[s.cursor_row][s.cursor_col];
    regs.al = cell.ch;
    regs.ah = cell.attr;
}

// Writes AL CX times from the cursor on; with_attr also sets attribute BL.
// The cursor stays; the run stops at the end of the screen.
void write_run(Regs& regs, bool with_attr) {
    if (regs.bh != 0) return;
    TextScreen& s = screen();
    int pos = s.cursor_row * SCREEN_COLUMNS + s.cursor_col;
    for (unsigned n = regs.cx; n > 0 && pos < SCREEN_ROWS * SCREEN_COLUMNS; --n, ++pos) {
        Cell& cell = s.cells[pos / SCREEN_COLUMNS][pos % SCREEN_COLUMNS];
        cell.ch = regs.al;
        if (with_attr) cell.attr = regs.bl;
    }
    touched(s);
}

// 09h: character and attribute.
void write_char_attr(Regs& regs) { write_run(regs, true); }

// 0Ah: character only.
void write_char(Regs& regs) { write_run(regs, false); }

// The bottom-row case of teletype: cursor placed, then the whole screen
// scrolled one line in the attribute found at the cursor.
void scroll_screen(uint8_t row, uint8_t col) {
    video_set_cursor(row, col);
    const uint8_t attr = static_cast<uint8_t>(video_read_char_attr() >> 8);
    video_scroll_up(1, attr, {0, 0}, {LAST_ROW, LAST_COLUMN});
}

// A line feed from (row, col): down one row, or a scroll on the last row.
void line_feed(uint8_t row, uint8_t col) {
    if (row < LAST_ROW) video_set_cursor(static_cast<uint8_t>(row + 1), col);
    else scroll_screen(row, col);
}

// 0Eh: AL written as a terminal would, all moves made through the interrupt.
void teletype(Regs& regs) {
    const uint8_t c = regs.al;
    const ScreenPlace cursor = video_read_cursor();
    const uint8_t row = cursor.row, col = cursor.column;
    switch (c) {
    case BEL: current().console().bell(); return;
    case BS:
        if (col > 0) video_set_cursor(row, static_cast<uint8_t>(col - 1));
        return;
    case CR: video_set_cursor(row, 0); return;
    case LF: line_feed(row, col); return;
    default: break;
    }
    video_write_char(c);
    if (col < LAST_COLUMN) video_set_cursor(row, static_cast<uint8_t>(col + 1));
    else line_feed(row, 0);
}

// 0Fh: AL the mode, AH the columns, BH the page.
void get_mode(Regs& regs) {
    regs.al = current().bios_byte(BDA_VIDEO_MODE);
    regs.ah = SCREEN_COLUMNS;
    regs.bh = 0;
}

using Service = void (*)(Regs&);

// Services by number (AH); nullptr: not provided.
constexpr Service SERVICES[] = {
    nullptr,           // 00h set mode
    set_cursor_shape,  // 01h
    set_cursor,        // 02h
    read_cursor,       // 03h
    nullptr,           // 04h light pen
    nullptr,           // 05h select page
    scroll_up,         // 06h
    scroll_down,       // 07h
    read_char_attr,    // 08h
    write_char_attr,   // 09h
    write_char,        // 0Ah
    nullptr,           // 0Bh palette
    nullptr,           // 0Ch write pixel
    nullptr,           // 0Dh read pixel
    teletype,          // 0Eh
    get_mode,          // 0Fh
};

}  // namespace

// Looks the service up and runs it.
void video_bios(Regs& regs) {
    if (regs.ah >= sizeof SERVICES / sizeof SERVICES[0]) return;
    Service service = SERVICES[regs.ah];
    if (service) service(regs);
}

}  // namespace machine
