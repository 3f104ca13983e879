// Code page 437 to UTF-8 on the way out, UTF-8 to code page 437 on the way in.
#include "host/utf8_line.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "platform/machine/cp437.h"

namespace host {

namespace {
using ascii::BEL, ascii::BS, ascii::TAB, ascii::LF, ascii::VT, ascii::FF, ascii::CR, ascii::CAN, ascii::SUB,
    ascii::ESC, ascii::DEL;
constexpr uint8_t CSI_INTRO = '[';
constexpr size_t READ_CHUNK = 256;
// The CSI sequence that clears the screen (ESC [ 2 J), by its parameters
// and final byte, and the cursor home sent after it.
constexpr char CLEAR_SCREEN_PARAMS[] = "2";
constexpr uint8_t ERASE_IN_DISPLAY = 'J';
constexpr char CURSOR_HOME[] = "\x1b[H";
// Longer parameters are not those of a clear screen; no need to keep them.
constexpr size_t CSI_PARAMS_KEPT = 8;
// The first byte the door shows as a character rather than acts on.
constexpr uint8_t FIRST_PRINTABLE = 0x20;

// Bytes that may continue an escape sequence (parameters, intermediates, finals).
bool sequence_byte(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
// Final byte of a CSI sequence.
bool csi_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
// Smallest character of each UTF-8 length, to refuse overlong forms.
constexpr char32_t MIN_OF_LENGTH[] = {0, 0, 0x80, 0x800, 0x10000};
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

// One door byte: escape sequences and controls raw, printable ASCII raw,
// everything else (NUL included: its glyph is a space) as its glyph.
void Utf8Line::encode(uint8_t b, std::string& out) {
    if (out_state_ == Out::Escape || out_state_ == Out::Csi) {
        if (b == ESC) {
            out_state_ = Out::Escape;
            out += static_cast<char>(b);
            return;
        }
        if (sequence_byte(b)) {
            out += static_cast<char>(b);
            if (out_state_ == Out::Escape) {
                out_state_ = b == CSI_INTRO ? Out::Csi : Out::Text;
                csi_params_.clear();
            } else if (csi_final(b)) {
                out_state_ = Out::Text;
                if (b == ERASE_IN_DISPLAY && csi_params_ == CLEAR_SCREEN_PARAMS) out += CURSOR_HOME;
            } else if (csi_params_.size() < CSI_PARAMS_KEPT) {
                csi_params_ += static_cast<char>(b);
            }
            return;
        }
        out_state_ = Out::Text;  // a broken sequence: the byte is text again
    }
    if (b == ESC) {
        out_state_ = Out::Escape;
        out += static_cast<char>(b);
    } else if (utf8_line_passes_control(b) || (b >= 0x20 && b < 0x7F)) {
        out += static_cast<char>(b);
    } else {
        char u[4];
        out.append(u, machine::utf8_encode(machine::cp437_glyph(b), u));
    }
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

// Reads from the inner line until there is a byte for the door or nothing more.
size_t Utf8Line::receive(uint8_t* buf, size_t max) {
    while (input_pos_ == input_.size()) {
        input_.clear();
        input_pos_ = 0;
        uint8_t chunk[READ_CHUNK];
        size_t n = inner_->receive(chunk, sizeof chunk);
        if (n == 0) return 0;
        for (size_t i = 0; i < n; ++i) decode(chunk[i]);
    }
    size_t take = std::min(max, input_.size() - input_pos_);
    std::memcpy(buf, input_.data() + input_pos_, take);
    input_pos_ += take;
    return take;
}

}  // namespace host
