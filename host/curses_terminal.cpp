// One terminal under ncursesw: the local screen drawn, the keyboard read.
#include "host/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cwchar>

#include "host/fatal_signals.h"
#include "host/host_state.h"
#include "platform/machine/cp437.h"

namespace host {

namespace {

// Curses colour numbers of the PC colours black, blue, green, cyan, red,
// magenta, brown, light grey.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How long ncurses waits after an ESC for the rest of a key's sequence.
constexpr int ESCAPE_DELAY_MS = 25;

// At most this many inputs are taken in one read_keys call.
constexpr int MAX_INPUTS_PER_READ = 512;

// Makes the character type locale UTF-8 so that ncurses draws and reads
// Unicode, without touching the other locale categories the door relies on.
void use_utf8_ctype() {
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return;
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) setlocale(LC_CTYPE, "en_US.UTF-8");
}

// The wide character drawn for a code page 437 byte: its glyph, or a space
// for 00h, or '?' when the terminal would draw it wider than one column.
wchar_t glyph_for(uint8_t b) {
    char32_t u = machine::cp437_glyph(b);
    if (u == 0) return L' ';
    wchar_t w = static_cast<wchar_t>(u);
    return wcwidth(w) == 1 ? w : L'?';
}

// Opens a second descriptor on fd as a stdio stream, closed on exec.
FILE* stream_on(int fd, const char* mode) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    FILE* f = fdopen(copy, mode);
    if (f == nullptr) ::close(copy);
    return f;
}

// Appends a terminfo string capability to buf when the terminal has it.
void append_capability(const char* name, char* buf, size_t size, size_t& length) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
    size_t n = std::strlen(value);
    if (length + n >= size) return;
    std::memcpy(buf + length, value, n);
    length += n;
}

}  // namespace

// The curses colour number of a PC colour.
short curses_color(int pc_color) { return PC_TO_CURSES[pc_color & 7]; }

// A PC attribute as terminal colours and attributes.
CellStyle cell_style(uint8_t attr, int colors) {
    bool bright = (attr & machine::ATTR_BRIGHT) != 0;
    CellStyle style{};
    style.fg = curses_color(attr & 7);
    style.bg = curses_color((attr & machine::ATTR_BG_MASK) >> 4);
    style.blink = (attr & machine::ATTR_BLINK) != 0;
    if (bright && colors >= 16) style.fg = static_cast<short>(style.fg + 8);
    else style.bold = bright;
    return style;
}

// Ends ncurses if the terminal is still taken.
CursesTerminal::~CursesTerminal() { close(); }

// Takes over the terminal on fd.
bool CursesTerminal::open(int fd, std::string* error) {
    if (is_open()) return true;
    if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) {
        if (error) *error = "not a terminal";
        return false;
    }
    use_utf8_ctype();
    install_fatal_signals();
    set_escdelay(ESCAPE_DELAY_MS);
    in_ = stream_on(fd, "r");
    out_ = stream_on(fd, "w");
    if (in_ != nullptr && out_ != nullptr) {
        screen_ = newterm(nullptr, out_, in_);
        if (screen_ == nullptr) screen_ = newterm("vt100", out_, in_);
    }
    if (screen_ == nullptr) {
        if (in_) fclose(in_);
        if (out_) fclose(out_);
        in_ = out_ = nullptr;
        tcsetattr(fd, TCSANOW, &saved_);
        if (error) *error = "the terminal type is unknown to ncurses";
        return false;
    }
    fd_ = fd;
    set_term(screen_);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    start_colors();
    prepare_leave_sequence();
    const char* leave_ca = tigetstr("rmcup");
    alternate_screen_ = leave_ca != nullptr && leave_ca != reinterpret_cast<char*>(-1) && *leave_ca != '\0';
    restorer_slot_ = add_terminal_restorer(restore_from_signal, this);
    seen_resumes_ = resume_count();
    force_redraw_ = true;
    size_note_.clear();
    noted_rows_ = noted_cols_ = 0;
    return true;
}

// Sets up colours, if the terminal has them.
void CursesTerminal::start_colors() {
    colors_ = has_colors() && start_color() == OK;
    color_count_ = colors_ ? COLORS : 0;
    std::memset(pairs_, 0, sizeof pairs_);
    next_pair_ = 1;
}

