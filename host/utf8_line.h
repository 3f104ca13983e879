// The ",utf8" option: for a caller whose terminal speaks UTF-8 rather than
// code page 437, an xterm-type terminal, made to show what a PC or BBS
// terminal would. Through the one code page 437 table (cp437.h):
//
// Out: bytes 80h-FFh, and the bytes below 20h (and 7Fh) that a terminal would
// not act on but the PC shows as glyphs (01h-06h, 0Eh-17h, 19h, 1Ch-1Fh,
// 7Fh: smileys, arrows, the house ...), go as their Unicode characters in
// UTF-8. NUL, a blank cell in PC art, goes out as a space: such terminals
// ignore NUL, and the art's columns would shift. The control bytes a
// terminal does act on pass unchanged: BEL, BS, HT, LF, VT, FF, CR, CAN, SUB
// and ESC. An escape sequence (ESC and what follows it up to the final byte
// of a CSI sequence) is held until it is whole and then passes unchanged,
// except where the terminal would move its cursor differently from a PC:
//
// Column 80. A PC moves the cursor to the next line as soon as a character
// is written in the last column (scrolling on the bottom row); such a
// terminal holds it in that column until the next character, so a cursor
// move, CR or LF after it acts from the wrong line. The line follows the
// caller's cursor through what it sends (characters, CR, LF, VT, FF, BS,
// TAB and the cursor sequences ANSI.SYS knows) and sends CR LF right after a
// character that lands in column 80, which leaves the cursor where the PC
// has it, scrolling on the bottom row as the PC does. A TAB that would reach
// column 80 goes as the spaces the PC writes for it. The column is known
// from the first CR, cursor position or clear screen on; before that nothing
// is added.
// Wider or taller terminals. Cursor forward (ESC [ n C) and down (ESC [ n B)
// stop at column 80 and row 25 as on a PC (a move with nothing left to do is
// not sent), and a position (ESC [ r ; c H or f) beyond them is sent as the
// last row or column. (A line feed still scrolls a taller terminal only at
// its own bottom row: the line does not know the terminal's height.)
// Clear screen. After ESC [ 2 J, which homes the cursor on a PC but not on
// such terminals, ESC [ H follows.
// Restore. ESC [ u restores the colours of the save too on such terminals,
// not on a PC: where the saved place is known it is sent as a position.
// In: UTF-8 is decoded (a character split between reads is kept until it is
// whole); ASCII passes, except DEL, which such terminals send for the
// Backspace key and which arrives as BS, the PC's Backspace; any other
// character arrives as its code page 437 byte when the door shows that byte
// as a character, and is dropped otherwise: a character with no byte, and
// the glyphs the PC shows for control bytes (an arrow typed must not arrive
// as Ctrl-X, nor a note as Enter). Malformed bytes are dropped.
#pragma once
#include <memory>
#include <string>

#include "host/line_filter.h"

namespace host {

class Utf8Line : public FilterLine {
public:
    explicit Utf8Line(std::unique_ptr<machine::LineEndpoint> inner) : FilterLine(std::move(inner)) {}

    size_t receive(uint8_t* buf, size_t max) override;
    // Decoded bytes not yet taken, or bytes waiting in the line below.
    bool input_buffered() override { return input_pos_ < input_.size() || inner_->input_buffered(); }
    void send(const uint8_t* data, size_t n) override;

private:
    static constexpr int UNKNOWN = -1;    // a place of the caller's cursor not known yet
    static constexpr int CSI_PARAMS = 2;  // the parameters the followed sequences use

    // Appends the line form of one door byte to out.
    void encode(uint8_t b, std::string& out);
    // A door byte outside escape sequences.
    void text(uint8_t b, std::string& out);
    // A character the caller's terminal shows: sent, and the cursor moved on.
    void printable(const char* glyph, size_t n, std::string& out);
    // A byte of the escape sequence being held.
    void sequence(uint8_t b, std::string& out);
    // The whole CSI sequence held, ending in final, as the caller is to get it.
    void csi_sequence(uint8_t final, std::string& out);
    // Sends the sequence held as it stands; back to text.
    void release(std::string& out);
    // CSI parameter i, or def when absent or 0.
    int count_param(int i, int def) const;
    // Decodes one line byte into input_.
    void decode(uint8_t b);

    enum class Out { Text, Escape, Csi } out_state_ = Out::Text;
    std::string held_;                      // the escape sequence being sent, from its ESC
    int params_[CSI_PARAMS] = {};           // its first parameters
    int param_count_ = 0;                   // how many parameters it has begun
    bool private_ = false;                  // a marker or intermediate: not a sequence ANSI.SYS acts on
    int row_ = UNKNOWN, column_ = UNKNOWN;  // the caller's cursor, from 0
    int saved_row_ = 0, saved_column_ = 0;  // the place ESC [ s saved (home before any)
    std::string input_;                     // decoded bytes for the door; input_pos_ taken
    size_t input_pos_ = 0;
    char32_t partial_ = 0;  // the character being decoded
    int need_ = 0;          // continuation bytes still to come
    int length_ = 0;        // its full length in bytes
};

// True for the bytes that pass as terminal controls rather than glyphs.
bool utf8_line_passes_control(uint8_t b);

}  // namespace host
