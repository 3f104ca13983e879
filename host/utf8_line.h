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
// of a CSI sequence) passes unchanged; after ESC [ 2 J (clear the screen),
// which homes the cursor on a PC but not on such terminals, ESC [ H follows.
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
    // Appends the line form of one door byte to out.
    void encode(uint8_t b, std::string& out);
    // Decodes one line byte into input_.
    void decode(uint8_t b);

    enum class Out { Text, Escape, Csi } out_state_ = Out::Text;
    std::string csi_params_;  // what the CSI sequence being sent holds so far
    std::string input_;       // decoded bytes for the door; input_pos_ taken
    size_t input_pos_ = 0;
    char32_t partial_ = 0;  // the character being decoded
    int need_ = 0;          // continuation bytes still to come
    int length_ = 0;        // its full length in bytes
};

// True for the bytes that pass as terminal controls rather than glyphs.
bool utf8_line_passes_control(uint8_t b);

}  // namespace host