// The colour pair of a style, made the first time it is needed; pair 0 (the
// terminal's default) when the terminal has no pairs left.
short CursesTerminal::pair_for(const CellStyle& style) {
    short& pair = pairs_[style.fg & 15][style.bg & 7];
    if (pair != 0) return pair;
    if (next_pair_ >= COLOR_PAIRS) return 0;
    init_pair(next_pair_, style.fg, style.bg);
    pair = next_pair_++;
    return pair;
}

// Builds what the signal restorer writes: attributes off, cursor shown,
// keypad off, back to the main screen.
void CursesTerminal::prepare_leave_sequence() {
    leave_length_ = 0;
    append_capability("sgr0", leave_, sizeof leave_, leave_length_);
    append_capability("cnorm", leave_, sizeof leave_, leave_length_);
    append_capability("rmkx", leave_, sizeof leave_, leave_length_);
    append_capability("rmcup", leave_, sizeof leave_, leave_length_);
}

// Puts the terminal back from a signal handler: only write and tcsetattr.
void CursesTerminal::restore_from_signal(void* self) {
    auto* t = static_cast<CursesTerminal*>(self);
    if (t->fd_ < 0) return;
    if (t->leave_length_ > 0) {
        ssize_t ignored = write(t->fd_, t->leave_, t->leave_length_);
        (void)ignored;
    }
    tcsetattr(t->fd_, TCSANOW, &t->saved_);
}

// After a stop and continue: back into screen mode with a full redraw.
void CursesTerminal::resume_if_continued() {
    unsigned resumes = resume_count();
    if (resumes == seen_resumes_) return;
    seen_resumes_ = resumes;
    endwin();
    clearok(curscr, TRUE);
    doupdate();
    force_redraw_ = true;
}

// Draws the screen when it changed, or the note came or went.
void CursesTerminal::draw(const machine::TextScreen& screen) {
    if (!is_open()) return;
    set_term(screen_);
    resume_if_continued();
    if (note_until_ns_ != 0 && monotonic_ns() >= note_until_ns_) clear_note();
    if (!size_note_.empty() && monotonic_ns() >= size_note_until_ns_) {
        size_note_.clear();
        force_redraw_ = true;
    }
    if (!force_redraw_ && drawn_once_ && screen.generation == drawn_generation_) return;
    if (force_redraw_) {
        clearok(curscr, TRUE);
        note_small_size();
    }
    draw_cells(screen);
    draw_note(COLS < machine::TEXT_COLUMNS ? COLS : machine::TEXT_COLUMNS);
    force_redraw_ = false;
    drawn_once_ = true;
    drawn_generation_ = screen.generation;
    wnoutrefresh(stdscr);
    doupdate();
}

// Shows a note from the next draw.
void CursesTerminal::set_note(const std::string& text, int ms) {
    note_ = text;
    note_until_ns_ = ms > 0 ? monotonic_ns() + static_cast<int64_t>(ms) * 1000000 : 0;
    force_redraw_ = true;
}

// Takes the note away at the next draw.
void CursesTerminal::clear_note() {
    if (note_.empty()) return;
    note_.clear();
    note_until_ns_ = 0;
    force_redraw_ = true;
}

// After a resize (or at the start): a terminal smaller than the screen gets
// a note that says what is hidden and which size shows everything, for
// SIZE_NOTE_MS from each new small size; one large enough loses the note
// at once.
void CursesTerminal::note_small_size() {
    const bool small = LINES < machine::TEXT_ROWS || COLS < machine::TEXT_COLUMNS;
    if (!small) {
        noted_rows_ = noted_cols_ = 0;
        size_note_.clear();
        return;
    }
    if (LINES == noted_rows_ && COLS == noted_cols_) return;  // this size was told already
    noted_rows_ = LINES;
    noted_cols_ = COLS;
    std::string hidden;
    const int rows = machine::TEXT_ROWS - LINES;
    if (rows == 1) hidden = "the top row is";
    else if (rows > 1) hidden = "the top " + std::to_string(rows) + " rows are";
    if (COLS < machine::TEXT_COLUMNS)
        hidden = rows > 0 ? hidden.substr(0, hidden.rfind(' ')) + " and the right columns are"
                          : "the right columns are";
    size_note_ = " Terminal " + std::to_string(COLS) + "x" + std::to_string(LINES) + ": " + hidden +
                 " hidden; 80x25 or larger shows everything. ";
    size_note_until_ns_ = monotonic_ns() + static_cast<int64_t>(SIZE_NOTE_MS) * 1000000;
}

