// The measuring client of bench/run.sh. It starts pendrel doors with the
// caller's line on one end of a socket pair (PENDREL_COM1=fd:3) and plays
// the caller on the other end: it waits for the menu prompt, types, times
// the echo, drains output, reads the doors' processor time and memory from
// /proc, and at the end hangs up (closes its end) and reaps every door by
// its pid. Results are printed as "name value" lines on standard output, one
// figure a line, for the script to put in its table; progress and trouble go
// to standard error.
//
//   door_bench DOOR WORKDIR CONFIG MODE [ARGS]
//
// DOOR is the pendrel binary, WORKDIR the door's working directory, CONFIG
// its configuration file there. Door standard error goes to
// WORKDIR/doors.err. Modes:
//
//   idle SECONDS         one door waiting at the prompt: idle_cpu_percent,
//                        idle_wakeups_per_s, peak_rss_kb (VmHWM while it
//                        waits), maxrss_kb (ru_maxrss after it ended)
//   wakes SECONDS        two doors waiting at the prompt at once, one with no
//                        console, one with its console on a pseudo terminal:
//                        wakes_none_per_min, wakes_tty_per_min (context
//                        switches, each wait that blocked is one)
//   many COUNT SECONDS [KEY_PERIOD_S]
//                        COUNT doors waiting at once; each gets a key once
//                        every KEY_PERIOD_S seconds (default 1; a digit, then
//                        a backspace, so the answer stays empty), their
//                        first keys spread over one period:
//                        many_cpu_percent (total, all doors),
//                        many_echo_max_ms, many_echo_p99_ms, many_echoes,
//                        many_echo_lost, many_pss_kb (proportional set
//                        size of all doors, shared pages counted once),
//                        many_pss_extra_kb (what each door after the first
//                        adds to it)
//   echo KEYS GAP_MS     KEYS keys to one door, GAP_MS apart: echo_p50_ms,
//                        echo_p99_ms, echo_max_ms
//   display none|pty CAP_S
//                        the door shows its menu (a big file, non-stop);
//                        "pty" runs it on a pseudo terminal as its sysop
//                        console (TERM=xterm-256color), drained here; timed
//                        to the prompt, or for CAP_S seconds at most:
//                        display_mb_s, display_complete, display_bytes,
//                        display_seconds, display_tty_bytes,
//                        display_maxrss_kb
//   cat FILE             cat FILE through the same kind of socket pair:
//                        cat_mb_s, cat_bytes
//   first-byte RUNS      RUNS starts, each timed from fork to the first byte
//                        on the caller's socket: first_byte_ms (median),
//                        first_byte_max_ms
//   paste BYTES CAP_S    the sysop opens a chat (F10 on the door's pty
//                        console), then the caller pastes BYTES characters
//                        without a space in one write; timed to the last of
//                        their echo, or for CAP_S seconds at most:
//                        paste_ms, paste_complete, paste_echoed (characters
//                        echoed), paste_intact (1 when the echo is the paste,
//                        in order, in lines of CHAT_WIDTH)
//
// MB is 1,000,000 bytes. Processor time is the sum over the door's threads
// of /proc/PID/task/TID/schedstat (nanoseconds), or utime + stime of
// /proc/PID/stat where that file is missing.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* PROMPT = "Which Door Would You Like To Enter ?";
constexpr int LINE_FD = 3;                 // the caller's line in the door
constexpr double PROMPT_TIMEOUT_S = 30.0;  // start-up, menu included
constexpr double ECHO_TIMEOUT_S = 1.0;     // one echo
constexpr double REAP_TIMEOUT_S = 5.0;     // the door's own ending after a hang-up
constexpr int64_t NS = 1000000000;
constexpr const char* CHAT_BANNER = "Hi, This Is ";
constexpr const char* KEY_F10 = "\x1b[21~";  // F10 as an xterm sends it
constexpr size_t CHAT_WIDTH = 76;            // where the chat wraps a line

