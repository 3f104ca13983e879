// The ANSI console driver's state machine.
#include "platform/machine/ansi.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/bios.h"
#include "platform/machine/machine.h"
#include "platform/machine/video.h"
#include "platform/pc.h"

namespace machine {

namespace {

using ascii::BEL;
using ascii::BS;
using ascii::TAB;
using ascii::LF;
using ascii::CR;
using ascii::CAN;
using ascii::SUB;
using ascii::ESC;
constexpr int TAB_WIDTH = 8;

// Calls a vector on one machine: how the driver's requests reach the
// INT_VIDEO of the machine it belongs to, through the thin callers of bios.h.
struct OnMachine {
    Machine* machine;
    void operator()(int vector, Regs& regs) const { machine->interrupt(vector, regs); }
};

// A place from the driver's int row and column.
ScreenPlace place(int row, int col) { return {static_cast<uint8_t>(row), static_cast<uint8_t>(col)}; }

// Clamps v into lo..hi.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Power-on state, on the same machine.
void AnsiDriver::reset() { *this = AnsiDriver(*machine_); }

// Reads the cursor of page 0 through the video interrupt.
void AnsiDriver::read_cursor(int* row, int* col) {
    const ScreenPlace cursor = video_read_cursor(OnMachine{machine_});
    *row = cursor.row;
    *col = cursor.column;
}

// Sets the cursor of page 0 through the video interrupt.
void AnsiDriver::set_cursor(int row, int col) {
    video_set_cursor(static_cast<uint8_t>(row), static_cast<uint8_t>(col), OnMachine{machine_});
}

// Blanks a window in attr through service 06h.
void AnsiDriver::blank_window(int top, int left, int bottom, int right, uint8_t attr) {
    video_scroll_up(0, attr, place(top, left), place(bottom, right), OnMachine{machine_});
}

// Scrolls a window up (VIDEO_SCROLL_UP) or down (VIDEO_SCROLL_DOWN) by
// lines, the new lines blank in attr.
void AnsiDriver::scroll_window(uint8_t service, int lines, int top, int left, int bottom, int right,
                               uint8_t attr) {
    video_scroll(service, static_cast<uint8_t>(lines), attr, place(top, left), place(bottom, right),
                 OnMachine{machine_});
}

// The character and attribute at (row, col) of page 0, as AH:AL; moves the cursor there.
uint16_t AnsiDriver::read_cell(int row, int col) {
    set_cursor(row, col);
    return video_read_char_attr(OnMachine{machine_});
}

// Writes a cell (AH:AL as read_cell gives it) at (row, col); moves the cursor there.
void AnsiDriver::write_cell(int row, int col, uint16_t cell) {
    set_cursor(row, col);
    video_write_char_attr(static_cast<uint8_t>(cell), static_cast<uint8_t>(cell >> 8), OnMachine{machine_});
}

// The shell's terminal of rows rows, or ANSI.SYS again with 0.
void AnsiDriver::set_terminal_rows(int rows) { terminal_rows_ = clamp(rows, 0, SCREEN_ROWS); }

// The last row of the shell's terminal, or of the screen.
int AnsiDriver::bottom_row() const { return terminal_rows_ > 0 ? terminal_rows_ - 1 : LAST_ROW; }

// The attribute of the colours and renditions selected.
uint8_t AnsiDriver::attribute() const { return rendition_.attribute(); }

// A control sequence or a string, with or without an ESC just seen in it.
bool AnsiDriver::in_sequence() const {
    return state_ == State::csi || state_ == State::string || state_ == State::string_esc;
}

// Enters state with no bytes of the new sequence counted yet.
void AnsiDriver::begin_sequence(State state) {
    state_ = state;
    sequence_bytes_ = 0;
}

// One byte into the state machine. A sequence still open at a line end or
// past its length bound is given up, and the byte is handled as text.
void AnsiDriver::put(uint8_t c) {
    if (in_sequence() && (c == CR || c == LF || ++sequence_bytes_ > MAX_SEQUENCE_BYTES)) state_ = State::text;
    switch (state_) {
    case State::text: text(c); break;
    case State::escape: escape(c); break;
    case State::csi: csi(c); break;
    case State::string:
        if (c == BEL || c == CAN || c == SUB) state_ = State::text;
        else if (c == ESC) state_ = State::string_esc;
        break;
    case State::string_esc:
        if (c == '\\') state_ = State::text;
        else escape(c);
        break;
    case State::charset: state_ = State::text; break;
    }
}

// Text: ESC starts a sequence, TAB expands, CR LF BS BEL go to teletype,
// every other byte is a glyph.
void AnsiDriver::text(uint8_t c) {
    if (c == ESC) {
        state_ = State::escape;
    } else if (c == TAB) {
        int row, col;
        read_cursor(&row, &col);
        for (int n = TAB_WIDTH - col % TAB_WIDTH; n > 0; --n) write_printable(' ');
    } else if (c == CR || c == LF || c == BS || c == BEL) {
        teletype(c);
    } else {
        write_printable(c);
    }
}

// After ESC: '[' opens a control sequence; string and charset introducers
// are followed to their end; any other byte ends a two-byte sequence.
void AnsiDriver::escape(uint8_t c) {
    if (c == '[') {
        begin_sequence(State::csi);
        param_count_ = 0;
        param_started_ = false;
        private_ = false;
        for (int& p : params_) p = 0;
    } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
        begin_sequence(State::string);
    } else if (c == '(' || c == ')' || c == '*' || c == '+') {
        state_ = State::charset;
    } else if (c == ESC) {
        state_ = State::escape;
    } else if (c == CAN || c == SUB) {
        state_ = State::text;
    } else if (c < 0x20) {
        state_ = State::text;
        text(c);
    } else {
        state_ = State::text;
    }
}

// Inside ESC [: digits and ';' build parameters, a marker or intermediate
// makes the sequence one we do not act on, a final byte ends it. BS and BEL
// act inside it (CR and LF end it, in put).
void AnsiDriver::csi(uint8_t c) {
    if (c >= '0' && c <= '9') {
        if (param_count_ == 0) param_count_ = 1;
        int& p = params_[param_count_ - 1];
        p = p * 10 + (c - '0');
        if (p > PARAM_LIMIT) p = PARAM_LIMIT;
        param_started_ = true;
    } else if (c == ';') {
        if (param_count_ == 0) param_count_ = 1;
        if (param_count_ < MAX_PARAMS) ++param_count_;
    } else if (c >= 0x3A && c <= 0x3F) {  // ':' and the private markers < = > ?
        private_ = true;
    } else if (c >= 0x20 && c <= 0x2F) {  // intermediate bytes
        private_ = true;
    } else if (c >= 0x40 && c <= 0x7E) {
        state_ = State::text;
        if (!private_) dispatch(c);
    } else if (c == ESC) {
        state_ = State::escape;
    } else if (c == CAN || c == SUB || c >= 0x7F) {
        state_ = State::text;
    } else if (c == BS || c == BEL) {
        teletype(c);
    }
}

// Parameter i as given (0 when absent).
int AnsiDriver::raw_param(int i) const { return i < param_count_ ? params_[i] : 0; }

// Parameter i, or def when absent or 0.
int AnsiDriver::count_param(int i, int def) const {
    const int p = raw_param(i);
    return p == 0 ? def : p;
}

// Runs the control sequence that final byte f ends.
void AnsiDriver::dispatch(uint8_t f) {
    if (terminal_rows_ > 0 && dispatch_terminal(f)) return;
    switch (f) {
    case 'm': select_graphic_rendition(); break;
    case 'H':
    case 'f': move_cursor_to(count_param(0, 1) - 1, count_param(1, 1) - 1); break;
    case 'A': move_cursor_by(-count_param(0, 1), 0); break;
    case 'B': move_cursor_by(count_param(0, 1), 0); break;
    case 'C': move_cursor_by(0, count_param(0, 1)); break;
    case 'D': move_cursor_by(0, -count_param(0, 1)); break;
    case 'J':
        if (raw_param(0) == 2) erase_display();
        break;
    case 'K': erase_line(); break;
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    default: break;
    }
}

// The shell terminal's own sequences; the rest are ANSI.SYS's.
bool AnsiDriver::dispatch_terminal(uint8_t f) {
    const int n = count_param(0, 1);
    switch (f) {
    case 'J': erase_in_display(); return true;
    case '@': insert_chars(n); return true;
    case 'P': delete_chars(n); return true;
    case 'X': erase_chars(n); return true;
    case 'L': shift_lines(VIDEO_SCROLL_DOWN, n); return true;
    case 'M': shift_lines(VIDEO_SCROLL_UP, n); return true;
    case 'S': scroll_rows(n); return true;
    case 'T': scroll_rows(-n); return true;
    case 'G': {
        int row, col;
        read_cursor(&row, &col);
        move_cursor_to(row, n - 1);
        return true;
    }
    case 'd': {
        int row, col;
        read_cursor(&row, &col);
        move_cursor_to(n - 1, col);
        return true;
    }
    case 'I': tab_forward(n); return true;
    case 'Z': tab_back(n); return true;
    case 'b': repeat_last(n); return true;
    default: return false;
    }
}

// ED: 0 cursor to the end, 1 the start to the cursor, 2 all rows (homing,
// as ANSI.SYS does).
void AnsiDriver::erase_in_display() {
    const int mode = raw_param(0);
    if (mode == 2) {
        erase_display();
        return;
    }
    int row, col;
    read_cursor(&row, &col);
    const int bottom = bottom_row();
    if (mode == 0) {
        blank_window(row, col, row, LAST_COLUMN, attribute());
        if (row < bottom) blank_window(row + 1, 0, bottom, LAST_COLUMN, attribute());
    } else if (mode == 1) {
        if (row > 0) blank_window(0, 0, row - 1, LAST_COLUMN, attribute());
        blank_window(row, 0, row, col, attribute());
    }
    set_cursor(row, col);
}

// ICH: the rest of the line moves n columns right; blanks come in.
void AnsiDriver::insert_chars(int n) {
    int row, col;
    read_cursor(&row, &col);
    n = clamp(n, 1, SCREEN_COLUMNS - col);
    for (int x = LAST_COLUMN; x >= col + n; --x) write_cell(row, x, read_cell(row, x - n));
    blank_window(row, col, row, col + n - 1, attribute());
    set_cursor(row, col);
}

// DCH: n characters go, the rest of the line moves left; blanks at its end.
void AnsiDriver::delete_chars(int n) {
    int row, col;
    read_cursor(&row, &col);
    n = clamp(n, 1, SCREEN_COLUMNS - col);
    for (int x = col; x + n <= LAST_COLUMN; ++x) write_cell(row, x, read_cell(row, x + n));
    blank_window(row, SCREEN_COLUMNS - n, row, LAST_COLUMN, attribute());
    set_cursor(row, col);
}

// ECH: n characters from the cursor blanked; the cursor stays.
void AnsiDriver::erase_chars(int n) {
    int row, col;
    read_cursor(&row, &col);
    n = clamp(n, 1, SCREEN_COLUMNS - col);
    blank_window(row, col, row, col + n - 1, attribute());
    set_cursor(row, col);
}

// IL (VIDEO_SCROLL_DOWN: n blank lines at the cursor row, the rows below
// move down) and DL (VIDEO_SCROLL_UP: n lines from the cursor row go, the
// rows below move up); the cursor goes to column 0.
void AnsiDriver::shift_lines(uint8_t service, int n) {
    int row, col;
    read_cursor(&row, &col);
    const int bottom = bottom_row();
    if (row > bottom) return;
    n = clamp(n, 1, bottom - row + 1);
    scroll_window(service, n, row, 0, bottom, LAST_COLUMN, attribute());
    set_cursor(row, 0);
}

// SU (n > 0) and SD (n < 0): every row of the terminal moves; the cursor stays.
void AnsiDriver::scroll_rows(int n) {
    int row, col;
    read_cursor(&row, &col);
    const int bottom = bottom_row();
    const int lines = clamp(n < 0 ? -n : n, 1, bottom + 1);
    scroll_window(n < 0 ? VIDEO_SCROLL_DOWN : VIDEO_SCROLL_UP, lines, 0, 0, bottom, LAST_COLUMN, attribute());
    set_cursor(row, col);
}

// CHT: on to the n-th next tab stop (every 8 columns), at most the last column.
void AnsiDriver::tab_forward(int n) {
    int row, col;
    read_cursor(&row, &col);
    set_cursor(row, clamp((col / TAB_WIDTH + n) * TAB_WIDTH, 0, LAST_COLUMN));
}

// CBT: back to the n-th previous tab stop, at least column 0.
void AnsiDriver::tab_back(int n) {
    int row, col;
    read_cursor(&row, &col);
    set_cursor(row, clamp(((col + TAB_WIDTH - 1) / TAB_WIDTH - n) * TAB_WIDTH, 0, LAST_COLUMN));
}

// REP: the last character written, n more times.
void AnsiDriver::repeat_last(int n) {
    n = clamp(n, 1, SCREEN_ROWS * SCREEN_COLUMNS);
    for (int i = 0; i < n; ++i) write_printable(last_printed_);
}

// SGR: each parameter changes the colours or renditions; none means 0.
void AnsiDriver::select_graphic_rendition() {
    const int n = param_count_ == 0 ? 1 : param_count_;
    for (int i = 0; i < n; ++i) rendition_.apply(raw_param(i));
}

// CUP: to (row, col), kept on the screen.
void AnsiDriver::move_cursor_to(int row, int col) {
    set_cursor(clamp(row, 0, bottom_row()), clamp(col, 0, LAST_COLUMN));
}

// CUU, CUD, CUF, CUB: relative moves stopping at the edges.
void AnsiDriver::move_cursor_by(int rows, int cols) {
    int row, col;
    read_cursor(&row, &col);
    set_cursor(clamp(row + rows, 0, std::max(row, bottom_row())), clamp(col + cols, 0, LAST_COLUMN));
}

// ED 2: the whole screen (the shell terminal's rows) blank in the current
// attribute, cursor home.
void AnsiDriver::erase_display() {
    blank_window(0, 0, bottom_row(), LAST_COLUMN, attribute());
    set_cursor(0, 0);
}

// EL: 0 cursor to line end, 1 line start to cursor, 2 the whole line.
void AnsiDriver::erase_line() {
    int row, col;
    read_cursor(&row, &col);
    const int mode = raw_param(0);
    if (mode == 0) blank_window(row, col, row, LAST_COLUMN, attribute());
    else if (mode == 1) blank_window(row, 0, row, col, attribute());
    else if (mode == 2) blank_window(row, 0, row, LAST_COLUMN, attribute());
}

// Remembers the cursor position.
void AnsiDriver::save_cursor() {
    int row, col;
    read_cursor(&row, &col);
    saved_row_ = static_cast<uint8_t>(row);
    saved_col_ = static_cast<uint8_t>(col);
}

// Goes back to the remembered position.
void AnsiDriver::restore_cursor() { set_cursor(saved_row_, saved_col_); }

// Character and attribute (09h, count 1), then the cursor one step on.
void AnsiDriver::write_printable(uint8_t c) {
    last_printed_ = c;
    video_write_char_attr(c, attribute(), OnMachine{machine_});
    // The cursor as the BIOS keeps it (a driver reads the BIOS data area
    // rather than calling 03h for every character).
    const TextScreen& screen = machine_->screen();
    const int row = screen.cursor_row, col = screen.cursor_col;
    // Inside a row the cursor steps right; at the last column the
    // teletype writes the character again and wraps (scrolling as the
    // BIOS does), so both ways leave the same screen.
    if (col < LAST_COLUMN) set_cursor(row, col + 1);
    else teletype(c);
}

// Teletype output of c.
void AnsiDriver::teletype(uint8_t c) { video_teletype(c, OnMachine{machine_}); }

}  // namespace machine
