// The scenario harness: a child process per run, a fresh machine with a
// virtual clock, a scripted console and (remote) COM1 on a loopback line;
// the script is played at the door's idle waits; results come back through
// a pipe.
#include "tests/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "app/door_menu.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"
#include "platform/ports.h"

// The door's entry may not be linked in yet while it is being written.
#pragma weak door_main

namespace harness {

// One step of a script.
struct Scenario::Event {
    enum class Kind { key, send, wait, hangup, cts, expect, call } kind;
    uint16_t key = 0;
    std::string text;
    double seconds = 0;
    bool flag = false;
    std::function<void()> fn;
};

namespace {

constexpr uint32_t RESULT_MAGIC = 0x50454E44;  // "PEND"
constexpr uint32_t NOT_REACHED = 0xFFFFFFFF;   // an unmet expect the script never got to
constexpr size_t LINE_TAIL_BYTES = 2000;       // how much unmatched line output a failure shows
constexpr int COM1_IRQ = 4;

// COM1's loopback line, which also keeps a log of what the UART set DTR and
// RTS to.
class ScenarioLine : public machine::LoopbackLine {
public:
    std::string control_log;
    void set_control(bool d, bool r) override {
        LoopbackLine::set_control(d, r);
        if (!control_log.empty()) control_log.push_back(' ');
        control_log += d ? "DTR+" : "DTR-";
        control_log += r ? "RTS+" : "RTS-";
    }
};

// What the child knows while it plays the script.
struct Child {
    machine::VirtualClock* clock = nullptr;
    machine::ScriptedConsole* console = nullptr;
    ScenarioLine* line = nullptr;
    const std::vector<Scenario::Event*>* events = nullptr;
    size_t next = 0;            // next script event
    size_t expect_from = 0;     // line output offset after the last matched expect
    int64_t waiting_since_ns = -1;  // virtual time the head expect began to wait (-1: none waits)
    double max_virtual_seconds = 0;
    int result_fd = -1;
    std::string dir;
    std::map<std::string, std::string> values;
};

Child g_child;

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
    s->cursor_shape = static_cast<uint16_t>(static_cast<uint8_t>(in[i]) | (static_cast<uint8_t>(in[i + 1]) << 8));
    return true;
}

// Everything the body printed on the host's standard output (fd 1 is an
// unlinked temporary file from capture_stdout).
std::string captured_stdout() {
    fflush(stdout);
    std::string out;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(STDOUT_FILENO, buf, sizeof buf, at);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

// Writes all of data to fd.
void write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// True when text is on the local screen now.
bool on_screen(const std::string& text) {
    if (!machine::booted()) return false;
    return screen_text(machine::current().screen()).find(text) != std::string::npos;
}

// An expect is met once its text shows in the line output after the last
// match, or on the screen.
bool expectation_met(const std::string& text) {
    if (g_child.line) {
        const size_t at = g_child.line->from_door.find(text, g_child.expect_from);
        if (at != std::string::npos) {
            g_child.expect_from = at + text.size();
            return true;
        }
    }
    return on_screen(text);
}

// The first expect the script never got past ("" when every one was met):
// expects at the head that the door's last output meets count as met; any
// expect still ahead in the script does not.
std::string first_unmet_expect() {
    if (!g_child.events) return {};
    const auto& events = *g_child.events;
    size_t i = g_child.next;
    while (i < events.size() && events[i]->kind == Scenario::Event::Kind::expect && expectation_met(events[i]->text)) ++i;
    for (; i < events.size(); ++i) {
        if (events[i]->kind == Scenario::Event::Kind::expect) return events[i]->text;
    }
    return {};
}

// Sends the results to the parent and ends the child.
[[noreturn]] void finish(int code) {
    const std::string unmet = first_unmet_expect();
    std::string out;
    put_u32(out, RESULT_MAGIC);
    put_u32(out, static_cast<uint32_t>(code));
    put_str(out, g_child.line ? g_child.line->from_door : std::string());
    put_str(out, machine::booted() ? screen_bytes(machine::current().screen()) : std::string());
    put_u32(out, static_cast<uint32_t>(g_child.values.size()));
    for (const auto& [k, v] : g_child.values) {
        put_str(out, k);
        put_str(out, v);
    }
    put_u32(out, static_cast<uint32_t>(g_child.console ? g_child.console->bells : 0));
    const int64_t ns = g_child.clock ? g_child.clock->monotonic_ns() : 0;
    put_u32(out, static_cast<uint32_t>(ns / 1000000));
    put_str(out, captured_stdout());
    put_str(out, unmet);
    put_str(out, g_child.line ? g_child.line->control_log : std::string());
    put_u32(out, static_cast<uint32_t>(g_child.expect_from));
    put_u32(out, static_cast<uint32_t>(g_child.waiting_since_ns < 0 ? NOT_REACHED : g_child.waiting_since_ns / 1000000));
    write_all(g_child.result_fd, out);
    ::close(g_child.result_fd);
    _exit(0);
}

// Carries out one event.
void apply(const Scenario::Event& e) {
    using Kind = Scenario::Event::Kind;
    switch (e.kind) {
    case Kind::key:
        g_child.console->pending.push_back(e.key);
        break;
    case Kind::send:
        if (g_child.line) g_child.line->to_door.insert(g_child.line->to_door.end(), e.text.begin(), e.text.end());
        break;
    case Kind::wait:
        g_child.clock->advance_seconds(e.seconds);
        break;
    case Kind::hangup:
        if (g_child.line) g_child.line->dcd = false;
        break;
    case Kind::cts:
        if (g_child.line) g_child.line->cts = e.flag;
        break;
    case Kind::call:
        if (e.fn) e.fn();
        break;
    case Kind::expect:
        break;
    }
}

// The idle hook: stops a run past its virtual time, passes met expects,
// then plays one event.
void play_script() {
    if (g_child.clock->monotonic_ns() / 1e9 > g_child.max_virtual_seconds) finish(HUNG);
    const auto& events = *g_child.events;
    while (g_child.next < events.size()) {
        const Scenario::Event& e = *events[g_child.next];
        if (e.kind == Scenario::Event::Kind::expect) {
            if (!expectation_met(e.text)) {
                if (g_child.waiting_since_ns < 0) g_child.waiting_since_ns = g_child.clock->monotonic_ns();
                return;
            }
            g_child.waiting_since_ns = -1;
            ++g_child.next;
            continue;
        }
        ++g_child.next;
        apply(e);
        return;
    }
}

// Standard output of the child goes to an unlinked temporary file (outside
// the scenario directory) that the results carry back.
void capture_stdout() {
    fflush(stdout);
    std::string path = (std::filesystem::temp_directory_path() / "pendrel-stdout-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return;
    unlink(path.c_str());
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

// The child: machine up, hooks in, body run, results out.
[[noreturn]] void run_child(const Scenario& s, const std::vector<Scenario::Event*>& events,
                            const std::function<void()>& body, int result_fd) {
    g_child = Child{};
    g_child.result_fd = result_fd;
    g_child.events = &events;
    g_child.max_virtual_seconds = s.max_virtual_seconds;
    g_child.dir = s.dir;
    if (chdir(s.dir.c_str()) != 0) finish(CRASHED);
    capture_stdout();

    machine::MachineConfig config;
    auto clock = std::make_unique<machine::VirtualClock>(s.start_wall_seconds);
    g_child.clock = clock.get();
    config.clock = std::move(clock);
    auto console = std::make_unique<machine::ScriptedConsole>();
    g_child.console = console.get();
    config.console = std::move(console);
    if (s.remote) {
        auto line = std::make_unique<ScenarioLine>();
        g_child.line = line.get();
        config.com[0].base = COM1_BASE;
        config.com[0].irq = COM1_IRQ;
        config.com[0].line = std::move(line);
    }
    machine::boot(std::move(config));
    machine::set_exit_hook([](int code) { finish(code); });
    machine::set_idle_hook(play_script);
    try {
        body();
    } catch (const machine::DoorExit& e) {
        finish(e.code);
    } catch (...) {
        finish(CRASHED);
    }
    finish(RETURNED);
}

// Reads the child's results until it closes the pipe or the deadline passes.
bool read_results(int fd, double max_seconds, std::string* out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(max_seconds);
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int rc = poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return rc == 0 ? false : false;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        out->append(buf, static_cast<size_t>(n));
    }
}

// Fills r from the child's bytes; false when they are incomplete.
bool parse_results(const std::string& data, Result* r) {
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
    if (!in.ok) return false;
    if (!screen.empty() && screen_from_bytes(screen, &r->screen)) r->screen_text = screen_text(r->screen);
    r->exit_code = code;
    return true;
}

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
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "expect(\"" << readable(r.unmet_expect) << "\") was never met: " << when << "; " << ending(r)
                  << " at " << seconds_text(r.virtual_seconds) << " (virtual time).\n"
                  << "Screen at the end:\n" << screen_in_utf8(r.screen_text)
                  << "Line output after the last met expect:\n" << cut << readable(tail);
}

// A key word for an ASCII character: its US keyboard scan code where the
// door could care (Enter, Backspace, Esc, letters, digits, space).
uint16_t key_word_for(char ch) {
    static const char* const ROWS[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const uint8_t FIRST_SCAN[] = {0x02, 0x10, 0x1E, 0x2B};
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c == '\r' || c == '\n') return KEY_WORD_ENTER;
    if (c == '\b') return KEY_WORD_BACKSPACE;
    if (c == 0x1B) return KEY_WORD_ESC;
    if (c == ' ') return 0x3900 | c;
    if (c == '\t') return 0x0F00 | c;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    for (int r = 0; r < 4; ++r) {
        const char* at = strchr(ROWS[r], lower);
        if (at && lower) return static_cast<uint16_t>(((FIRST_SCAN[r] + (at - ROWS[r])) << 8) | c);
    }
    if (c >= 1 && c <= 26) {  // Ctrl-letter: the letter's scan code
        const char* at = nullptr;
        for (int r = 1; r < 4 && !at; ++r) {
            at = strchr(ROWS[r], 'a' + c - 1);
            if (at) return static_cast<uint16_t>(((FIRST_SCAN[r] + (at - ROWS[r])) << 8) | c);
        }
    }
    return c;
}

}  // namespace

// The 25 rows of a screen as text, '\n' after each, trailing spaces cut.
std::string screen_text(const machine::TextScreen& screen) {
    std::string out;
    for (int r = 0; r < machine::TEXT_ROWS; ++r) {
        std::string line;
        for (const auto& cell : screen.cells[r]) line.push_back(static_cast<char>(cell.ch));
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out.push_back('\n');
    }
    return out;
}

// Row r of the screen, trailing spaces cut.
std::string Result::row(int r) const {
    if (r < 0 || r >= machine::TEXT_ROWS) return {};
    std::string line;
    for (const auto& cell : screen.cells[r]) line.push_back(static_cast<char>(cell.ch));
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// Records a value for the parent.
void report(const std::string& key, const std::string& value) {
    g_child.values[key] = value;
}

// Records a number for the parent.
void report(const std::string& key, long value) {
    g_child.values[key] = std::to_string(value);
}

// COM1's DTR and RTS changes so far.
std::string line_control() {
    return g_child.line ? g_child.line->control_log : std::string();
}

// A fresh temporary directory, made the current directory.
Scenario::Scenario() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "pendrel-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    if (!dir.empty() && chdir(dir.c_str()) != 0) dir.clear();
}

// Takes over other's directory and script; other is left with neither.
Scenario::Scenario(Scenario&& other) noexcept
    : dir(std::move(other.dir)),
      remote(other.remote),
      start_wall_seconds(other.start_wall_seconds),
      max_virtual_seconds(other.max_virtual_seconds),
      max_real_seconds(other.max_real_seconds),
      events_(std::move(other.events_)),
      old_cwd_(std::move(other.old_cwd_)) {
    other.dir.clear();
    other.events_.clear();
    other.old_cwd_.clear();
}

// Back to the old directory; the temporary one removed.
Scenario::~Scenario() {
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {
        // nothing more to do: the directory is removed all the same
    }
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    for (Event* e : events_) delete e;
}

// Writes a file under dir, making its directories.
Scenario& Scenario::file(const std::string& name, const std::string& content) {
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return *this;
}

// Adds an event to the script.
Scenario& Scenario::add(Event* e) {
    events_.push_back(e);
    return *this;
}

// One local key.
Scenario& Scenario::key(uint16_t bios_key) {
    return add(new Event{Event::Kind::key, bios_key, {}, 0, false, {}});
}

// Local keys for text, one event per character.
Scenario& Scenario::type(const std::string& text) {
    for (char c : text) key(key_word_for(c));
    return *this;
}

// Bytes from the caller.
Scenario& Scenario::send(const std::string& bytes) {
    return add(new Event{Event::Kind::send, 0, bytes, 0, false, {}});
}

// The virtual clock moves on.
Scenario& Scenario::wait(double seconds) {
    return add(new Event{Event::Kind::wait, 0, {}, seconds, false, {}});
}

// Carrier drops.
Scenario& Scenario::hangup() {
    return add(new Event{Event::Kind::hangup, 0, {}, 0, false, {}});
}

// The caller stops or resumes reading.
Scenario& Scenario::cts(bool high) {
    return add(new Event{Event::Kind::cts, 0, {}, 0, high, {}});
}

// Holds the script until text appears.
Scenario& Scenario::expect(const std::string& text) {
    return add(new Event{Event::Kind::expect, 0, text, 0, false, {}});
}

// Runs fn in the child when reached.
Scenario& Scenario::call(std::function<void()> fn) {
    return add(new Event{Event::Kind::call, 0, {}, 0, false, std::move(fn)});
}

// Forks, runs body in the child, collects what it sends back.
Result Scenario::run(std::function<void()> body, std::source_location where) {
    Result r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return r;
    }
    if (pid == 0) {
        ::close(fds[0]);
        run_child(*this, events_, body, fds[1]);
    }
    ::close(fds[1]);
    std::string data;
    const bool complete = read_results(fds[0], max_real_seconds, &data);
    ::close(fds[0]);
    if (!complete) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !parse_results(data, &r)) r.exit_code = CRASHED;
    if (!r.unmet_expect.empty()) fail_unmet_expect(r, where);
    return r;
}