// Settings every door gets, read from the command line.
struct Setup {
    std::string door;
    std::string workdir;
    std::string config;
    int log_fd = -1;  // doors.err, the doors' standard error
};
Setup setup;

// One door and the caller's end of its line.
struct Door {
    pid_t pid = -1;
    int sock = -1;                   // the caller's end of the socket pair
    int pty = -1;                    // the pseudo terminal's master, with a pty console
    std::string tail;                // the last bytes received, for finding texts
    std::string* capture = nullptr;  // when set, every byte received is added here
    uint64_t bytes = 0;              // all bytes received on the line
    uint64_t tty_bytes = 0;
    int64_t first_byte_ns = -1;
    bool prompted = false;
    rusage usage{};  // filled when reaped
};

// Doors still running, for the signal handler.
constexpr int MAX_DOORS = 1024;
volatile pid_t running[MAX_DOORS];

// Nanoseconds on the monotonic clock.
int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * NS + t.tv_nsec;
}

// Prints a trouble message and ends, taking the doors with it.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "door_bench: %s\n", why.c_str());
    for (int i = 0; i < MAX_DOORS; ++i)
        if (running[i] > 0) kill(running[i], SIGKILL);
    std::exit(1);
}

// Ends every running door when the bench itself is stopped.
void on_stop_signal(int) {
    for (int i = 0; i < MAX_DOORS; ++i)
        if (running[i] > 0) kill(running[i], SIGTERM);
    _exit(130);
}

// Notes a started door for the signal handler.
void note_running(pid_t pid) {
    for (int i = 0; i < MAX_DOORS; ++i)
        if (running[i] <= 0) {
            running[i] = pid;
            return;
        }
}

// Forgets a reaped door.
void note_reaped(pid_t pid) {
    for (int i = 0; i < MAX_DOORS; ++i)
        if (running[i] == pid) running[i] = 0;
}

// In the child: the line on LINE_FD, the settings, then the door.
[[noreturn]] void exec_door(int line, bool pty_console) {
    if (line == LINE_FD) {
        fcntl(line, F_SETFD, 0);
    } else if (dup2(line, LINE_FD) < 0) {
        _exit(120);
    }
    if (!pty_console) {
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd < 0) _exit(120);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        if (setup.log_fd >= 0) dup2(setup.log_fd, 2);
    }
    if (chdir(setup.workdir.c_str()) != 0) _exit(120);
    setenv("PENDREL_COM1", ("fd:" + std::to_string(LINE_FD)).c_str(), 1);
    for (const char* other : {"PENDREL_COM2", "PENDREL_COM3", "PENDREL_COM4"}) unsetenv(other);
    if (pty_console) {
        setenv("PENDREL_CONSOLE", "tty", 1);
        setenv("TERM", "xterm-256color", 1);
    } else {
        setenv("PENDREL_CONSOLE", "none", 1);
    }
    execl(setup.door.c_str(), "pendrel", setup.config.c_str(), static_cast<char*>(nullptr));
    _exit(121);
}

// Starts a door; with pty_console it runs on a new 80x25 pseudo terminal
// (its controlling terminal and standard input and output).
Door start_door(bool pty_console) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        fail(std::string("socketpair: ") + std::strerror(errno));
    Door door;
    door.sock = pair[0];
    if (pty_console) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        door.pid = forkpty(&door.pty, nullptr, nullptr, &size);
        if (door.pid == 0) exec_door(pair[1], true);
        if (door.pty >= 0) fcntl(door.pty, F_SETFD, FD_CLOEXEC);
    } else {
        door.pid = fork();
        if (door.pid == 0) exec_door(pair[1], false);
    }
    if (door.pid < 0) fail(std::string("fork: ") + std::strerror(errno));
    note_running(door.pid);
    close(pair[1]);
    fcntl(door.sock, F_SETFL, O_NONBLOCK);
    if (door.pty >= 0) fcntl(door.pty, F_SETFL, O_NONBLOCK);
    return door;
}

