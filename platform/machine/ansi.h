// The ANSI console driver behind DOS console output, as ANSI.SYS does it:
// a small state machine over the byte stream that turns text and escape
// sequences into video BIOS requests through INT_VIDEO of the machine it
// belongs to (so a hook on the vector sees everything).
//
//   printable byte      09h (character and the current attribute, count 1),
//                       then 0Eh teletype to advance, wrap and scroll
//   CR LF BS BEL        0Eh teletype
//   TAB                 spaces up to the next multiple of 8
//   ESC [ ... m         SGR 0 1 5 7 8 22 25 27 30-37 39 40-47 49
//   ESC [ r ; c H / f   cursor position (1-based, clamped to the screen)
//   ESC [ n A/B/C/D     cursor up, down, right, left (clamped)
//   ESC [ 2 J           blank rows 0-24 in the current attribute, home
//   ESC [ K (0 1 2)     erase in line
//   ESC [ s / u         save / restore the cursor position
// Any other sequence (private ones such as ESC [ ? 25 l, OSC strings ended
// by BEL or ESC \, two-byte ESC sequences) is swallowed without effect.
// A sequence left open is given up at a line end (CR or LF, which then acts
// as usual) or after MAX_SEQUENCE_BYTES bytes (the bytes after that are
// text): a caller's stray ESC ] in a chat hides the sysop's typing for no
// longer than that.
//
// The sysop's shell is told TERM=ansi and a terminal of fewer rows than the
// screen. While it runs, set_terminal_rows(n) makes the driver that
// terminal: it keeps to rows 0 to n-1 (positions are clamped there, ED 2
// blanks only them) and also acts on the editing sequences that terminal
// description promises, which full-screen programs (less, vi, top) use:
//   ESC [ J (0 1 2)     erase below, above, all
//   ESC [ n @ / P       insert / delete n characters in the line
//   ESC [ n X           blank n characters from the cursor
//   ESC [ n L / M       insert / delete n lines from the cursor row down
//   ESC [ n S / T       scroll the rows up / down
//   ESC [ n G / d       to column n / row n
//   ESC [ n I / Z       forward / back n tab stops
//   ESC [ n b           repeat the last character written n times
// set_terminal_rows(0) goes back to ANSI.SYS on the whole screen, which is
// all that the door's output and a caller's chat bytes ever get.
#pragma once
#include <cstdint>

#include "platform/machine/rendition.h"

namespace machine {

class Machine;

class AnsiDriver {
public:
    // The driver of machine's console output.
    explicit AnsiDriver(Machine& machine) : machine_(&machine) {}

    // Feeds one byte of console output.
    void put(uint8_t c);

    // The attribute that text is written in now.
    uint8_t attribute() const;

    // Back to the power-on state: grey on black, no sequence in progress.
    void reset();

    // Becomes the shell's terminal of rows rows (1 to 25), or with 0 goes
    // back to ANSI.SYS on the whole screen. See the list above.
    void set_terminal_rows(int rows);

    // The rows of the shell's terminal, 0 when acting as ANSI.SYS.
    int terminal_rows() const { return terminal_rows_; }

private:
    enum class State : uint8_t {
        text,        // ordinary output
        escape,      // after ESC
        csi,         // after ESC [
        string,      // inside OSC/DCS/APC/PM/SOS text, until BEL or ST (ESC backslash)
        string_esc,  // ESC seen inside a string
        charset,     // ESC ( or ESC ): one designator byte follows
    };
    static constexpr int MAX_PARAMS = 16;
    // Bytes a control sequence or string may run to after its introducer.
    static constexpr int MAX_SEQUENCE_BYTES = 64;
    static constexpr int PARAM_LIMIT = 9999;

    // True while a control sequence or string is being swallowed.
    bool in_sequence() const;
    // Starts counting the bytes of a new sequence or string.
    void begin_sequence(State state);
    // Handles a byte in the text state.
    void text(uint8_t c);
    // Handles a byte after ESC.
    void escape(uint8_t c);
    // Handles a byte inside a control sequence.
    void csi(uint8_t c);
    // Runs a complete control sequence with final byte f.
    void dispatch(uint8_t f);
    // Parameter i, or def when absent or 0 (for counts and positions).
    int count_param(int i, int def) const;
    // Parameter i as given, 0 when absent.
    int raw_param(int i) const;

    // Sequence actions.
    void select_graphic_rendition();
    void move_cursor_to(int row, int col);
    void move_cursor_by(int rows, int cols);
    void erase_display();
    void erase_line();
    // The shell terminal's editing sequences; false for a final byte that
    // is not one of them.
    bool dispatch_terminal(uint8_t f);
    void erase_in_display();
    void insert_chars(int n);
    void delete_chars(int n);
    void erase_chars(int n);
    void shift_lines(uint8_t service, int n);
    void scroll_rows(int n);
    void tab_forward(int n);
    void tab_back(int n);
    void repeat_last(int n);
    // The last row the driver writes on.
    int bottom_row() const;
    void save_cursor();
    void restore_cursor();

    // Writes a printable byte in the current attribute and advances.
    void write_printable(uint8_t c);
    // Sends a byte to teletype.
    void teletype(uint8_t c);

    // Video BIOS requests through the machine's INT_VIDEO vector, on page 0.
    // The cursor's row and column.
    void read_cursor(int* row, int* col);
    // Puts the cursor.
    void set_cursor(int row, int col);
    // Blanks a window in attr (service 06h with no lines).
    void blank_window(int top, int left, int bottom, int right, uint8_t attr);
    // Scrolls a window up (VIDEO_SCROLL_UP) or down (VIDEO_SCROLL_DOWN) by
    // lines, the new lines blank in attr.
    void scroll_window(uint8_t service, int lines, int top, int left, int bottom, int right, uint8_t attr);
    // The character and attribute at (row, col) as AH:AL; moves the cursor there.
    uint16_t read_cell(int row, int col);
    // Writes a cell (AH:AL as read_cell gives it) at (row, col); moves the cursor there.
    void write_cell(int row, int col, uint16_t cell);

    State state_ = State::text;
    int params_[MAX_PARAMS] = {};
    int param_count_ = 0;
    int sequence_bytes_ = 0;  // bytes of the sequence or string so far
    bool param_started_ = false;
    bool private_ = false;  // '?', '<', '=' or '>' marker, or an intermediate byte
    Rendition rendition_;   // the colours SGR selected
    uint8_t saved_row_ = 0, saved_col_ = 0;
    int terminal_rows_ = 0;       // 0: ANSI.SYS; else the shell terminal's rows
    uint8_t last_printed_ = ' ';  // for repeat
    Machine* machine_;            // the machine whose INT_VIDEO the driver calls
};

}  // namespace machine
