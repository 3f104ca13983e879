// One terminal under ncursesw: the local screen drawn on it and the local
// keyboard read from it. The door's console (terminal_console.h) and the
// attach client (console_attach.h) both draw through it.
//
// Index
//   CellStyle / cell_style(attr, colors)  a PC attribute as terminal colours
//   curses_color     a PC colour as a curses colour number
//   SIZE_NOTE_MS     how long the note about a small terminal stays
//   CursesTerminal   one terminal under ncurses: takes it over, draws an
//                    80 x 25 screen (code page 437 glyphs as Unicode, 16
//                    colours, bright and blink), reads keys as BIOS words,
//                    and puts the terminal back exactly as it was found, on
//                    close and on fatal signals. On a terminal of fewer
//                    than 25 rows the status bar stays at the bottom and
//                    the work area loses its top rows; the sysop is told
//                    in a note on this terminal only, each time it becomes
//                    too small, until it is large enough again.
//
// A caller's byte never reaches the terminal raw: only cells of the screen
// are drawn, each as the glyph of its code page 437 byte.
#pragma once
#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "host/bell_pace.h"
#include "host/key_decoder.h"
#include "platform/machine/screen.h"

struct screen;  // ncurses' SCREEN

namespace host {

// How a cell's attribute is shown on a terminal with a given number of colours.
struct CellStyle {
    short fg;    // curses colour number (0-7, or 8-15 for bright when there are 16)
    short bg;    // curses colour number 0-7
    bool bold;   // bright foreground on a terminal of 8 colours
    bool blink;  // attribute bit 7
    bool operator==(const CellStyle&) const = default;
};

// The style of attribute attr on a terminal with colors colours: PC colour
// order (blue 1, red 4, brown 6) turned into curses order (red 1, blue 4,
// yellow 3); foreground bright as colours 8-15 when colors >= 16, else bold;
// background bits 4-6; blink bit 7.
CellStyle cell_style(uint8_t attr, int colors);

// The curses colour number of PC colour 0-7.
short curses_color(int pc_color);

// How long the note about a terminal smaller than 80 x 25 stays (it goes at
// once when the terminal grows large enough).
constexpr int SIZE_NOTE_MS = 10000;

// One terminal under ncurses.
class CursesTerminal {
public:
    CursesTerminal() = default;
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;
    ~CursesTerminal();

    // Takes over the terminal on fd (kept open by the caller until close):
    // saves its exact modes, starts ncurses on it in raw mode without echo,
    // with function keys and without waiting for input. Returns false with
    // a reason when it is no terminal or ncurses cannot drive it.
    bool open(int fd, std::string* error);

    // True between a successful open and close.
    bool is_open() const { return screen_ != nullptr; }

    // Draws the screen if it changed since the last draw (or after a resize
    // or a resume, or when a note came or went), as much of it as fits, and
    // puts the hardware cursor at the screen's cursor (hidden when its shape
    // hides it or its row is not shown). With fewer than 25 rows the bottom
    // rows of the screen are drawn (the status bar always in view) and the
    // top ones left out. Each time the terminal is found smaller than 80 x 25
    // at a new size, a note over the top row says so, for SIZE_NOTE_MS or
    // until the terminal is 80 x 25 or larger again; it stands in front of
    // a note of set_note's while it lasts.
    void draw(const machine::TextScreen& screen);

    // Shows text over the terminal's top row, reversed, from the next draw,
    // for ms milliseconds (0: until clear_note). Only this terminal shows
    // it; the screen drawn is left as it is.
    void set_note(const std::string& text, int ms);

    // Takes the note away from the next draw.
    void clear_note();

    // Reads every key waiting without blocking and appends their BIOS words.
    // Returns false once the terminal has hung up.
    bool read_keys(std::deque<uint16_t>& keys);

    // Rings the terminal's bell, at most once per BELL_INTERVAL_MS: a bell
    // within the interval after a ring is merged into it (bell_pace.h).
    void beep();

    // Ends ncurses and restores the terminal's modes as they were at open.
    void close();

    // True when the terminal has a separate full-screen buffer that close()
    // leaves, taking the drawn screen with it (terminfo smcup/rmcup).
    bool has_alternate_screen() const { return alternate_screen_; }

    // The terminal's descriptor, -1 when closed.
    int fd() const { return fd_; }

private:
    void start_colors();
    short pair_for(const CellStyle& style);
    void draw_cells(const machine::TextScreen& screen);
    void draw_note(int cols);
    void note_small_size();
    void resume_if_continued();
    void prepare_leave_sequence();
    static void restore_from_signal(void* self);

    int fd_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    struct screen* screen_ = nullptr;
    struct termios saved_ {};
    int restorer_slot_ = -1;
    bool colors_ = false;
    int color_count_ = 0;
    short pairs_[16][8] = {};
    short next_pair_ = 1;
    bool force_redraw_ = true;
    bool drawn_once_ = false;
    bool alternate_screen_ = false;
    uint32_t drawn_generation_ = 0;
    unsigned seen_resumes_ = 0;
    std::string note_;                // shown over the top row while not empty
    int64_t note_until_ns_ = 0;       // when it goes (0: when cleared)
    std::string size_note_;           // what a too small terminal hides, while not empty
    int64_t size_note_until_ns_ = 0;  // when it goes
    int noted_rows_ = 0;              // the small size it was given for (0: none)
    int noted_cols_ = 0;
    char leave_[128] = {};  // written by the signal restorer: attributes off, cursor on, main screen
    size_t leave_length_ = 0;
    KeyDecoder decoder_;
    BellPace bell_pace_;
};

}  // namespace host
