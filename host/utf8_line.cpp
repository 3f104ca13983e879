// Code page 437 to UTF-8 on the way out, UTF-8 to code page 437 on the way in.
#include "host/utf8_line.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "platform/bios.h"
#include "platform/machine/cp437.h"

namespace host {

namespace {
using ascii::BEL, ascii::BS, ascii::TAB, ascii::LF, ascii::VT, ascii::FF, ascii::CR, ascii::CAN, ascii::SUB,
    ascii::ESC, ascii::DEL;
constexpr uint8_t CSI_INTRO = '[';
constexpr size_t READ_CHUNK = 256;
// The final bytes of the CSI sequences that ANSI.SYS acts on and the line follows.
constexpr uint8_t CURSOR_UP = 'A', CURSOR_DOWN = 'B', CURSOR_FORWARD = 'C', CURSOR_BACK = 'D';
constexpr uint8_t CURSOR_POSITION = 'H', CURSOR_POSITION_HVP = 'f';
constexpr uint8_t ERASE_IN_DISPLAY = 'J', SAVE_CURSOR = 's', RESTORE_CURSOR = 'u';
// ESC [ 2 J clears the screen; the cursor home sent after it.
constexpr int CLEAR_SCREEN = 2;
constexpr char CURSOR_HOME[] = "\x1b[H";
// What a PC sends its cursor to after a character in the last column.
constexpr char NEXT_LINE[] = "\r\n";
// As ANSI.SYS: a parameter stops growing here, and a sequence still open
// after this many bytes is given up (what follows is text).
constexpr int PARAM_LIMIT = 9999;
constexpr size_t MAX_SEQUENCE_BYTES = 64;
constexpr int TAB_WIDTH = 8;
// The first byte the door shows as a character rather than acts on.
constexpr uint8_t FIRST_PRINTABLE = 0x20;

// Bytes that may continue an escape sequence (parameters, intermediates, finals).
bool sequence_byte(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
// Final byte of a CSI sequence.
bool csi_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
// Private markers (':' '<' '=' '>' '?') and intermediate bytes.
bool csi_marker(uint8_t b) { return (b >= 0x3A && b <= 0x3F) || (b >= 0x20 && b <= 0x2F); }
// Smallest character of each UTF-8 length, to refuse overlong forms.
constexpr char32_t MIN_OF_LENGTH[] = {0, 0, 0x80, 0x800, 0x10000};

// The CSI sequence ESC [ n final.
std::string csi(int n, uint8_t final) { return "\x1b[" + std::to_string(n) + static_cast<char>(final); }
// The position sequence for (row, column), from 0.
std::string position(int row, int column, uint8_t final = CURSOR_POSITION) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + static_cast<char>(final);
}
// The next row down from row, which stays on the bottom row (scrolling); UNKNOWN stays.
int row_below(int row) { return row < 0 ? row : std::min(row + 1, LAST_ROW); }
}  // namespace

// The controls a terminal acts on.
bool utf8_line_passes_control(uint8_t b) {
    switch (b) {
    case BEL:
    case BS:
    case TAB:
    case LF:
    case VT:
    case FF:
    case CR:
    case CAN:
    case SUB:
    case ESC: return true;
    default: return false;
    }
}

// One door byte: escape sequences held until whole, the rest as text. A
// byte that cannot continue a sequence sends the sequence as it stands and
// is text again (ESC starts a new one).
void Utf8Line::encode(uint8_t b, std::string& out) {
    if (out_state_ != Out::Text) {
        if (b != ESC && sequence_byte(b)) {
            sequence(b, out);
            return;
        }
        release(out);
    }
    text(b, out);
}

// Controls raw, following the caller's cursor; printable ASCII raw,
// everything else (NUL included: its glyph is a space) as its glyph.
void Utf8Line::text(uint8_t b, std::string& out) {
    if (b == ESC) {
        out_state_ = Out::Escape;
        held_.assign(1, static_cast<char>(b));
        return;
    }
    if (b == TAB && column_ >= SCREEN_COLUMNS - TAB_WIDTH) {
        while (column_ != 0) printable(" ", 1, out);  // the PC's spaces, up to its wrap
        return;
    }
    if (utf8_line_passes_control(b)) {
        out += static_cast<char>(b);
        if (b == CR) column_ = 0;
        else if (b == LF || b == VT || b == FF) row_ = row_below(row_);  // a line feed on such terminals
        else if (b == BS && column_ > 0) --column_;
        else if (b == TAB && column_ >= 0) column_ = (column_ / TAB_WIDTH + 1) * TAB_WIDTH;
        return;
    }
    if (b >= 0x20 && b < 0x7F) {
        const char c = static_cast<char>(b);
        printable(&c, 1, out);
        return;
    }
    char u[4];
    printable(u, machine::utf8_encode(machine::cp437_glyph(b), u), out);
}

// One cell on; after the last column, CR LF takes the cursor where a PC's goes.
void Utf8Line::printable(const char* glyph, size_t n, std::string& out) {
    out.append(glyph, n);
    if (column_ < 0 || ++column_ < SCREEN_COLUMNS) return;
    out += NEXT_LINE;
    column_ = 0;
    row_ = row_below(row_);
}

// Collects the sequence: after ESC, '[' opens a CSI sequence and any other
// byte ends a two-byte one; in a CSI sequence, parameters and markers are
// read as ANSI.SYS reads them until the final byte.
void Utf8Line::sequence(uint8_t b, std::string& out) {
    if (out_state_ == Out::Escape) {
        held_ += static_cast<char>(b);
        if (b != CSI_INTRO) {
            release(out);
            return;
        }
        out_state_ = Out::Csi;
        param_count_ = 0;
        private_ = false;
        for (int& p : params_) p = 0;
        return;
    }
    if (held_.size() - 2 >= MAX_SEQUENCE_BYTES) {  // given up: b is text
        release(out);
        text(b, out);
        return;
    }
    held_ += static_cast<char>(b);
    if (b >= '0' && b <= '9') {
        if (param_count_ == 0) param_count_ = 1;
        if (param_count_ <= CSI_PARAMS) {
            int& p = params_[param_count_ - 1];
            p = std::min(p * 10 + (b - '0'), PARAM_LIMIT);
        }
    } else if (b == ';') {
        if (param_count_ == 0) param_count_ = 1;
        ++param_count_;
    } else if (csi_marker(b)) {
        private_ = true;
    } else if (csi_final(b)) {
        out_state_ = Out::Text;
        csi_sequence(b, out);
        held_.clear();
    }
}

// Parameter i, or def when absent or 0.
int Utf8Line::count_param(int i, int def) const {
    const int p = i < param_count_ && i < CSI_PARAMS ? params_[i] : 0;
    return p == 0 ? def : p;
}

// The CSI sequence held, as sent: the cursor followed through the moves
// ANSI.SYS makes, and kept to the PC's screen on a larger terminal.
void Utf8Line::csi_sequence(uint8_t final, std::string& out) {
    if (private_) {
        out += held_;
        return;
    }
    switch (final) {
    case CURSOR_POSITION:
    case CURSOR_POSITION_HVP: {
        const int row = count_param(0, 1) - 1, column = count_param(1, 1) - 1;
        row_ = std::min(row, LAST_ROW);
        column_ = std::min(column, LAST_COLUMN);
        out += row == row_ && column == column_ ? held_ : position(row_, column_, final);
        return;
    }
    case CURSOR_UP:
        if (row_ >= 0) row_ = std::max(row_ - count_param(0, 1), 0);
        out += held_;
        return;
    case CURSOR_DOWN:
    case CURSOR_FORWARD: {
        int& place = final == CURSOR_DOWN ? row_ : column_;
        const int last = final == CURSOR_DOWN ? LAST_ROW : LAST_COLUMN;
        const int n = count_param(0, 1);
        if (place < 0) {
            out += held_;
        } else if (place < last) {
            const int moved = std::min(n, last - place);
            out += moved == n ? held_ : csi(moved, final);
            place += moved;
        }
        return;
    }
    case CURSOR_BACK:
        if (column_ >= 0) column_ = std::max(column_ - count_param(0, 1), 0);
        out += held_;
        return;
    case ERASE_IN_DISPLAY:
        out += held_;
        if (param_count_ > 0 && params_[0] == CLEAR_SCREEN) {
            out += CURSOR_HOME;
            row_ = column_ = 0;
        }
        return;
    case SAVE_CURSOR:
        saved_row_ = row_;
        saved_column_ = column_;
        out += held_;
        return;
    case RESTORE_CURSOR:
        row_ = saved_row_;
        column_ = saved_column_;
        out += row_ >= 0 && column_ >= 0 ? position(row_, column_) : held_;
        return;
    default: out += held_; return;
    }
}

// The sequence held, unchanged.
void Utf8Line::release(std::string& out) {
    out += held_;
    held_.clear();
    out_state_ = Out::Text;
}

// Translated in one piece for the inner line.
void Utf8Line::send(const uint8_t* data, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) encode(data[i], out);
    inner_->send(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

// One line byte of UTF-8; whole characters become code page 437 bytes.
void Utf8Line::decode(uint8_t b) {
    if (need_ > 0) {
        if ((b & 0xC0) == 0x80) {
            partial_ = partial_ << 6 | (b & 0x3F);
            if (--need_ > 0) return;
            bool valid = partial_ >= MIN_OF_LENGTH[length_] && partial_ <= 0x10FFFF &&
                         !(partial_ >= 0xD800 && partial_ <= 0xDFFF);
            int c = valid ? machine::cp437_from_unicode(partial_) : -1;
            if (c >= FIRST_PRINTABLE && c != DEL) input_ += static_cast<char>(c);
            return;
        }
        need_ = 0;  // cut short: drop it and read b afresh
    }
    if (b == DEL) {
        input_ += static_cast<char>(BS);  // a UTF-8 terminal's Backspace key
    } else if (b < 0x80) {
        input_ += static_cast<char>(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
        partial_ = b & 0x1F;
        need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        partial_ = b & 0x0F;
        need_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        partial_ = b & 0x07;
        need_ = 3;
    }
    length_ = need_ + 1;  // other bytes (stray continuations, C0, C1, F5-FF) are dropped
}

// Reads from the inner line until there is a byte for the door, nothing
// more, or RECEIVE_WORK_LIMIT bytes were read and all dropped.
size_t Utf8Line::receive(uint8_t* buf, size_t max) {
    for (size_t read = 0; input_pos_ == input_.size();) {
        if (read >= RECEIVE_WORK_LIMIT) return nothing_for_door(read);
        input_.clear();
        input_pos_ = 0;
        uint8_t chunk[READ_CHUNK];
        size_t n = inner_->receive(chunk, sizeof chunk);
        if (n == 0) return nothing_for_door(read);
        read += n;
        for (size_t i = 0; i < n; ++i) decode(chunk[i]);
    }
    size_t take = std::min(max, input_.size() - input_pos_);
    std::memcpy(buf, input_.data() + input_pos_, take);
    input_pos_ += take;
    return take;
}

}  // namespace host