// Reads what the door has sent on its line; returns false at end of file.
bool drain_line(Door& door) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(door.sock, buf, sizeof buf);
        if (n > 0) {
            if (door.first_byte_ns < 0) door.first_byte_ns = now_ns();
            door.bytes += uint64_t(n);
            if (door.capture) door.capture->append(buf, size_t(n));
            door.tail.append(buf, size_t(n));
            if (!door.prompted && door.tail.find(PROMPT) != std::string::npos) door.prompted = true;
            if (door.tail.size() > 256) door.tail.erase(0, door.tail.size() - 256);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Reads and counts what the door has drawn on its pseudo terminal.
void drain_pty(Door& door) {
    char buf[65536];
    ssize_t n;
    while ((n = read(door.pty, buf, sizeof buf)) > 0) door.tty_bytes += uint64_t(n);
}

// Waits up to timeout_ns for any door's output, draining every door.
// Returns false when a line ended.
bool pump(std::vector<Door*>& doors, int64_t timeout_ns) {
    std::vector<pollfd> fds;
    for (Door* d : doors) {
        fds.push_back({d->sock, POLLIN, 0});
        if (d->pty >= 0) fds.push_back({d->pty, POLLIN, 0});
    }
    int timeout_ms = int(std::max<int64_t>(0, (timeout_ns + 999999) / 1000000));
    if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) fail("poll");
    bool alive = true;
    size_t f = 0;
    for (Door* d : doors) {
        if (fds[f++].revents != 0 && !drain_line(*d)) alive = false;
        if (d->pty >= 0 && fds[f++].revents != 0) drain_pty(*d);
    }
    return alive;
}

// Waits until every door shows the menu prompt.
void wait_prompts(std::vector<Door*>& doors, double timeout_s) {
    const int64_t end = now_ns() + int64_t(timeout_s * NS);
    for (;;) {
        bool all = true;
        for (Door* d : doors) all = all && d->prompted;
        if (all) return;
        if (now_ns() > end) fail("a door did not show its prompt (see doors.err)");
        if (!pump(doors, 50 * 1000000)) fail("a door hung up before its prompt (see doors.err)");
    }
}

// Drains the doors' output for a while.
void settle(std::vector<Door*>& doors, int64_t ns) {
    const int64_t end = now_ns() + ns;
    for (int64_t left; (left = end - now_ns()) > 0;) pump(doors, left);
}

// Nanoseconds of processor time a process has used so far (all threads).
int64_t cpu_ns(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    int64_t total = 0;
    bool found = false;
    if (DIR* dir = opendir((base + "/task").c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream f(base + "/task/" + e->d_name + "/schedstat");
            long long run_ns;
            if (f >> run_ns) {
                total += run_ns;
                found = true;
            }
        }
        closedir(dir);
    }
    if (found) return total;
    std::ifstream f(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) fail("cannot read " + base + "/stat");
    std::istringstream fields(text.substr(close_paren + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return (utime + stime) * NS / sysconf(_SC_CLK_TCK);
}

// A "Name: value" number of /proc/PID/status (kB figures, switch counts).
long long status_field(pid_t pid, const std::string& name) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::atoll(line.c_str() + name.size() + 1);
    return -1;
}

// Proportional set size of a process in kB: its private pages plus its
// share of every page it shares (a page shared by n processes counts 1/n),
// so the sum over processes counts each shared page once.
long long pss_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, 4, "Pss:") == 0) return std::atoll(line.c_str() + 4);
    return -1;
}

// The summed proportional set size of the doors in kB.
long long pss_total_kb(const std::vector<Door*>& doors) {
    long long total = 0;
    for (const Door* d : doors) {
        const long long kb = pss_kb(d->pid);
        if (kb < 0) fail("cannot read the proportional set size of door " + std::to_string(d->pid));
        total += kb;
    }
    return total;
}

// Context switches a process has made (each wait that blocked is one).
long long switches(pid_t pid) {
    return status_field(pid, "voluntary_ctxt_switches") + status_field(pid, "nonvoluntary_ctxt_switches");
}

