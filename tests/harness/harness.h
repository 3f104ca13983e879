// Test harness: runs door code on a fresh test machine in a child process
// (so every run starts from the door's load-time globals), with a virtual
// clock, a scripted sysop keyboard, and COM1 on a loopback line played by
// the script. The script's events are delivered when the door goes idle
// (waits for input); once the script is used up, every idle wait moves the
// virtual clock on by one tick, so time limits fire without real waiting.
// With Scenario::sleeps the idle waits sleep as on a real clock instead,
// and the wake-ups are counted.
//
//   harness::Scenario s;
//   s.file("PENDREL.CNF", "...").file("DOOR.SYS", "...");
//   s.expect("Which Door").type("2\r");
//   auto r = s.run_door();
//   EXPECT_EQ(r.exit_code, -99);
//   EXPECT_NE(r.line_output.find("..."), std::string::npos);
//
// The door set-ups (standard_door, door, ...) are in door_fixture.h; the
// script's events in scenario_script.h; the child that runs them in
// scenario_child.cpp, with its result carried by scenario_results.h, its
// standard output by stdout_capture.h and an unmet expect reported by
// scenario_failure.h.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/machine/screen.h"
#include "platform/machine/sysop_console.h"
#include "tests/harness/door_fixture.h"

namespace harness {

// exit_code values that are not codes given to dos_exit.
constexpr int RETURNED = 1000;  // the body returned normally
constexpr int HUNG = 1001;      // the virtual clock passed max_virtual_seconds
constexpr int CRASHED = 1002;   // the child died or passed max_real_seconds

struct Result {
    int exit_code = CRASHED;     // the code given to dos_exit (full value)
    std::string line_output;     // every byte the door sent on COM1
    machine::TextScreen screen;  // the local screen at the end
    std::string screen_text;     // its 25 rows as CP437 text, '\n' after each, trailing spaces cut
    std::map<std::string, std::string> values;  // what the body reported with report()
    int bells = 0;                              // bells on the sysop console
    double virtual_seconds = 0;                 // virtual time that passed
    std::string stdout_text;                    // what the body wrote on the host's standard output
    // The first expect the door never met ("" when all were): the run then
    // also fails the running test, showing the screen and the unmatched line.
    std::string unmet_expect;
    size_t unmet_from = 0;            // line output offset the unmet expect searched from
    double unmet_waiting_since = -1;  // virtual second the script began waiting on it (-1: never reached)
    // What the UART set COM1's DTR and RTS to, each change in order, as
    // "DTR+RTS+", "DTR-RTS+" ... joined by spaces ("" when never set).
    std::string line_control;
    // With Scenario::sleeps: the virtual second (since the start) at which
    // each sleep of an idle wait ended, in order.
    std::vector<double> wake_times;

    // Row r of the screen as text, trailing spaces cut.
    std::string row(int r) const;
    // The attribute of the cell at (r, c).
    uint8_t attr(int r, int c) const { return screen.cells[r][c].attr; }
};

// Inside a body: records a named value for the parent to read in Result::values.
void report(const std::string& key, const std::string& value);
void report(const std::string& key, long value);
// Inside a body: COM1's DTR and RTS changes so far, as in Result::line_control.
std::string line_control();

class Scenario {
public:
    Scenario();                           // a fresh temporary directory, made the current directory
    ~Scenario();                          // removes it, and goes back to the directory before
    Scenario(Scenario&& other) noexcept;  // takes over the directory and the script
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    std::string dir;      // the temporary directory (host path)
    bool remote = false;  // COM1 is a loopback line (else no UART at all)
    // Remote: the caller connects this many seconds after the door started,
    // as on a line that waits for its caller (the line opens at the door's
    // first use of its port, and the clock has moved on by then).
    double caller_connects_after = 0;
    int64_t start_wall_seconds = 1797897600;  // virtual clock start, 2026-12-22 00:00 (UTC)
    int64_t visit_start = -1;                 // the machine's visit start (wall seconds); -1: none
    double max_virtual_seconds = 4 * 3600;
    double max_real_seconds = 30;
    // Idle waits move the virtual clock as far as the idle policy lets a
    // real machine sleep (host_wait.h), and each sleep's end is noted in
    // Result::wake_times; an idle wait that played an event moves it one
    // tick (the event came on a descriptor). A wait(s) event then lets the
    // door sleep as it likes for s seconds before the next event comes,
    // rather than jumping the clock at once.
    bool sleeps = false;
    // The sysop's console, made in the child; nullptr: the scripted one
    // (key events and bells need that one).
    std::function<std::unique_ptr<machine::SysopConsole>()> console;

    // Writes a file (relative to dir; directories are made).
    Scenario& file(const std::string& name, const std::string& content);

    // Script events, in order.
    Scenario& key(uint16_t bios_key);          // one local key word (scan << 8 | ASCII)
    Scenario& type(const std::string& text);   // local keys for ASCII text ("\r" is Enter), one event per key
    Scenario& send(const std::string& bytes);  // bytes from the caller on COM1
    Scenario& wait(double seconds);            // the virtual clock moves on
    Scenario& hangup();                        // the caller's carrier drops
    Scenario& cts(bool high);                  // the caller stops / resumes reading
    // Holds the rest of the script until text has appeared in the line
    // output (after what the previous expect matched) or on the local
    // screen as it is at that idle wait. The clock goes on meanwhile; an
    // expect still unmet when the run ends fails the test.
    Scenario& expect(const std::string& text);
    // Runs a function in the child when reached (inspect or poke globals).
    Scenario& call(std::function<void()> fn);

    // Runs body in a child on a fresh machine; its normal return gives RETURNED.
    // The child's standard output is captured into Result::stdout_text. An
    // unmet expect is reported as a failure at the caller's line.
    Result run(std::function<void()> body, std::source_location where = std::source_location::current());

    // Runs the program entry door_main with "pendrel" and args.
    Result run_door(std::vector<std::string> args = {},
                    std::source_location where = std::source_location::current());

    struct Event;  // one script step (scenario_script.h)

private:
    Scenario& add(Event e);
    std::vector<Event> events_;
    std::string old_cwd_;
};

// Key words for the keys the door knows: those of platform/bios.h.
using ::KEY_WORD_ENTER;
using ::KEY_WORD_ESC;
using ::KEY_WORD_BACKSPACE;
using ::KEY_WORD_F5;
using ::KEY_WORD_F8;
using ::KEY_WORD_F10;
using ::KEY_WORD_HOME;
using ::KEY_WORD_UP;
using ::KEY_WORD_PGUP;
using ::KEY_WORD_END;
using ::KEY_WORD_DOWN;
using ::KEY_WORD_PGDN;
using ::KEY_WORD_CTRL_F10;

// The 25 rows of a screen as CP437 text, '\n' after each, trailing spaces
// cut (Result::screen_text; also for tests that run a machine in-process).
std::string screen_text(const machine::TextScreen& screen);

}  // namespace harness
