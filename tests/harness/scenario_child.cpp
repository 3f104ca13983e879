// A scenario's run: a child process per run, a fresh machine with a virtual
// clock, a scripted console and (remote) COM1 on a loopback line; the script
// is played at the door's idle waits; results come back through a pipe.
#include "tests/harness/harness.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <variant>

#include "app/door_menu.h"
#include "platform/machine/host_io.h"
#include "platform/machine/machine.h"
#include "platform/ports.h"
#include "tests/harness/door_globals.h"
#include "tests/harness/scenario_failure.h"
#include "tests/harness/scenario_results.h"
#include "tests/harness/scenario_script.h"
#include "tests/harness/stdout_capture.h"
#include "tests/support/test_machine.h"

// The door's entry may not be linked in yet while it is being written.
#pragma weak door_main

namespace harness {

namespace {

// COM1's loopback line, which also keeps a log of what the UART set DTR and
// RTS to, and whose caller may connect late (Scenario::caller_connects_after).
class ScenarioLine : public machine::LoopbackLine {
public:
    std::string control_log;
    machine::VirtualClock* clock = nullptr;
    int64_t connect_delay_ns = 0;  // the wait for the caller at the first open()
    machine::LineOpen open() override {
        if (clock) clock->advance_ns(connect_delay_ns);
        clock = nullptr;
        return LoopbackLine::open();
    }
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
    const std::vector<Scenario::Event>* events = nullptr;
    size_t next = 0;                // next script event
    size_t expect_from = 0;         // line output offset after the last matched expect
    int64_t waiting_since_ns = -1;  // virtual time the head expect began to wait (-1: none waits)
    double max_virtual_seconds = 0;
    bool sleeps = false;          // Scenario::sleeps
    bool played = false;          // the idle wait under way played an event
    int64_t sleep_until_ns = -1;  // a wait event's end, while the door sleeps through it (-1: none)
    std::vector<double> wake_times;
    int result_fd = -1;
    std::string dir;
    std::map<std::string, std::string> values;
};

Child g_child;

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
    for (; i < events.size(); ++i) {
        const auto* expect = std::get_if<script::Expect>(&events[i].step);
        if (!expect || !expectation_met(expect->text)) break;
    }
    for (; i < events.size(); ++i) {
        if (const auto* expect = std::get_if<script::Expect>(&events[i].step)) return expect->text;
    }
    return {};
}

// Sends the results to the parent and ends the child.
[[noreturn]] void finish(int code) {
    Result r;
    r.exit_code = code;
    r.unmet_expect = first_unmet_expect();
    if (g_child.line) {
        r.line_output = g_child.line->from_door;
        r.line_control = g_child.line->control_log;
    }
    const bool booted = machine::booted();
    if (booted) r.screen = machine::current().screen();
    r.values = g_child.values;
    r.bells = g_child.console ? g_child.console->bells : 0;
    const int64_t ns = g_child.clock ? g_child.clock->monotonic_ns() : 0;
    r.virtual_seconds = (ns / 1000000) / 1000.0;
    r.stdout_text = captured_stdout();
    r.unmet_from = g_child.expect_from;
    r.unmet_waiting_since = g_child.waiting_since_ns < 0 ? -1 : (g_child.waiting_since_ns / 1000000) / 1000.0;
    r.wake_times = g_child.wake_times;
    const std::string result = encode_result(r, booted);
    machine::write_all(g_child.result_fd, result.data(), result.size());
    ::close(g_child.result_fd);
    _exit(0);
}

// A local key.
void carry_out(const script::Key& e) {
    if (g_child.console) g_child.console->pending.push_back(e.word);
}

// Bytes from the caller.
void carry_out(const script::Send& e) {
    if (g_child.line)
        g_child.line->to_door.insert(g_child.line->to_door.end(), e.bytes.begin(), e.bytes.end());
}

// The clock moves on.
void carry_out(const script::Wait& e) { g_child.clock->advance_seconds(e.seconds); }

// Carrier drops.
void carry_out(const script::Hangup&) {
    if (g_child.line) g_child.line->dcd = false;
}

// The caller stops or resumes reading.
void carry_out(const script::Cts& e) {
    if (g_child.line) g_child.line->cts = e.high;
}

// A function of the test.
void carry_out(const script::Call& e) {
    if (e.fn) e.fn();
}

// An expect is passed by play_script, not carried out.
void carry_out(const script::Expect&) {}

// Carries out one event.
void apply(const Scenario::Event& e) {
    std::visit([](const auto& step) { carry_out(step); }, e.step);
}

// A wait event when the door sleeps: the clock is left to the door's
// sleeps until the wait is over; true while it is not.
bool sleeping_through(const script::Wait& wait) {
    const int64_t now = g_child.clock->monotonic_ns();
    if (g_child.sleep_until_ns < 0) g_child.sleep_until_ns = now + static_cast<int64_t>(wait.seconds * 1e9);
    if (now < g_child.sleep_until_ns) return true;
    g_child.sleep_until_ns = -1;
    return false;
}

// The idle hook: stops a run past its virtual time, passes met expects,
// then plays one event.
void play_script() {
    g_child.played = false;
    if (g_child.clock->monotonic_ns() / 1e9 > g_child.max_virtual_seconds) finish(HUNG);
    const auto& events = *g_child.events;
    while (g_child.next < events.size()) {
        const Scenario::Event& e = events[g_child.next];
        if (const auto* wait = std::get_if<script::Wait>(&e.step); wait && g_child.sleeps) {
            if (sleeping_through(*wait)) return;
            ++g_child.next;
            continue;
        }
        if (const auto* expect = std::get_if<script::Expect>(&e.step)) {
            if (!expectation_met(expect->text)) {
                if (g_child.waiting_since_ns < 0) g_child.waiting_since_ns = g_child.clock->monotonic_ns();
                return;
            }
            g_child.waiting_since_ns = -1;
            ++g_child.next;
            continue;
        }
        ++g_child.next;
        g_child.played = true;
        apply(e);
        return;
    }
}

// A sleeping scenario's idle wait: one tick after an event (it came on a
// descriptor), else what the idle policy allows, up to the end of a wait
// event; each sleep's end is a wake-up.
int64_t sleep_length(int64_t ns) {
    const int64_t now = g_child.clock->monotonic_ns();
    if (g_child.played) ns = machine::TICK_NS;
    else if (g_child.sleep_until_ns >= 0) ns = std::min(ns, g_child.sleep_until_ns - now);
    if (ns > 0) g_child.wake_times.push_back(((now + ns) / 1000000) / 1000.0);
    return ns;
}

// The child: the door as loaded, machine up, hooks in, body run, results out.
[[noreturn]] void run_child(const Scenario& s, const std::vector<Scenario::Event>& events,
                            const std::function<void()>& body, int result_fd) {
    g_child = Child{};
    g_child.result_fd = result_fd;
    g_child.events = &events;
    g_child.max_virtual_seconds = s.max_virtual_seconds;
    g_child.dir = s.dir;
    if (chdir(s.dir.c_str()) != 0) finish(CRASHED);
    capture_stdout();

    door_globals::reset();
    machine::MachineConfig config;
    auto clock = std::make_unique<machine::VirtualClock>(s.start_wall_seconds);
    g_child.clock = clock.get();
    config.clock = std::move(clock);
    config.visit_start = s.visit_start;
    g_child.sleeps = s.sleeps;
    if (s.console) config.console = s.console();
    else g_child.console = test_machine::scripted_console(config);
    if (s.sleeps) config.virtual_sleep = sleep_length;
    if (s.remote) {
        g_child.line = test_machine::on_com1(config, std::make_unique<ScenarioLine>());
        g_child.line->clock = g_child.clock;
        g_child.line->connect_delay_ns = static_cast<int64_t>(s.caller_connects_after * 1e9);
    }
    config.exit_hook = [](int code) { finish(code); };
    config.idle_hook = play_script;
    test_machine::boot(std::move(config));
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
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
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

}  // namespace

// Records a value for the parent.
void report(const std::string& key, const std::string& value) { g_child.values[key] = value; }

// Records a number for the parent.
void report(const std::string& key, long value) { g_child.values[key] = std::to_string(value); }

// COM1's DTR and RTS changes so far.
std::string line_control() { return g_child.line ? g_child.line->control_log : std::string(); }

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
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!complete || !decode_result(data, &r)) r.exit_code = CRASHED;
    if (!r.unmet_expect.empty()) fail_unmet_expect(r, where);
    return r;
}

// Runs door_main with "pendrel" and args.
Result Scenario::run_door(std::vector<std::string> args, std::source_location where) {
    return run(
        [args] {
            if (!&door_main) throw std::runtime_error("door_main is not linked in");
            std::vector<std::string> words{"pendrel"};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            door_main(static_cast<int>(words.size()), argv.data());
        },
        where);
}

}  // namespace harness
