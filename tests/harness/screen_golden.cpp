// Whole-screen goldens: the screen as text, and the comparison with the
// files under tests/goldens/.
#include "tests/harness/screen_golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/machine/cp437.h"

namespace golden {

namespace {

constexpr char FRAME = '|';
constexpr char32_t SHOWN_NUL = 0x2400;  // SYMBOL FOR NULL
constexpr const char* UPDATE_VARIABLE = "PENDREL_UPDATE_GOLDENS";
constexpr const char* HEX_DIGITS = "0123456789ABCDEF";

// The file of a golden.
std::string golden_path(const std::string& name) {
    return std::string(PENDREL_SOURCE_DIR) + "/tests/goldens/" + name + ".txt";
}

// True when the environment asks for the goldens to be rewritten.
bool updating() {
    const char* value = std::getenv(UPDATE_VARIABLE);
    return value && std::string(value) == "1";
}

// The UTF-8 text of a cell's character.
std::string glyph(uint8_t ch) {
    char out[4];
    const size_t n = machine::utf8_encode(ch == 0 ? SHOWN_NUL : machine::cp437_glyph(ch), out);
    return std::string(out, n);
}

// One part of the file: a heading, then a framed row per screen row made of
// cell(r, c) for each column.
template <typename CellText>
void put_rows(std::string& out, const char* heading, CellText cell) {
    out += heading;
    out += '\n';
    for (int r = 0; r < machine::TEXT_ROWS; ++r) {
        out += FRAME;
        for (int c = 0; c < machine::TEXT_COLUMNS; ++c) out += cell(r, c);
        out += FRAME;
        out += '\n';
    }
}

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A line cut into its UTF-8 characters.
std::vector<std::string> characters_of(const std::string& line) {
    std::vector<std::string> out;
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        while (i + n < line.size() && (static_cast<uint8_t>(line[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(line.substr(i, n));
        i += n;
    }
    return out;
}

// A line of '^' under each character where two lines differ.
std::string markers(const std::string& a, const std::string& b) {
    const std::vector<std::string> x = characters_of(a), y = characters_of(b);
    std::string out;
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i)
        out += (i < x.size() && i < y.size() && x[i] == y[i]) ? ' ' : '^';
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

// Every line that differs, with its part and row and the columns marked.
std::string diff(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> want = lines_of(expected), got = lines_of(actual);
    std::ostringstream out;
    std::string part;
    int row = 0;
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string w = i < want.size() ? want[i] : "(no line)";
        const std::string g = i < got.size() ? got[i] : "(no line)";
        if (g.empty() || g[0] != FRAME) {
            part = g;
            row = 0;
        } else {
            ++row;
        }
        if (w == g) continue;
        const bool framed = !g.empty() && g[0] == FRAME;
        if (framed) out << part << ", row " << row - 1 << ":\n";
        out << "  golden " << w << "\n  screen " << g << "\n";
        if (framed) out << "         " << markers(w, g) << "\n";
    }
    return out.str();
}

}  // namespace

// The screen in the golden file format.
std::string screen_text(const machine::TextScreen& screen) {
    std::string out;
    put_rows(out, "characters", [&](int r, int c) { return glyph(screen.cells[r][c].ch); });
    put_rows(out, "foreground",
             [&](int r, int c) { return std::string(1, HEX_DIGITS[screen.cells[r][c].attr & 0x0F]); });
    put_rows(out, "background",
             [&](int r, int c) { return std::string(1, HEX_DIGITS[screen.cells[r][c].attr >> 4]); });
    out += "cursor row " + std::to_string(screen.cursor_row) + " column " +
           std::to_string(screen.cursor_col) + (screen.cursor_visible() ? " shown" : " hidden") + "\n";
    return out;
}

// Compares text with the golden, or rewrites the golden.
::testing::AssertionResult matches(const std::string& name, const std::string& text) {
    const std::string path = golden_path(name);
    if (updating()) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess() << "rewrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure()
               << "no golden " << path << " (" << UPDATE_VARIABLE << "=1 writes it); the screen is:\n"
               << text;
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() == text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen differs from " << path << " (" << UPDATE_VARIABLE
                                         << "=1 takes this screen as the golden):\n"
                                         << diff(expected.str(), text);
}

}  // namespace golden
