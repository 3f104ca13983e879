// The ",utf8" line as a caller sees it: the door's bytes go through
// Utf8Line to an xterm-type terminal (pyte, driven by
// tests/support/xterm_screen.py), which must show the same 80x25 cells,
// colours and cursor as the PC's ANSI driver makes of the same bytes on its
// own screen. The bytes are scene art (shared/art beside the source tree,
// when it is there) and small fixtures of what such art does at
// column 80. Each runs on an 80-column terminal and on a wider one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/utf8_line.h"
#include "platform/dos.h"
#include "platform/machine/cp437.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine_test::MachineTest;

// Debian's interpreter, which python3-pyte installs for.
constexpr char PYTHON[] = "/usr/bin/python3";
const std::string XTERM_SCREEN = std::string(PENDREL_SOURCE_DIR) + "/tests/support/xterm_screen.py";
// The caller's terminals: the PC's width, and a wider one.
constexpr int TERMINAL_WIDTHS[] = {SCREEN_COLUMNS, 100};
// Blink has no counterpart in pyte; the cells are compared without it.
constexpr uint8_t COMPARED_ATTRIBUTE_BITS = 0x7F;
constexpr size_t ROWS_SHOWN = 4;

// A screen as text: rows of characters, rows of attributes (two hex digits
// a cell), and the cursor.
struct Screen {
    std::vector<std::string> text;   // UTF-8, one string a row
    std::vector<std::string> attrs;  // "07" a cell
    int row = 0, col = 0;
};

// The art: shared/art beside the source tree, or beside a directory above
// it (a work tree kept inside a project folder). Empty when there is none.
std::filesystem::path art_dir() {
    const std::filesystem::path source = std::filesystem::absolute(PENDREL_SOURCE_DIR);
    for (std::filesystem::path dir = source.parent_path(); dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::is_directory(dir / "shared" / "art")) return dir / "shared" / "art";
    return {};
}

// Whether character ch looks the same in the two attributes (hex): a blank
// shows only its background.
bool same_look(const std::string& ch, const std::string& a, const std::string& b) {
    const bool blank = ch == " " || ch == "\u00a0";
    return blank ? a[0] == b[0] : a == b;
}