// Runs door_main with "pendrel" and args.
Result Scenario::run_door(std::vector<std::string> args, std::source_location where) {
    return run([args] {
        if (!&door_main) throw std::runtime_error("door_main is not linked in");
        std::vector<std::string> words{"pendrel"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        door_main(static_cast<int>(words.size()), argv.data());
    }, where);
}

namespace {

// Joins lines with CR LF, the DOS line end.
std::string dos_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

}  // namespace

// PENDREL.CNF, DOOR.SYS, MENU.TXT, DOORS.LST and three door batch files.
void standard_door(Scenario& s, bool remote) {
    s.remote = remote;
    s.file("PENDREL.CNF", dos_lines({".", "Pendrel Test BBS", "0", "4", "3E8", "3", "MENU.TXT", "DOORS.LST"}));
    const std::string rate = remote ? "38400" : "0";
    s.file("DOOR.SYS", dos_lines({
        remote ? "COM1:" : "COM0:",  // 1 port
        rate,                        // 2 connect rate
        "8",                         // 3 data bits
        "1",                         // 4 node
        rate,                        // 5 port rate
        "Y", "Y", "Y", "Y",          // 6-9 screen, printer, page bell, caller alarm
        "JOHN SMITH",                // 10 caller
        "Springfield, IL",           // 11 city
        "555-123-4567",              // 12 home phone
        "555-765-4321",              // 13 business phone
        "SECRET",                    // 14 password
        "100",                       // 15 security level
        "42",                        // 16 times on
        "12/01/26",                  // 17 last call
        "3600",                      // 18 seconds left
        "60",                        // 19 minutes left
        "NG",                        // 20 graphics
        "23",                        // 21 page length
        "N",                         // 22 expert
        "1,2,3",                     // 23 conferences
        "1",                         // 24 conference
        "12/31/27",                  // 25 expiry
        "17",                        // 26 record number
        "Z",                         // 27 protocol
        "5", "10", "0", "1000",      // 28-31 uploads, downloads, today's K, limit
        "01/01/70",                  // 32 birth date
        "C:\\BBS",                   // 33 main directory
        "C:\\BBS\\GEN",              // 34 general directory
        "Sysop Jones",               // 35 sysop
        "Johnny",                    // 36 alias
        "00:00",                     // 37 event time
        "Y", "Y",                    // 38-39 error correction, ANSI in NG
        "Y",                         // 40 record locking
        "14",                        // 41 default colour
        "0",                         // 42 time credit
        "12/20/26",                  // 43 last new-files scan
        "12:00", "11:00",            // 44-45 this call, last call
        "999", "0",                  // 46-47 daily files, files today
        "100", "200",                // 48-49 K up, K down
        "A comment",                 // 50 comment
        "3", "7",                    // 51-52 doors opened, messages left
    }));
    s.file("MENU.TXT", dos_lines({"Pendrel Test Menu", "", "  1) First Door", "  2) Second Door", "  3) Third Door", ""}));
    s.file("DOORS.LST", dos_lines({"DOOR1.BAT", "DOOR2.BAT", "DOOR3.BAT"}));
    s.file("DOOR1.BAT", dos_lines({"@ECHO OFF", "REM first door", "FIRST.EXE"}));
    s.file("DOOR2.BAT", dos_lines({"@ECHO OFF", "REM second door", "SECOND.EXE"}));
    s.file("DOOR3.BAT", dos_lines({"@ECHO OFF", "REM third door", "THIRD.EXE"}));
}

}  // namespace harness