// Hangs up on the doors (closes the caller's ends and the pty masters) and
// reaps each by its pid; one that has not ended after REAP_TIMEOUT_S gets
// SIGTERM, then SIGKILL.
void hang_up(std::vector<Door*>& doors) {
    for (Door* d : doors) {
        close(d->sock);
        d->sock = -1;
        if (d->pty >= 0) {
            close(d->pty);
            d->pty = -1;
        }
    }
    for (Door* d : doors) {
        int status;
        const int64_t end = now_ns() + int64_t(REAP_TIMEOUT_S * NS);
        int signal_sent = 0;
        for (;;) {
            pid_t got = wait4(d->pid, &status, WNOHANG, &d->usage);
            if (got == d->pid || (got < 0 && errno != EINTR)) break;
            if (now_ns() > end) {
                if (signal_sent == 0)
                    std::fprintf(stderr, "door_bench: door %d did not end at the hang-up\n", int(d->pid));
                kill(d->pid, signal_sent == 0 ? SIGTERM : SIGKILL);
                ++signal_sent;
            }
            usleep(2000);
        }
        note_reaped(d->pid);
    }
}

// The q-quantile (0..1) of the values, which it sorts.
double quantile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(q * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Prints one figure: a whole number as such, others to six digits.
void figure(const char* name, double value) {
    if (value == double(int64_t(value))) std::printf("%s %lld\n", name, static_cast<long long>(value));
    else std::printf("%s %.6g\n", name, value);
}

// Sends one key to a door.
void send_key(Door& door, char key) {
    if (send(door.sock, &key, 1, MSG_NOSIGNAL) != 1) fail("a door's line is gone");
}

// The key to send after `typed` keys (digit and backspace by turns) and the
// echo it brings: the digit itself, or the erase "\b \b".
char key_for(long typed, std::string* echo) {
    const bool digit = typed % 2 == 0;
    *echo = digit ? "1" : "\b \b";
    return digit ? '1' : '\b';
}

// One door waiting at its prompt for some seconds.
void run_idle(double seconds) {
    Door door = start_door(false);
    std::vector<Door*> doors{&door};
    wait_prompts(doors, PROMPT_TIMEOUT_S);
    settle(doors, NS / 5);
    const uint64_t bytes0 = door.bytes;
    const long long switches0 = switches(door.pid);
    const int64_t cpu0 = cpu_ns(door.pid), t0 = now_ns();
    settle(doors, int64_t(seconds * NS));
    const int64_t cpu1 = cpu_ns(door.pid), t1 = now_ns();
    const long long switches1 = switches(door.pid);
    const long long hwm = status_field(door.pid, "VmHWM");
    if (door.bytes != bytes0)
        std::fprintf(stderr, "door_bench: the idle door sent %llu bytes\n",
                     (unsigned long long)(door.bytes - bytes0));
    hang_up(doors);
    figure("idle_cpu_percent", 100.0 * double(cpu1 - cpu0) / double(t1 - t0));
    figure("idle_wakeups_per_s", double(switches1 - switches0) * NS / double(t1 - t0));
    figure("peak_rss_kb", double(hwm));
    figure("maxrss_kb", double(door.usage.ru_maxrss));
}

// Two doors waiting at the prompt, headless and on a pty console: their
// wake-ups a minute.
void run_wakes(double seconds) {
    Door headless = start_door(false), tty = start_door(true);
    std::vector<Door*> doors{&headless, &tty};
    wait_prompts(doors, PROMPT_TIMEOUT_S);
    settle(doors, NS);  // the console is taken, the first screen drawn
    const long long none0 = switches(headless.pid), tty0 = switches(tty.pid);
    const int64_t t0 = now_ns();
    settle(doors, int64_t(seconds * NS));
    const int64_t t1 = now_ns();
    const long long none1 = switches(headless.pid), tty1 = switches(tty.pid);
    hang_up(doors);
    figure("wakes_none_per_min", double(none1 - none0) * 60 * NS / double(t1 - t0));
    figure("wakes_tty_per_min", double(tty1 - tty0) * 60 * NS / double(t1 - t0));
}

// Many doors waiting at once, each typed at once every key_period seconds.
void run_many(int count, double seconds, double key_period) {
    const int64_t period = int64_t(key_period * NS);
    if (count < 1 || count > MAX_DOORS) fail("door count out of range");
    std::vector<Door> all(count);
    std::vector<Door*> doors;
    // The first door alone, for what each further door adds to the memory.
    all[0] = start_door(false);
    doors.push_back(&all[0]);
    wait_prompts(doors, PROMPT_TIMEOUT_S);
    settle(doors, NS / 5);
    const long long pss_one = pss_total_kb(doors);
    for (int i = 1; i < count; ++i) {
        all[i] = start_door(false);
        doors.push_back(&all[i]);
    }
    wait_prompts(doors, PROMPT_TIMEOUT_S + count * 0.1);
    settle(doors, NS / 2);
    const long long pss_all = pss_total_kb(doors);

    std::vector<int64_t> next_key(count), sent_at(count, -1);
    std::vector<std::string> echo(count);
    std::vector<long> typed(count, 0);
    std::vector<double> echoes_ms;
    long lost = 0;
    int64_t cpu0 = 0;
    for (Door* d : doors) cpu0 += cpu_ns(d->pid);
    const int64_t t0 = now_ns(), end = t0 + int64_t(seconds * NS);
    for (int i = 0; i < count; ++i) next_key[i] = t0 + period * i / count;
    for (int64_t now; (now = now_ns()) < end;) {
        int64_t wake = end;
        for (int i = 0; i < count; ++i) {
            if (now >= next_key[i]) {
                if (sent_at[i] >= 0) ++lost;  // the last key's echo never came
                all[i].tail.clear();
                send_key(all[i], key_for(typed[i]++, &echo[i]));
                sent_at[i] = now_ns();
                next_key[i] += period;
            }
            wake = std::min(wake, next_key[i]);
        }
        if (!pump(doors, wake - now_ns())) fail("a door hung up while waiting");
        const int64_t got = now_ns();
        for (int i = 0; i < count; ++i) {
            if (sent_at[i] >= 0 && all[i].tail.find(echo[i]) != std::string::npos) {
                echoes_ms.push_back(double(got - sent_at[i]) / 1e6);
                sent_at[i] = -1;
            }
        }
    }
    int64_t cpu1 = 0;
    for (Door* d : doors) cpu1 += cpu_ns(d->pid);
    const int64_t t1 = now_ns();
    settle(doors, NS / 10);
    for (int i = 0; i < count; ++i) lost += sent_at[i] >= 0 && all[i].tail.find(echo[i]) == std::string::npos;
    hang_up(doors);
    figure("many_cpu_percent", 100.0 * double(cpu1 - cpu0) / double(t1 - t0));
    figure("many_echoes", double(echoes_ms.size()));
    figure("many_echo_lost", double(lost));
    figure("many_echo_p99_ms", quantile(echoes_ms, 0.99));
    figure("many_echo_max_ms", echoes_ms.empty() ? 0 : echoes_ms.back());
    figure("many_pss_kb", double(pss_all));
    figure("many_pss_extra_kb", count > 1 ? double(pss_all - pss_one) / (count - 1) : double(pss_one));
}

// Keys to one door, one at a time, each timed to its complete echo.
void run_echo(long keys, double gap_ms) {
    Door door = start_door(false);
    std::vector<Door*> doors{&door};
    wait_prompts(doors, PROMPT_TIMEOUT_S);
    settle(doors, NS / 5);
    std::vector<double> times_ms;
    for (long k = 0; k < keys; ++k) {
        std::string echo;
        door.tail.clear();
        const int64_t sent = now_ns();
        send_key(door, key_for(k, &echo));
        const int64_t end = sent + int64_t(ECHO_TIMEOUT_S * NS);
        while (door.tail.find(echo) == std::string::npos) {
            if (now_ns() > end) fail("no echo within a second");
            if (!pump(doors, end - now_ns())) fail("the door hung up");
        }
        times_ms.push_back(double(now_ns() - sent) / 1e6);
        settle(doors, int64_t(gap_ms * 1e6));
    }
    hang_up(doors);
    figure("echo_p50_ms", quantile(times_ms, 0.5));
    figure("echo_p99_ms", quantile(times_ms, 0.99));
    figure("echo_max_ms", times_ms.back());
}

// The door's menu (the configuration's big file) sent non-stop, timed from
// the first byte to the prompt after it, or to the end of cap_s seconds when
// the prompt has not come by then (display_complete 0: the rate is that of
// the part received).
void run_display(bool pty_console, double cap_s) {
    Door door = start_door(pty_console);
    std::vector<Door*> doors{&door};
    const int64_t end = now_ns() + int64_t(cap_s * NS);
    while (!door.prompted && now_ns() < end)
        if (!pump(doors, std::min<int64_t>(end - now_ns(), NS / 10)))
            fail("the door hung up during the display (see doors.err)");
    const int64_t done = now_ns();
    const uint64_t bytes = door.bytes;
    if (door.first_byte_ns < 0) fail("no byte from the door");
    settle(doors, NS / 10);
    hang_up(doors);
    const double seconds = double(done - door.first_byte_ns) / NS;
    figure("display_mb_s", double(bytes) / 1e6 / seconds);
    figure("display_complete", door.prompted ? 1 : 0);
    figure("display_bytes", double(bytes));
    figure("display_seconds", seconds);
    figure("display_tty_bytes", double(door.tty_bytes));
    figure("display_maxrss_kb", double(door.usage.ru_maxrss));
}

// cat of a file through a socket pair like the door's, timed from the first
// byte to the end of file.
void run_cat(const std::string& file) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pair[1], 1);
        execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    if (pid < 0) fail("fork");
    note_running(pid);
    close(pair[1]);
    char buf[65536];
    uint64_t bytes = 0;
    int64_t first = -1;
    ssize_t n;
    while ((n = read(pair[0], buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read");
        }
        if (first < 0) first = now_ns();
        bytes += uint64_t(n);
    }
    const int64_t done = now_ns();
    close(pair[0]);
    int status;
    waitpid(pid, &status, 0);
    note_reaped(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("cat failed");
    figure("cat_mb_s", double(bytes) / 1e6 / (double(done - first) / NS));
    figure("cat_bytes", double(bytes));
}

// Start-up time: fork to the first byte the caller receives, over some runs.
void run_first_byte(int runs) {
    std::vector<double> times_ms;
    for (int r = 0; r < runs; ++r) {
        const int64_t t0 = now_ns();
        Door door = start_door(false);
        std::vector<Door*> doors{&door};
        const int64_t end = t0 + int64_t(PROMPT_TIMEOUT_S * NS);
        while (door.first_byte_ns < 0) {
            if (now_ns() > end) fail("no byte from the door");
            if (!pump(doors, end - now_ns()) && door.first_byte_ns < 0)
                fail("the door hung up before its first byte");
        }
        times_ms.push_back(double(door.first_byte_ns - t0) / 1e6);
        hang_up(doors);
    }
    figure("first_byte_ms", quantile(times_ms, 0.5));
    figure("first_byte_max_ms", times_ms.back());
}

// Text with CSI sequences (ESC [ ... final byte) taken out.
std::string without_csi(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// The paste: printable characters without a space, in a repeating run.
std::string paste_text(size_t bytes) {
    std::string text;
    for (size_t i = 0; i < bytes; ++i) text.push_back(char('!' + i % ('~' - '!' + 1)));
    return text;
}

// The paste as a chat echoes it: lines of CHAT_WIDTH, CR LF between.
std::string wrapped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i += CHAT_WIDTH) {
        if (i > 0) out += "\r\n";
        out += text.substr(i, CHAT_WIDTH);
    }
    return out;
}

