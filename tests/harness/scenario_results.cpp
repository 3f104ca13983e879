// A run's result as bytes, for the pipe from the child to the parent.
#include "tests/harness/scenario_results.h"

#include <cmath>
#include <cstdint>

namespace harness {

namespace {

constexpr uint32_t RESULT_MAGIC = 0x50454E44;  // "PEND"
constexpr uint32_t NOT_REACHED = 0xFFFFFFFF;   // an unmet expect the script never got to

// Appends a 32-bit number.
void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Appends a length-prefixed string.
void put_str(std::string& out, const std::string& s) {
    put_u32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

// Reads values back in the order put_* wrote them; ok goes false on a short read.
struct Reader {
    const std::string& in;
    size_t pos = 0;
    bool ok = true;
    uint32_t u32() {
        if (pos + 4 > in.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[pos + i])) << (8 * i);
        pos += 4;
        return v;
    }
    std::string str() {
        const uint32_t n = u32();
        if (!ok || pos + n > in.size()) {
            ok = false;
            return {};
        }
        std::string s = in.substr(pos, n);
        pos += n;
        return s;
    }
};

// The screen's cells, cursor and shape as bytes.
std::string screen_bytes(const machine::TextScreen& s) {
    std::string out;
    for (const auto& row : s.cells) {
        for (const auto& cell : row) {
            out.push_back(static_cast<char>(cell.ch));
            out.push_back(static_cast<char>(cell.attr));
        }
    }
    out.push_back(static_cast<char>(s.cursor_row));
    out.push_back(static_cast<char>(s.cursor_col));
    out.push_back(static_cast<char>(s.cursor_shape & 0xFF));
    out.push_back(static_cast<char>(s.cursor_shape >> 8));
    return out;
}

// The inverse of screen_bytes; false when the size is wrong.
bool screen_from_bytes(const std::string& in, machine::TextScreen* s) {
    if (in.size() != machine::TEXT_ROWS * machine::TEXT_COLUMNS * 2 + 4) return false;
    size_t i = 0;
    for (auto& row : s->cells) {
        for (auto& cell : row) {
            cell.ch = static_cast<uint8_t>(in[i++]);
            cell.attr = static_cast<uint8_t>(in[i++]);
        }
    }
    s->cursor_row = static_cast<uint8_t>(in[i++]);
    s->cursor_col = static_cast<uint8_t>(in[i++]);
    s->cursor_shape =
        static_cast<uint16_t>(static_cast<uint8_t>(in[i]) | (static_cast<uint8_t>(in[i + 1]) << 8));
    return true;
}

// Milliseconds as the wire carries them.
uint32_t milliseconds(double seconds) { return static_cast<uint32_t>(std::llround(seconds * 1000)); }

}  // namespace

// A run's result as bytes, in the order decode_result reads them.
std::string encode_result(const Result& r, bool with_screen) {
    std::string out;
    put_u32(out, RESULT_MAGIC);
    put_u32(out, static_cast<uint32_t>(r.exit_code));
    put_str(out, r.line_output);
    put_str(out, with_screen ? screen_bytes(r.screen) : std::string());
    put_u32(out, static_cast<uint32_t>(r.values.size()));
    for (const auto& [k, v] : r.values) {
        put_str(out, k);
        put_str(out, v);
    }
    put_u32(out, static_cast<uint32_t>(r.bells));
    put_u32(out, milliseconds(r.virtual_seconds));
    put_str(out, r.stdout_text);
    put_str(out, r.unmet_expect);
    put_str(out, r.line_control);
    put_u32(out, static_cast<uint32_t>(r.unmet_from));
    put_u32(out, r.unmet_waiting_since < 0 ? NOT_REACHED : milliseconds(r.unmet_waiting_since));
    put_u32(out, static_cast<uint32_t>(r.wake_times.size()));
    for (double t : r.wake_times) put_u32(out, milliseconds(t));
    return out;
}

// Reads a run's result back from its bytes.
bool decode_result(const std::string& data, Result* r) {
    Reader in{data};
    if (in.u32() != RESULT_MAGIC) return false;
    const int code = static_cast<int>(in.u32());
    r->line_output = in.str();
    const std::string screen = in.str();
    const uint32_t count = in.u32();
    for (uint32_t i = 0; in.ok && i < count; ++i) {
        std::string k = in.str();
        r->values[k] = in.str();
    }
    r->bells = static_cast<int>(in.u32());
    r->virtual_seconds = in.u32() / 1000.0;
    r->stdout_text = in.str();
    r->unmet_expect = in.str();
    r->line_control = in.str();
    r->unmet_from = in.u32();
    const uint32_t since = in.u32();
    r->unmet_waiting_since = since == NOT_REACHED ? -1 : since / 1000.0;
    const uint32_t wakes = in.u32();
    for (uint32_t i = 0; in.ok && i < wakes; ++i) r->wake_times.push_back(in.u32() / 1000.0);
    if (!in.ok) return false;
    if (!screen.empty() && screen_from_bytes(screen, &r->screen)) r->screen_text = screen_text(r->screen);
    r->exit_code = code;
    return true;
}

}  // namespace harness