// The note over the top row, reversed: the size note while it lasts, else
// the caller's note.
void CursesTerminal::draw_note(int cols) {
    const std::string& note = size_note_.empty() ? note_ : size_note_;
    if (note.empty() || LINES < 1 || cols < 1) return;
    std::string line = note;
    line.resize(static_cast<size_t>(cols), ' ');
    wattr_set(stdscr, A_REVERSE, 0, nullptr);
    mvwaddnstr(stdscr, 0, 0, line.c_str(), cols);  // ERR at the very last cell is expected
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

// Writes every cell that fits, then places the cursor. A terminal of fewer
// rows than the screen shows the screen's bottom rows, so the status bar
// stays in view and the work area loses its top rows.
void CursesTerminal::draw_cells(const machine::TextScreen& screen) {
    static wchar_t glyphs[256];
    static bool glyphs_ready = false;
    if (!glyphs_ready) {
        for (int b = 0; b < 256; ++b) glyphs[b] = glyph_for(static_cast<uint8_t>(b));
        glyphs_ready = true;
    }
    int rows = LINES < machine::TEXT_ROWS ? LINES : machine::TEXT_ROWS;
    int cols = COLS < machine::TEXT_COLUMNS ? COLS : machine::TEXT_COLUMNS;
    const int top = machine::TEXT_ROWS - rows;  // screen rows left out above
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const machine::Cell& cell = screen.cells[r + top][c];
            CellStyle style = cell_style(cell.attr, color_count_);
            attr_t attrs = A_NORMAL;
            if (style.bold) attrs |= A_BOLD;
            if (style.blink) attrs |= A_BLINK;
            short pair = 0;
            if (colors_) pair = pair_for(style);
            else if ((cell.attr & machine::ATTR_BG_MASK) != 0) attrs |= A_REVERSE;
            wchar_t text[2] = {glyphs[cell.ch], L'\0'};
            cchar_t cc;
            setcchar(&cc, text, attrs, pair, nullptr);
            mvwadd_wch(stdscr, r, c, &cc);  // ERR at the very last cell is expected
        }
    }
    const int cursor_row = screen.cursor_row - top;
    bool show = screen.cursor_visible() && cursor_row >= 0 && cursor_row < rows && screen.cursor_col < cols;
    curs_set(show ? 1 : 0);
    if (show) wmove(stdscr, cursor_row, screen.cursor_col);
    leaveok(stdscr, show ? FALSE : TRUE);
}

// Reads every waiting key.
bool CursesTerminal::read_keys(std::deque<uint16_t>& keys) {
    if (!is_open()) return false;
    set_term(screen_);
    resume_if_continued();
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
    for (int i = 0; i < MAX_INPUTS_PER_READ; ++i) {
        wint_t wc = 0;
        int got = wget_wch(stdscr, &wc);
        if (got == ERR) break;
        if (got == KEY_CODE_YES) {
            if (wc == KEY_RESIZE) force_redraw_ = true;
            else decoder_.feed_curses_key(static_cast<int>(wc), keys);
        } else {
            decoder_.feed_char(static_cast<char32_t>(wc), keys);
        }
    }
    decoder_.end_of_input(keys);
    return true;
}

// Rings the bell, unless it rang less than BELL_INTERVAL_MS ago.
void CursesTerminal::beep() {
    if (!is_open() || !bell_pace_.ring_now(monotonic_ns())) return;
    set_term(screen_);
    ::beep();
}

// Ends ncurses and restores the terminal's modes.
void CursesTerminal::close() {
    if (!is_open()) return;
    remove_terminal_restorer(restorer_slot_);
    restorer_slot_ = -1;
    set_term(screen_);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    fclose(in_);
    fclose(out_);
    in_ = out_ = nullptr;
    tcsetattr(fd_, TCSANOW, &saved_);
    fd_ = -1;
    drawn_once_ = false;
}

}  // namespace host