// Characters of the paste in an echo (line ends and colours left out).
size_t echoed_chars(const std::string& echo) {
    size_t n = 0;
    for (char c : without_csi(echo)) n += c > ' ' && c < 0x7F;
    return n;
}

// A chat opened by the sysop, a paste from the caller, timed to its echo.
void run_paste(size_t bytes, double cap_s) {
    Door door = start_door(true);
    std::vector<Door*> doors{&door};
    wait_prompts(doors, PROMPT_TIMEOUT_S);
    settle(doors, NS / 5);
    door.tail.clear();
    if (write(door.pty, KEY_F10, std::strlen(KEY_F10)) < 0) fail("cannot type F10 on the console");
    const int64_t banner_end = now_ns() + int64_t(PROMPT_TIMEOUT_S * NS);
    while (door.tail.find(CHAT_BANNER) == std::string::npos) {
        if (now_ns() > banner_end) fail("F10 did not open a chat");
        if (!pump(doors, NS / 10)) fail("the door hung up before the chat");
    }
    settle(doors, NS / 5);  // the rest of the banner
    const std::string paste = paste_text(bytes);
    std::string echo;
    door.capture = &echo;
    const int64_t sent = now_ns(), end = sent + int64_t(cap_s * NS);
    size_t off = 0, seen = 0;
    int64_t done = -1;
    while (now_ns() < end) {
        if (off < paste.size()) {
            ssize_t n = send(door.sock, paste.data() + off, paste.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) off += size_t(n);
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) fail("a door's line is gone");
        }
        if (!pump(doors, off < paste.size() ? NS / 1000 : std::min<int64_t>(end - now_ns(), NS / 10)))
            fail("the door hung up during the paste");
        if (echo.size() != seen && (seen = echo.size(), echoed_chars(echo) >= bytes)) {
            done = now_ns();
            break;
        }
    }
    door.capture = nullptr;
    hang_up(doors);
    figure("paste_ms", double((done >= 0 ? done : now_ns()) - sent) / 1e6);
    figure("paste_complete", done >= 0 ? 1 : 0);
    figure("paste_echoed", double(echoed_chars(echo)));
    figure("paste_intact", without_csi(echo) == wrapped(paste) ? 1 : 0);
}

