// The failure report for an expect the door never met.
#include "tests/harness/scenario_failure.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine/cp437.h"

namespace harness {

namespace {

constexpr size_t LINE_TAIL_BYTES = 2000;  // how much unmatched line output a failure shows

// Line bytes as readable text: printable ASCII as it is, CR and LF as \r
// and \n (a line break after LF), the rest as \xNN.
std::string readable(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (const char ch : bytes) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n\n";
        else if (c == '\\') out += "\\\\";
        else if (c >= 0x20 && c < 0x7F) out.push_back(ch);
        else {
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Screen text (code page 437) in UTF-8, as the sysop would see it.
std::string screen_in_utf8(const std::string& text) {
    std::string out;
    char buf[4];
    for (const char ch : text) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c == '\n') out.push_back('\n');
        else out.append(buf, machine::utf8_encode(machine::cp437_glyph(c), buf));
    }
    return out;
}

// Virtual seconds with two decimals.
std::string seconds_text(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// How a run ended, in words.
std::string ending(const Result& r) {
    if (r.exit_code == RETURNED) return "the body returned";
    if (r.exit_code == HUNG) return "the virtual clock ran out";
    if (r.exit_code == CRASHED) return "the child crashed";
    return "the door exited with code " + std::to_string(r.exit_code);
}

}  // namespace

// Fails the running test for an expect the door never met, showing where the
// script stood, the screen at the end, and the line output the script had not
// matched yet.
void fail_unmet_expect(const Result& r, const std::source_location& where) {
    std::string tail = r.line_output.substr(std::min<size_t>(r.unmet_from, r.line_output.size()));
    std::string cut;
    if (tail.size() > LINE_TAIL_BYTES) {
        cut = "[" + std::to_string(tail.size() - LINE_TAIL_BYTES) + " bytes before these left out]\n";
        tail = tail.substr(tail.size() - LINE_TAIL_BYTES);
    }
    const std::string when = r.unmet_waiting_since < 0
                                 ? "the script never reached it"
                                 : "the script waited for it from " + seconds_text(r.unmet_waiting_since);
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "expect(\"" << readable(r.unmet_expect) << "\") was never met: " << when << "; " << ending(r)
        << " at " << seconds_text(r.virtual_seconds) << " (virtual time).\n"
        << "Screen at the end:\n"
        << screen_in_utf8(r.screen_text) << "Line output after the last met expect:\n"
        << cut << readable(tail);
}

}  // namespace harness
