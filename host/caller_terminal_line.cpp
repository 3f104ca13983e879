// The caller's terminal made to show and type what a PC would.
#include "host/caller_terminal_line.h"

#include <algorithm>
#include <cstring>

#include "host/host_state.h"
#include "platform/ascii.h"

namespace host {

namespace {

using ascii::NUL, ascii::BEL, ascii::BS, ascii::LF, ascii::CR, ascii::ESC;
constexpr uint8_t CSI_INTRO = '[', SS3_INTRO = 'O', LINUX_KEY_INTRO = '[';
// The string introducers terminals answer with: DCS, OSC, APC.
constexpr uint8_t DCS_INTRO = 'P', OSC_INTRO = ']', APC_INTRO = '_';
constexpr uint8_t STRING_TERMINATOR = '\\';  // after ESC
constexpr uint8_t SELECT_RENDITION = 'm';
constexpr size_t READ_CHUNK = 256;
// What resets the colours before a line feed.
constexpr char COLOURS_RESET[] = "\x1b[0m";
// As ANSI.SYS: a parameter stops growing here, and a sequence of the door's
// still open after this many bytes is given up (what follows is text).
constexpr int PARAM_LIMIT = 9999;
constexpr size_t MAX_SEQUENCE_BYTES = 64;

// The application keypad's SS3 finals and the keys they stand for.
constexpr struct {
    uint8_t final;
    char key;
} KEYPAD[] = {
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'l', ','}, {'m', '-'},
    {'n', '.'}, {'j', '*'}, {'k', '+'}, {'o', '/'}, {'X', '='}, {'M', static_cast<char>(CR)},
};

// Parameter and intermediate bytes of a CSI or SS3 sequence.
bool continues_sequence(uint8_t b) { return b >= 0x20 && b <= 0x3F; }
// The final byte of a CSI or SS3 sequence.
bool ends_sequence(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
// Bytes a door's escape sequence may hold (parameters, intermediates, finals).
bool sequence_byte(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
// Private markers (':' '<' '=' '>' '?') and intermediate bytes.
bool csi_marker(uint8_t b) { return (b >= 0x3A && b <= 0x3F) || (b >= 0x20 && b <= 0x2F); }
// The CSI finals of the cursor moves ANSI.SYS knows, and of the cursor
// position request: they paint nothing.
bool cursor_move(uint8_t final) { return std::strchr("ABCDHfnsu", final) != nullptr; }

// The SGR sequence that selects r from a reset.
std::string selection(const machine::Rendition& r) {
    std::string s = "\x1b[0";
    if (r.bold) s += ";1";
    if (r.blink) s += ";5";
    if (r.reverse) s += ";7";
    if (r.concealed) s += ";8";
    if (r.fg != machine::DEFAULT_FOREGROUND) s += ";3" + std::to_string(r.fg);
    if (r.bg != machine::DEFAULT_BACKGROUND) s += ";4" + std::to_string(r.bg);
    return s + static_cast<char>(SELECT_RENDITION);
}

// True when text in r would leave blank cells coloured.
bool colours_blank(const machine::Rendition& r) {
    return (r.attribute() & (machine::ATTR_BG_MASK | machine::ATTR_BLINK)) != 0;
}

}  // namespace

// The host's monotonic clock unless the test gives one.
CallerTerminalLine::CallerTerminalLine(std::unique_ptr<machine::LineEndpoint> inner, int64_t (*now)())
    : FilterLine(std::move(inner)), now_(now != nullptr ? now : monotonic_ns) {}

// ---- In ----

// Typed bytes pass; ESC starts what may be a sequence, which is followed to
// its end and dropped.
void CallerTerminalLine::take(uint8_t b) {
    switch (in_) {
    case In::Text:
        if (b == ESC) in_ = In::Escape;
        else input_ += static_cast<char>(b);
        return;
    case In::Escape:
        if (b == CSI_INTRO) {
            in_ = In::Csi;
            csi_bytes_ = 0;
        } else if (b == SS3_INTRO) {
            in_ = In::Ss3;
            ss3_params_ = false;
        } else if (b == DCS_INTRO || b == OSC_INTRO || b == APC_INTRO) {
            in_ = In::String;
        } else {  // the Esc key, then b as typed (another ESC is held in turn)
            input_ += static_cast<char>(ESC);
            in_ = In::Text;
            take(b);
        }
        return;
    case In::Csi:
        if (csi_bytes_++ == 0 && b == LINUX_KEY_INTRO) in_ = In::LinuxKey;
        else if (ends_sequence(b)) in_ = In::Text;
        else if (!continues_sequence(b)) cut_short(b);
        return;
    case In::LinuxKey:
        if (sequence_byte(b)) in_ = In::Text;
        else cut_short(b);
        return;
    case In::Ss3:
        if (continues_sequence(b)) ss3_params_ = true;
        else if (ends_sequence(b)) ss3_final(b);
        else cut_short(b);
        return;
    case In::String:
        if (b == BEL) in_ = In::Text;
        else if (b == ESC) in_ = In::StringEscape;
        else if (b < 0x20) cut_short(b);
        return;
    case In::StringEscape:
        if (b == STRING_TERMINATOR) {
            in_ = In::Text;
        } else {  // the string ended without its terminator: a new sequence
            in_ = In::Escape;
            take(b);
        }
        return;
    }
}

// Back to text with b.
void CallerTerminalLine::cut_short(uint8_t b) {
    in_ = In::Text;
    take(b);
}

// A keypad key as its byte; any other SS3 key is dropped.
void CallerTerminalLine::ss3_final(uint8_t final) {
    in_ = In::Text;
    if (ss3_params_) return;
    for (const auto& k : KEYPAD) {
        if (k.final == final) input_ += k.key;
    }
}

// Something held back, and its time has come.
bool CallerTerminalLine::wait_over() const { return in_ != In::Text && now_() >= deadline_ns_; }

// The held ESC is the Esc key; an unfinished sequence goes.
void CallerTerminalLine::end_wait() {
    if (in_ == In::Escape) input_ += static_cast<char>(ESC);
    in_ = In::Text;
}

// Reads until there are bytes for the door, the line has nothing more, or
// the budget is spent. A look that finds nothing once the wait is over
// ends what was held back.
size_t CallerTerminalLine::receive(uint8_t* buf, size_t max) {
    size_t budget = RECEIVE_BUDGET;
    while (input_pos_ == input_.size()) {
        input_.clear();
        input_pos_ = 0;
        if (budget == 0) return nothing_for_door(RECEIVE_BUDGET);
        uint8_t chunk[READ_CHUNK];
        const size_t n = inner_->receive(chunk, std::min(sizeof chunk, budget));
        if (n == 0) {
            if (wait_over() && !inner_->input_buffered()) end_wait();
            if (input_.empty()) return nothing_for_door(RECEIVE_BUDGET - budget);
            break;
        }
        budget -= n;
        for (size_t i = 0; i < n; ++i) take(chunk[i]);
        if (in_ != In::Text) deadline_ns_ = now_() + KEY_SEQUENCE_WAIT_NS;
    }
    const size_t take_n = std::min(max, input_.size() - input_pos_);
    std::memcpy(buf, input_.data() + input_pos_, take_n);
    input_pos_ += take_n;
    return take_n;
}

// Also true once a held ESC may go: the pump after a wait that timed out
// reads only a line that says it has something.
bool CallerTerminalLine::input_buffered() {
    return input_pos_ < input_.size() || inner_->input_buffered() || wait_over();
}

// The time left until the held ESC or unfinished sequence has waited.
int64_t CallerTerminalLine::input_due_ns() {
    const int64_t below = inner_->input_due_ns();
    if (in_ == In::Text) return below;
    const int64_t due = std::max<int64_t>(deadline_ns_ - now_(), 0);
    return below >= 0 ? std::min(below, due) : due;
}

// ---- Out ----

// Escape sequences are held until whole; a byte that cannot continue one
// sends it as it stands and is text again (ESC starts a new one). A NUL in
// a sequence is what the PC's driver makes of it: nothing inside ESC [,
// and after a lone ESC the end of that ESC and a blank.
void CallerTerminalLine::put(uint8_t b, std::string& out) {
    if (out_ == Out::Csi && b == NUL) return;
    if (out_ == Out::Escape && b == NUL) {
        held_.clear();
        out_ = Out::Text;
    }
    if (out_ != Out::Text) {
        if (b != ESC && sequence_byte(b) && held_.size() < MAX_SEQUENCE_BYTES) {
            sequence(b, out);
            return;
        }
        release(out);
    }
    text(b, out);
}

// NUL as a space; a line feed in colours that a scroll would spread resets
// them first; every byte that uses the colours has them back.
void CallerTerminalLine::text(uint8_t b, std::string& out) {
    switch (b) {
    case ESC:
        out_ = Out::Escape;
        held_.assign(1, static_cast<char>(b));
        return;
    case LF:
        if (!colours_reset_ && colours_blank(colours_)) {
            out += COLOURS_RESET;
            colours_reset_ = true;
        }
        out += static_cast<char>(b);
        return;
    case CR:
    case BS:
    case BEL: out += static_cast<char>(b); return;
    case NUL: b = ' '; [[fallthrough]];
    default:
        restore(out);
        out += static_cast<char>(b);
        return;
    }
}

// After ESC, '[' opens a CSI sequence and any other byte ends a two-byte
// one; in a CSI sequence, parameters are read as ANSI.SYS reads them.
void CallerTerminalLine::sequence(uint8_t b, std::string& out) {
    held_ += static_cast<char>(b);
    if (out_ == Out::Escape) {
        if (b != CSI_INTRO) {
            release(out);
            return;
        }
        out_ = Out::Csi;
        param_count_ = 0;
        private_ = false;
        std::fill(std::begin(params_), std::end(params_), 0);
        return;
    }
    if (b >= '0' && b <= '9') {
        if (param_count_ == 0) param_count_ = 1;
        int& p = params_[param_count_ - 1];
        p = std::min(p * 10 + (b - '0'), PARAM_LIMIT);
    } else if (b == ';') {
        if (param_count_ == 0) param_count_ = 1;
        if (param_count_ < MAX_PARAMS) ++param_count_;
    } else if (csi_marker(b)) {
        private_ = true;
    } else {
        csi_sequence(b, out);
    }
}

// A colour sequence is followed (one from 0 needs no restore before it);
// a cursor move goes as it is; anything else gets the colours back first.
void CallerTerminalLine::csi_sequence(uint8_t final, std::string& out) {
    if (final == SELECT_RENDITION && !private_) {
        if (param_count_ == 0 || params_[0] == 0) colours_reset_ = false;
        else restore(out);
        for (int i = 0; i < std::max(param_count_, 1); ++i) colours_.apply(params_[i]);
    } else if (private_ || !cursor_move(final)) {
        restore(out);
    }
    out += held_;
    held_.clear();
    out_ = Out::Text;
}

// The sequence held, with the colours back first.
void CallerTerminalLine::release(std::string& out) {
    restore(out);
    out += held_;
    held_.clear();
    out_ = Out::Text;
}

// The door's colours selected again after a line feed reset them.
void CallerTerminalLine::restore(std::string& out) {
    if (!colours_reset_) return;
    colours_reset_ = false;
    out += selection(colours_);
}

// Translated in one piece for the line below.
void CallerTerminalLine::send(const uint8_t* data, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) put(data[i], out);
    if (!out.empty()) inner_->send(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

// Nothing the door sent stays behind.
void CallerTerminalLine::close() {
    if (!held_.empty() && inner_->carrier()) {
        std::string out;
        release(out);
        inner_->send(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    }
    inner_->close();
}

}  // namespace host