// Prints the usage and ends.
[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: door_bench DOOR WORKDIR CONFIG MODE [ARGS]\n"
                 "modes: idle SECONDS | wakes SECONDS | many COUNT SECONDS [KEY_PERIOD_S] |\n"
                 "       echo KEYS GAP_MS |\n"
                 "       display none|pty CAP_S | cat FILE | first-byte RUNS |\n"
                 "       paste BYTES CAP_S\n");
    std::exit(2);
}

}  // namespace

// Reads the command line and runs one mode.
int main(int argc, char** argv) {
    if (argc < 5) usage();
    setup.door = argv[1];
    setup.workdir = argv[2];
    setup.config = argv[3];
    const std::string mode = argv[4];
    const std::string log = setup.workdir + "/doors.err";
    setup.log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, on_stop_signal);
    signal(SIGTERM, on_stop_signal);
    signal(SIGHUP, on_stop_signal);
    auto arg = [&](int i) -> const char* { return i < argc ? argv[i] : (usage(), ""); };
    if (mode == "idle") {
        run_idle(std::atof(arg(5)));
    } else if (mode == "many") {
        run_many(std::atoi(arg(5)), std::atof(arg(6)), argc > 7 ? std::atof(argv[7]) : 1.0);
    } else if (mode == "wakes") {
        run_wakes(std::atof(arg(5)));
    } else if (mode == "echo") {
        run_echo(std::atol(arg(5)), std::atof(arg(6)));
    } else if (mode == "display") {
        run_display(std::string(arg(5)) == "pty", std::atof(arg(6)));
    } else if (mode == "cat") {
        run_cat(arg(5));
    } else if (mode == "first-byte") {
        run_first_byte(std::atoi(arg(5)));
    } else if (mode == "paste") {
        run_paste(size_t(std::atol(arg(5))), std::atof(arg(6)));
    } else {
        usage();
    }
    return 0;
}
