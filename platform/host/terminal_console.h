// The sysop's terminal: the local screen drawn with ncursesw and the local
// keyboard read from it.
//
// Index
//   CellStyle / cell_style(attr, colors)  a PC attribute as terminal colours
//   CursesTerminal   one terminal under ncurses: takes it over, draws an
//                    80 x 25 screen (code page 437 glyphs as Unicode, 16
//                    colours, bright and blink), reads keys as BIOS words,
//                    and puts the terminal back exactly as it was found, on
//                    close and on fatal signals. The door's console and the
//                    attach client both draw through it. On a terminal of
//                    fewer than 25 rows the status bar stays at the bottom
//                    and the work area loses its top rows; the sysop is told
//                    once, in a note on this terminal only.
//   TerminalChoice   which terminal a TerminalConsole takes
//   TerminalConsole  the SysopConsole on a terminal
//
// A caller's byte never reaches the terminal raw: only cells of the screen
// are drawn, each as the glyph of its code page 437 byte.
#pragma once
#include <termios.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/caller_devices.h"
#include "platform/host/key_decoder.h"
#include "platform/machine/console.h"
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
    // top ones left out; the first time the terminal is found smaller than
    // 80 x 25 a note says so, for SIZE_NOTE_MS.
    void draw(const machine::TextScreen& screen);

    // Shows text over the terminal's top row, reversed, from the next draw,
    // for ms milliseconds (0: until clear_note). Only this terminal shows
    // it; the screen drawn is left as it is.
    void set_note(const std::string& text, int ms);
    void clear_note();

    // Reads every key waiting without blocking and appends their BIOS words.
    // Returns false once the terminal has hung up.
    bool read_keys(std::deque<uint16_t>& keys);

    // Rings the terminal's bell.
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
    std::string note_;           // shown over the top row while not empty
    int64_t note_until_ns_ = 0;  // when it goes (0: when cleared)
    bool size_noted_ = false;    // the small-terminal note was given
    char leave_[128] = {};  // written by the signal restorer: attributes off, cursor on, main screen
    size_t leave_length_ = 0;
    KeyDecoder decoder_;
};

// How long an Auto console waits before it decides: the door's start-up
// opens the caller's line within that time, so a line on standard input is
// known before the terminal is taken.
constexpr int AUTO_SETTLE_MS = 300;

// The rows of the local screen's work area, and how many of its last lines
// stay on the terminal after the door has ended.
constexpr int WORK_AREA_ROWS = 23;
constexpr int LEFT_LINES = 12;

// How long the note about a terminal smaller than 80 x 25 stays.
constexpr int SIZE_NOTE_MS = 10000;

// Which terminal a TerminalConsole takes. No choice ever takes a terminal
// that carries the caller (see caller_devices.h): Auto passes it over, the
// other two refuse it.
enum class TerminalChoice {
    Auto,            // the controlling terminal, taken at the first present()
                     // or key poll once AUTO_SETTLE_MS have passed (the door
                     // has opened its line by then), unless standard input
                     // is not a terminal or has become the caller's line;
                     // standard input's terminal when there is no
                     // controlling one
    ControllingTty,  // the controlling terminal (headless without one)
    Device,          // a terminal device path
};
// ControllingTty and Device take their terminal at once, except that one
// which is standard input's or output's is taken only after AUTO_SETTLE_MS,
// like Auto: a caller's line on standard input (the stdio default) is known
// by then, and the terminal is refused before anything is drawn on it.

// The sysop's console on a terminal. Headless (the screen only in memory, no
// keys) when there is no terminal to take.
class TerminalConsole : public machine::SysopConsole {
public:
    // Opens the terminal as choice says; device is the path for Device.
    explicit TerminalConsole(TerminalChoice choice, const std::string& device = "");
    ~TerminalConsole() override;

    // Empty when the console started (or will start lazily, or runs headless
    // for want of a terminal); otherwise a one-line reason the device could
    // not be used (among them: it is the caller's own terminal).
    const std::string& error() const { return error_; }

    // What to do when a ControllingTty or Device console finds, after it was
    // made, that its terminal is the caller's (the caller's line was opened
    // on it later): called with the one-line reason once the console has
    // let go of the terminal without drawing on it again. The program ends
    // there with code 1; without a handler the console goes on headless.
    void on_refused(std::function<void(const std::string&)> handler) { on_refused_ = std::move(handler); }

    // Draws the screen when it changed.
    void present(const machine::TextScreen& screen) override;

    // Appends the keys typed since the last call, and a Ctrl-Break (0000h)
    // for each SIGINT; redraws the last screen after a resize or a resume.
    void poll_keys(std::deque<uint16_t>& keys) override;

    // Adds the terminal's descriptor.
    void wait_fds(std::vector<pollfd>& fds) override;

    // Rings the terminal's bell.
    void bell() override;

    // Keeps words for close() when a terminal is drawn on, or, in Auto mode
    // before the choice is made, when standard input's terminal would be
    // taken: close() then writes them on that terminal.
    bool keep_words(const std::string& text) override;

    // Ends ncurses and puts the terminal back exactly as it was found, with
    // the work area's last lines and any kept words left in view.
    void close() override;

    // True while a terminal is being drawn on.
    bool attended() const override { return terminal_.is_open(); }

private:
    int open_terminal(const char* path, bool missing_is_error);
    bool take(int fd, const char* path, bool missing_is_error);
    bool is_standard_terminal() const;
    void decide_auto();
    void settle();
    void let_go();
    void refuse(const std::string& path);
    static void caller_devices_changed(void* self);
    void leave_last_lines(int fd) const;
    int open_auto_terminal() const;

    bool decided_ = false;  // Auto: the terminal was taken, or will not be
    bool explicit_ = false; // ControllingTty or Device
    bool pending_ = false;  // explicit: fd_ is open, the terminal not yet taken
    int64_t created_ns_ = 0;
    int fd_ = -1;
    std::string path_;         // the terminal's path, for messages
    DeviceIdentity identity_;  // the device open on fd_
    std::function<void(const std::string&)> on_refused_;
    CursesTerminal terminal_;
    machine::TextScreen last_screen_;  // redrawn after a resize or a resume
    bool have_screen_ = false;
    std::string words_;   // kept for close()
    int words_fd_ = -1;   // the undecided Auto console's terminal, for the words
    std::string error_;
};

}  // namespace host