// Splits a UTF-8 row into its characters.
std::vector<std::string> characters(const std::string& row) {
    std::vector<std::string> out;
    for (size_t i = 0; i < row.size();) {
        size_t n = 1;
        while (i + n < row.size() && (static_cast<uint8_t>(row[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(row.substr(i, n));
        i += n;
    }
    return out;
}

// Bytes of a file; the Ctrl-Z that starts an art editor's record and what
// follows it are not part of the picture (the door does not show them).
std::string art_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    return bytes.substr(0, bytes.find('\x1a'));
}

// The screens the xterm emulator shows on a terminal of columns by 25 for
// wire: after each of the rising byte offsets, then at its end. Empty on
// failure (reported).
std::vector<Screen> xterm_screens(const std::string& wire, const std::vector<size_t>& offsets, int columns) {
    std::vector<Screen> screens;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return screens;
    }
    std::vector<std::string> args = {PYTHON, XTERM_SCREEN, std::to_string(columns),
                                     std::to_string(SCREEN_ROWS)};
    for (size_t offset : offsets) args.push_back(std::to_string(offset));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execv(PYTHON, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // The emulator reads all its input before it writes, so writing first cannot block both.
    sighandler_t old = signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; done < wire.size();) {
        ssize_t n = write(in[1], wire.data() + done, wire.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(in[1]);
    signal(SIGPIPE, old);
    std::string text;
    char buf[1 << 16];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << PYTHON << " " << XTERM_SCREEN << " failed (status " << status
                      << "); is python3-pyte installed? (scripts/install-deps.sh)";
        return screens;
    }
    std::istringstream lines(text);
    for (size_t i = 0; i <= offsets.size(); ++i) {
        Screen screen;
        std::string line, word;
        for (int r = 0; r < SCREEN_ROWS && std::getline(lines, line); ++r) screen.text.push_back(line);
        for (int r = 0; r < SCREEN_ROWS && std::getline(lines, line); ++r) screen.attrs.push_back(line);
        lines >> word >> screen.row >> screen.col;
        std::getline(lines, line);
        if (word != "cursor") {
            ADD_FAILURE() << "the emulator's screen " << i << " is cut short";
            return {};
        }
        screens.push_back(screen);
    }
    return screens;
}

// The bytes cut before each line feed, where a picture taller than the
// screen is checked on its way past.
std::vector<std::string> pieces(const std::string& bytes) {
    std::vector<std::string> out(1);
    for (char b : bytes) {
        if (b == '\n') out.emplace_back();
        out.back() += b;
    }
    return out;
}

class Utf8CallerScreen : public MachineTest {
protected:
    // The PC's screen now.
    Screen pc_screen() {
        Screen s;
        char hex[3];
        for (int r = 0; r < SCREEN_ROWS; ++r) {
            std::string text, attrs;
            for (const auto& cell : screen().cells[r]) {
                char u[4];
                text.append(u, machine::utf8_encode(machine::cp437_glyph(cell.ch), u));
                snprintf(hex, sizeof hex, "%02X", cell.attr & COMPARED_ATTRIBUTE_BITS);
                attrs += hex;
            }
            s.text.push_back(text);
            s.attrs.push_back(attrs);
        }
        s.row = screen().cursor_row;
        s.col = screen().cursor_col;
        return s;
    }

    // How the caller's screen of columns differs from the PC's: characters
    // and colours as they look in the first 80 columns, blanks beyond, the
    // cursor. Empty when it does not.
    static std::string differences(const Screen& pc, const Screen& xterm, int columns) {
        int cells = 0, colours = 0;
        std::ostringstream rows;
        size_t rows_shown = 0;
        for (int r = 0; r < SCREEN_ROWS; ++r) {
            const auto pc_row = characters(pc.text[r]), xterm_row = characters(xterm.text[r]);
            int row_cells = 0;
            for (int c = 0; c < columns; ++c) {
                const std::string want = c < SCREEN_COLUMNS ? pc_row[c] : " ";
                if (c >= static_cast<int>(xterm_row.size()) || xterm_row[c] != want) ++row_cells;
                else if (c < SCREEN_COLUMNS &&
                         !same_look(want, pc.attrs[r].substr(2 * c, 2), xterm.attrs[r].substr(2 * c, 2)))
                    ++colours;
            }
            cells += row_cells;
            if (row_cells > 0 && rows_shown++ < ROWS_SHOWN)
                rows << "\n  row " << r + 1 << " PC    |" << pc.text[r] << "|\n  row " << r + 1 << " xterm |"
                     << xterm.text[r] << "|";
        }
        if (cells == 0 && colours == 0 && pc.row == xterm.row && pc.col == xterm.col) return "";
        std::ostringstream out;
        out << cells << " cells differ, " << colours << " more in colour only; cursor PC " << pc.row + 1
            << "," << pc.col + 1 << " xterm " << xterm.row + 1 << "," << xterm.col + 1 << rows.str();
        return out.str();
    }

    // Whether the caller's terminal of columns shows what the PC shows for
    // bytes, before every line feed and at the end. The bytes are sent after
    // a CR, as the door's display starts on a new line: the line knows the
    // caller's column from there.
    ::testing::AssertionResult same_screen(const std::string& bytes, int columns) {
        boot();
        auto* wire = new machine::LoopbackLine;
        host::Utf8Line line{std::unique_ptr<machine::LineEndpoint>(wire)};
        std::vector<Screen> pc;
        std::vector<size_t> offsets;
        for (const std::string& piece : pieces("\r" + bytes)) {
            if (!pc.empty()) offsets.push_back(wire->from_door.size());
            for (unsigned char c : piece) dos_console_out(c);
            line.send(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
            pc.push_back(pc_screen());
        }
        const std::vector<Screen> xterm = xterm_screens(wire->from_door, offsets, columns);
        if (xterm.size() != pc.size()) return ::testing::AssertionFailure() << "no screens from the emulator";
        size_t differing = 0;
        std::string first;
        for (size_t i = 0; i < pc.size(); ++i) {
            std::string d = differences(pc[i], xterm[i], columns);
            if (d.empty()) continue;
            if (differing++ == 0)
                first =
                    "at line feed " + std::to_string(i) + " of " + std::to_string(pc.size() - 1) + ": " + d;
        }
        if (differing == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "on a terminal of " << columns << " columns, " << differing
                                             << " of " << pc.size() << " screens differ; first " << first;
    }
};

// Eighty of c: a full row.
std::string full_row(char c) { return std::string(SCREEN_COLUMNS, c); }

TEST_F(Utf8CallerScreen, CursorAfterColumn80GoesWhereThePcPutsIt) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"column 80 then ESC[14C", "\x1b[2J\x1b[3;75HABCDEF\x1b[14Cxyz"},
        {"column 80 then ESC[79C", "\x1b[2J\x1b[5;1H" + full_row('=') + "\x1b[79C|\x1b[3Cend"},
        {"a full row then CR LF",
         "\x1b[2J" + full_row('-') + "\r\nnext\r\n" + full_row('+') + "\r\n\r\nlast"},
        {"a full row then LF", "\x1b[2J\x1b[4;1H" + full_row('~') + "\nX"},
        {"a vertical caption in column 80",
         "\x1b[2J\x1b[3;80HV\x1b[79CE\x1b[79CR\x1b[79CT\x1b[79CI\x1b[79CC"},
        {"column 80 then cursor up and back",
         "\x1b[2J\x1b[6;78Habc\x1b[A\x1b[2Dup\x1b[2B\x1b[Cdown\x1b[200Dleft"},
        {"column 80 then a position", "\x1b[2J\x1b[7;71H0123456789\x1b[9;9Hhere"},
        {"the bottom row scrolls at column 80",
         "\x1b[2J\x1b[1;1Htop\x1b[2;1Hsecond\x1b[25;1H" + full_row('#') + "\x1b[H*"},
        {"the bottom row then text", "\x1b[2J\x1b[25;1H" + full_row('#') + "next"},
        {"BS and CR followed", "\x1b[2J\x1b[8;1H" + std::string(79, '.') + "\b\bAB\bBC\x1b[5CD\rE"},
        {"TAB across column 80", "\x1b[2J\x1b[10;76H\tX\x1b[10;66H\tY\x1b[2CZ"},
        {"cursor forward stops at column 80", "\x1b[2J\x1b[12;70H\x1b[20CX\x1b[13;1H\x1b[79CY\x1b[CZ"},
        {"positions beyond the screen", "\x1b[2J\x1b[14;95HP\x1b[99;99HQ"},
        {"save and restore in column 80",
         "\x1b[2J\x1b[15;80H\x1b[sS\x1b[uR\x1b[16;80Hx\x1b[s\x1b[17;5H\x1b[1;31mred\x1b[uX"},
        {"restore keeps the colour set after save",
         "\x1b[2J\x1b[5;5H\x1b[s\x1b[1;31m\x1b[uX\x1b[0;44m\x1b[s\x1b[0m\x1b[uY"},
        {"NUL cells and glyphs in column 80",
         "\x1b[2J\x1b[18;77H" + std::string("\0\xdb\x01", 3) + "\x1b[4C" + std::string("\xb0\0\xff", 3)},
    };
    for (const auto& c : cases)
        for (int columns : TERMINAL_WIDTHS) EXPECT_TRUE(same_screen(c.bytes, columns)) << c.what;
}

TEST_F(Utf8CallerScreen, SceneArt) {
    const std::filesystem::path dir = art_dir();
    if (dir.empty()) GTEST_SKIP() << "no shared/art beside " << PENDREL_SOURCE_DIR << " or above it";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string ext = entry.path().extension();
        for (char& ch : ext) ch = static_cast<char>(tolower(ch));
        if (ext != ".ans") continue;
        ++files;
        const std::string bytes = art_bytes(entry.path());
        for (int columns : TERMINAL_WIDTHS)
            EXPECT_TRUE(same_screen(bytes, columns)) << entry.path().filename();
    }
    EXPECT_GT(files, 0) << "no .ans files in " << dir;
}

}  // namespace
