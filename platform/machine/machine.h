// The virtual PC: the devices behind platform/pc.h, bios.h and dos.h, and
// the one place where they advance ("safe points") and where an idle machine
// waits. Host bindings (host) and tests build a MachineConfig, boot
// the machine, and then run the door on it.
//
// Index
//   MachineConfig          clock, console, line endpoints per COM port, drives,
//                          when the caller's visit began
//   boot(config)           builds the devices and installs the BIOS vectors
//   current()              the booted machine (a call before boot() ends the
//                          process with a message)
//   Machine::safe_point()  advances devices; called by every platform call
//   Machine::idle_poll()   a poll that found nothing; enough of them in a row
//                          make the machine wait (idle_wait)
//   Machine::idle_wait()   flush output, present the screen, wait for host
//                          input as long as the idle policy allows (host_wait.h)
//   Machine::activity()    progress seen (a key taken, a byte moved, output)
//   Machine::wait_host()   flush, present, wait on host descriptors (shell runner)
//   Machine::hold_pre_session_message  a message for the sysop, shown once the console is
//                          put away (why the door could not start)
//   Machine::exit_program  the end of the process: flush, restore, exit hook
//   MachineConfig::exit_hook  what dos_exit finally does (tests throw)
//   MachineConfig::idle_hook  called on every idle wait (tests feed input there)
//   MachineConfig::virtual_sleep  how far a virtual clock's idle wait moves it
//   MachineConfig::sleep_hook  called just before a real clock's idle wait sleeps (tests)
//   Machine::note_wake_moment  the door's next moment (release_time_slice)
//
// Devices on the bus: the 8259 at 20h/21h, timer channel 2 at 42h/43h, port
// 61h, and a 16550 UART at each configured COM slot's base..base+7. Every
// other port reads FFh. The BIOS data area is 256 bytes at 0040:0000
// (COM base addresses at 00h, video mode at 49h, tick count at 6Ch, midnight
// flag at 70h).
//
// Idle detection: polls that find nothing (keyboard service 01h with no key,
// a tick count read that shows no new tick, a UART read the UART calls
// fruitless) are counted; activity resets the count. After IDLE_POLL_LIMIT
// of them in a row the machine runs idle_wait(): the idle hook, a flush of
// the lines, the screen presented, then a wait on the console's and the
// lines' descriptors through the HostWait chosen at boot (host_wait.h: a
// real clock polls, a virtual one is moved on by one tick). How long the
// wait may last is the idle policy's (idle_wait_length): until the next
// tick at most; until the next whole second when the door has looked at no
// finer time than the wall clock's seconds since the last wait (no tick
// count, no timer port) and no line's modem lines must be polled; until the
// earliest moment the door declared since the last wait (dos.h:
// release_time_slice) when it read no time after declaring, so a door
// waiting at a prompt wakes when its status clock, its time limit or its
// no-response limit can act, not every second. There is no
// wait at all while a line holds input (read ahead from the host) that its
// UART can take: each idle wait then moves the next FIFO load, so a burst
// reaches a reading door as fast as it reads (uart.h: the receive window).
//
// A sysop who attaches to a door that slept through a moment of its local
// screen (its status clock's minute: nobody watched, so nothing woke the
// door for it) is not shown the screen as it stood before the sleep: when
// such a moment has gone by unwatched, the console is neither polled nor
// presented to after the wait until the door has caught up, that is until
// it declares its next local-screen moment (having redrawn what was due) or
// makes its next idle wait. A sysop attaching then is taken in by the
// present that follows, and the first screen they see is the present one.
#pragma once
#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/ansi.h"
#include "platform/machine/clock.h"
#include "platform/machine/dos_state.h"
#include "platform/machine/host_wait.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/line.h"
#include "platform/machine/pic.h"
#include "platform/machine/pit.h"
#include "platform/machine/screen.h"
#include "platform/machine/sysop_console.h"
#include "platform/machine/timer.h"
#include "platform/pc.h"

namespace machine {

// A UART's place on the bus: base address and IRQ line, and what its line
// side is connected to (nullptr: no UART there, the ports read FFh).
struct SerialSlot {
    uint16_t base = 0;
    int irq = 0;
    std::unique_ptr<LineEndpoint> line;
};

// Writes one line of the sysop's session log: the machine's date and time
// ("YYYY-MM-DD hh:mm:ss") and the text. False, with *why set to a short
// reason, when the log cannot be written.
using SessionLogWriter =
    std::function<bool(const std::string& time, const std::string& text, std::string* why)>;

// The session log of a run (platform/session_log.h): the host's writer and
// what the end line needs from the begin line.
struct SessionLog {
    SessionLogWriter write;  // nullptr: no log
    bool begun = false;
    bool ended = false;
    std::string failure;            // why the first write that failed failed
    bool failure_reported = false;  // the sysop was told
    int64_t begin_seconds = 0;      // wall seconds at the begin line
    std::string who = "node ?, caller unknown";
};

struct MachineConfig {
    std::unique_ptr<Clock> clock;           // required
    std::unique_ptr<SysopConsole> console;  // nullptr: headless
    SerialSlot com[4];                      // COM1..COM4
    std::string drive_root[26];          // host directory per drive letter; "" = "/" for C:, absent otherwise
    std::function<int()> command_shell;  // runs "COMMAND", the sysop's shell; nullptr: cannot be run
    std::function<void()> host_restore;  // extra host clean-up before exit (signals, ...)
    std::function<bool()> host_ending;   // true once the host asks the door to end (SIGHUP, SIGTERM)
    SessionLogWriter session_log;        // the sysop's session log; nullptr: none
    int64_t visit_start = -1;            // wall seconds at which the caller's visit began (a start
                                         // script that runs the door again after each door says);
                                         // -1: unknown, the door's own start
    std::function<void(const std::string&)>
        pre_session_messages_out;             // writes the pre-session messages that no console
                                              // kept, after the host is restored; nullptr:
                                              // to standard output
    std::function<void(int code)> exit_hook;  // what exit_program finally does; nullptr: end the process with
                                              // code & 0xFF (tests throw DoorExit)
    std::function<void()> idle_hook;  // called at every idle wait, before waiting (tests feed scripted
                                      // input there); nullptr: none
    VirtualSleep virtual_sleep;       // on a virtual clock, how far an idle wait moves it (host_wait.h);
                                      // nullptr: one tick
    // The signals that make host_ending true: held off from a real clock's
    // idle wait's last look at it until its sleep (host_wait.h).
    std::vector<int> host_ending_signals;
    // On a real clock, called by an idle wait between its last look at
    // host_ending and its sleep (tests raise a signal there); nullptr: none.
    std::function<void()> sleep_hook;
};

class Uart;

// Offsets in the BIOS data area (segment 40h) that the machine keeps.
constexpr uint16_t BDA_COM_BASES = 0x00;     // four words: COM1..COM4 base
constexpr uint16_t BDA_EQUIPMENT = 0x10;     // equipment word
constexpr uint16_t BDA_VIDEO_MODE = 0x49;    // current video mode
constexpr uint16_t BDA_COLUMNS = 0x4A;       // word: text columns
constexpr uint16_t BDA_CURSOR_SHAPE = 0x60;  // word: cursor shape at boot
constexpr uint16_t BDA_TICKS = 0x6C;         // dword: ticks since midnight
// 0040:0070 is BIOS_MIDNIGHT_FLAG (pc.h).
constexpr uint16_t BDA_ROWS_MINUS_1 = 0x84;  // text rows - 1

// Fruitless polls in a row that make the machine wait.
constexpr int IDLE_POLL_LIMIT = 16;
// Safe points between two device pumps while the door is busy (a pump reads
// the lines, a system call each; the clock check below pumps too once
// PUMP_PERIOD_NS has passed, so input is never more than that late).
constexpr unsigned PUMP_INTERVAL = 1024;
// Safe points between two looks at the host clock (for a new tick, and for
// the pump period). A safe point runs every few hundred nanoseconds while
// the door is busy, and reading the clock costs more than the rest of it.
constexpr unsigned CLOCK_INTERVAL = 64;
// Longest time between two pumps while the door is busy.
constexpr int64_t PUMP_PERIOD_NS = 1000000;
static_assert(PUMP_INTERVAL % CLOCK_INTERVAL == 0, "a pump count falls on a clock look");
// How long exit waits for a slow peer to take the last output.
constexpr int EXIT_FLUSH_MS = 2000;
// Exit code of a session with no line in use that the host hung up: the
// code of carrier loss (errorlevel 157), as for a session with a line.
constexpr int EXIT_HOST_HANGUP = -99;

class Machine {
public:
    explicit Machine(MachineConfig config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- Devices, for host code and tests -------------------------------

    Clock& clock() { return *clock_; }
    SysopConsole& console() { return *console_; }
    TextScreen& screen() { return screen_; }
    KeyBuffer& keys() { return keys_; }
    // The PIC; whoever changes it directly (a test) may leave a request for
    // the next safe point to deliver.
    Pic& pic() {
        attention_ = true;
        return pic_;
    }
    Pit& pit() { return pit_; }
    TimeOfDay& time_of_day() { return time_of_day_; }
    AnsiDriver& ansi() { return ansi_; }
    SessionLog& session_log() { return session_log_; }
    // Wall seconds at which the caller's visit began, or -1 when unknown.
    int64_t visit_start() const { return visit_start_; }
    // True when a line the door has opened has hung up already, once what
    // the host holds for it has been taken in.
    bool line_hung_up();
    DosState& dos() { return dos_; }

    // The UART of COM slot i (0-3), or nullptr when the slot is empty.
    Uart* uart(int i) const;

    // The COM slot (0-3) whose UART answers at port, or -1.
    int uart_slot(uint16_t port) const;

    // Puts a key word into the BIOS buffer (dropped when it is full, as on a
    // PC). Ctrl-Break first calls vector 1Bh; Ctrl-C marks a pending break.
    void push_key(uint16_t key);

    // Keys from the console wait in a type-ahead queue of the machine's own
    // until the BIOS buffer has room: a terminal hands over a paste or a
    // burst of typing at once, faster than any typist, and the 15-key buffer
    // would lose the rest. Ctrl-Break and Ctrl-C still act as they arrive.
    // At most TYPE_AHEAD_LIMIT keys wait: the console is asked for no more
    // than there is room for (a socket's keys then wait in the socket), and
    // what comes beyond it all the same (a terminal's) is dropped.
    static constexpr size_t TYPE_AHEAD_LIMIT = 4096;

    // Moves queued console keys into the BIOS buffer while it has room
    // (no system call); true when any moved.
    bool refill_keys();

    // Console keys waiting for room in the BIOS buffer.
    size_t typed_ahead() const { return console_keys_.size(); }

    // While set, console keys stay with the console: the shell runner reads
    // them itself, and the BIOS buffer gets none.
    void set_keyboard_diverted(bool diverted) { keyboard_diverted_ = diverted; }
    bool keyboard_diverted() const { return keyboard_diverted_; }

    // ---- The processor's view (pc.h) ------------------------------------

    // Calls vector n (after a safe point).
    void interrupt(int vector, Regs& regs);
    InterruptHandler vector(int n) const { return vectors_[n & 0xFF]; }
    void set_vector(int n, InterruptHandler handler) { vectors_[n & 0xFF] = handler; }
    // Interrupts on or off; turned on, a waiting request wants the next
    // safe point (turned off, nothing new is to be done).
    void set_interrupt_flag(bool on) {
        interrupt_flag_ = on;
        if (on && !delivering_ && pic_.has_request()) attention_ = true;
    }
    bool interrupt_flag() const { return interrupt_flag_; }
    // Port input and output through the bus.
    uint8_t port_in(uint16_t port);
    void port_out(uint16_t port, uint8_t value);
    // The BIOS data area.
    uint8_t bios_byte(uint16_t offset) const { return bios_data_[offset & 0xFF]; }
    void set_bios_byte(uint16_t offset, uint8_t value) { bios_data_[offset & 0xFF] = value; }

    // ---- Advancing and waiting ------------------------------------------

    // Advances the devices cheaply: every CLOCK_INTERVAL calls it looks at
    // the clock, and on a new BIOS tick pulls console keys and line input in,
    // flushes and presents; after PUMP_PERIOD_NS, or every PUMP_INTERVAL
    // calls, it pumps. Always delivers a waiting interrupt, with the IRQ
    // lines brought up to date first when a device may have changed them.
    // Calls made while one runs return at once.
    // The common case (nothing due, no device touched, no request at the
    // PIC) returns here without a call.
    void safe_point() {
        if (in_safe_point_) return;
        ++safe_point_count_;
        if (safe_point_count_ % CLOCK_INTERVAL == 0 || attention_) safe_point_work();
    }

    // Counts a poll that found nothing; the IDLE_POLL_LIMIT-th in a row
    // runs idle_wait().
    void idle_poll();

    // Notes progress: the fruitless poll count starts again.
    void activity() { fruitless_polls_ = 0; }

    // Notes a moment the door declared (release_time_slice): until the
    // second `until` begins its polling acts the same; screen_only when it
    // matters only to the local screen. The earliest of each kind since the
    // last idle wait is kept. A local-screen moment ends a catch-up (see
    // the header) with a present.
    void note_wake_moment(int64_t until, bool screen_only);

    // Notes that the door read the time of day: a moment it declared
    // before no longer covers what its polling does (until it declares again).
    void note_time_read() { time_read_since_moment_ = true; }

    // The idle hook, flush and present, then a wait for host input as long
    // as idle_wait_length allows (a virtual clock moves on by one tick
    // instead), then pump.
    void idle_wait();

    // How long an idle wait that came now may sleep on a real clock, in
    // nanoseconds (its output found no room it lacked before).
    int64_t idle_wait_ns() { return idle_wait_length(idle_facts(false)); }

    // Flushes the lines, presents the screen, waits up to timeout_ms in
    // poll() on the console, the lines and extra (whose revents are filled
    // in), then pumps the devices. For the sysop shell runner. Line input
    // that its UART can take makes the wait a look (timeout 0).
    void wait_host(std::vector<pollfd>& extra, int timeout_ms);

    // Pulls console keys (unless diverted) and line input in now. With
    // read_lines false the lines are not read (a wait on their descriptors
    // has just found nothing).
    void pump(bool read_lines = true);

    // Writes queued line output, waiting at most timeout_ms for a slow peer.
    void flush_lines(int timeout_ms);

    // Shows the screen on the console when it changed since last time.
    void present();

    // ---- BIOS timer and DOS date ----------------------------------------

    // Timer service 00h: the tick count since midnight, and the midnight
    // flag (0040:0070) returned and cleared.
    uint32_t read_ticks(uint8_t* midnight_flag);

    // The DOS date as a day number (days since 1970-01-01).
    int64_t dos_day() const { return dos_day_; }
    void advance_dos_day() { ++dos_day_; }

    // ---- Console output and breaks --------------------------------------

    // DOS console output of one byte: a pending break first runs vector 23h,
    // then the byte goes through the ANSI driver.
    void console_out(uint8_t c);

    // A Ctrl-C or Ctrl-Break waits for DOS to act on it.
    void set_break_pending(bool pending) { break_pending_ = pending; }
    bool break_pending() const { return break_pending_; }

    // ---- Exit -----------------------------------------------------------

    // Keeps text for the sysop until exit, where it must stay in view after
    // the console is put away: the console keeps it when it leaves a
    // terminal the sysop reads (keep_pre_session_messages), else pre_session_messages_out writes it.
    // Never sent to the caller.
    void hold_pre_session_message(const std::string& text) { pre_session_messages_ += text; }

    // Flushes every line (up to EXIT_FLUSH_MS), presents the final screen,
    // hands the pre-session messages to the console, closes the console and the lines,
    // runs host_restore, writes the pre-session messages the console did not keep,
    // flushes stdio, then runs the exit hook, or ends the process with
    // code & 0xFF.
    [[noreturn]] void exit_program(int code);

    // Replace the config's hooks while the machine runs (a test's body
    // that takes over from its script).
    void set_exit_hook(std::function<void(int code)> hook) { exit_hook_ = std::move(hook); }
    void set_idle_hook(std::function<void()> hook) { idle_hook_ = std::move(hook); }

private:
    // The rest of safe_point: the clock look, the pump, the interrupt.
    void safe_point_work();
    // Marks the IRQ lines for the next safe point.
    void mark_irq_dirty() {
        irq_dirty_ = true;
        attention_ = true;
    }
    // Works out again whether the next safe point has an interrupt to see
    // to: IRQ lines to bring up to date, or a request to deliver.
    void refresh_attention() {
        attention_ = irq_dirty_ || (interrupt_flag_ && !delivering_ && pic_.has_request());
    }
    // Sets each UART's IRQ line at the PIC.
    void update_irq_lines();
    // Updates the IRQ lines if a device was touched, then delivers.
    void deliver_pending();
    // The clock look of safe_point: new tick, pump period.
    void check_clock();
    // Calls the vector of a waiting unmasked IRQ when interrupts are on.
    void deliver_interrupt();
    // Takes the console's new keys into the type-ahead queue, then refills
    // the BIOS buffer.
    void pull_console_keys();
    // Acts on Ctrl-Break (vector 1Bh) and Ctrl-C (pending break) as they arrive.
    void note_break_key(uint16_t key);
    // Pumps every UART.
    void pump_lines(bool read_lines);
    // Fills port_slot_ from the slots.
    void fill_port_table();
    // Installs the default BIOS and DOS vectors.
    void install_vectors();
    // Fills the BIOS data area as a PC BIOS leaves it.
    void init_bios_data();
    // True when some line in use cannot take more output.
    bool any_output_blocked();
    // True when some line holds input that its UART can take now.
    bool any_input_waiting();
    // Opens every UART's receive window again: at an idle wait.
    void open_receive_windows();
    // Tells every UART of tick once, when it is new: its window opens, its
    // budget of dropped bytes starts again.
    void tick_uarts(uint64_t tick);
    // The descriptors an idle machine waits on.
    void collect_wait_fds(std::vector<pollfd>& fds);
    // What the idle policy needs to know now.
    IdleFacts idle_facts(bool output_unblocked);
    // Starts a new round of polls: no moment declared, no time read.
    void forget_wake_moments();
    // Ends a session with no line in use when the host asks the door to end.
    void end_if_host_ending();
    // Ends the run when uart's line gave up waiting for a caller.
    void end_if_no_caller(const Uart& uart);
    // Writes the pre-session messages that no console kept, and forgets them.
    void write_pre_session_messages();

    struct Slot {
        uint16_t base = 0;
        int irq = 0;
        std::unique_ptr<Uart> uart;
        bool level = false;  // the UART's interrupt output as last seen
    };
    // Takes a slot's interrupt output after its UART was used; a change
    // marks the IRQ lines for the next safe point.
    void follow_uart(Slot& slot);

    std::unique_ptr<Clock> clock_;
    std::unique_ptr<HostWait> host_wait_;  // chosen for clock_
    std::unique_ptr<SysopConsole> console_;
    std::function<void()> host_restore_;
    std::function<bool()> host_ending_;
    SessionLog session_log_;
    int64_t visit_start_;
    DosState dos_;
    std::function<void(const std::string&)> pre_session_messages_out_;
    std::function<void(int)> exit_hook_;
    std::function<void()> idle_hook_;
    std::string pre_session_messages_;  // for the sysop at exit (hold_pre_session_message)
    TextScreen screen_;
    KeyBuffer keys_;
    Pic pic_;
    Pit pit_;
    TimeOfDay time_of_day_;
    AnsiDriver ansi_;
    Slot slots_[4];
    static constexpr unsigned PORT_TABLE_SIZE = 0x400;  // the PC's I/O ports as ISA cards decode them
    int8_t port_slot_[PORT_TABLE_SIZE] = {};            // UART slot per port, -1 for none
    InterruptHandler vectors_[256] = {};
    uint8_t bios_data_[256] = {};
    bool interrupt_flag_ = true;
    bool keyboard_diverted_ = false;
    bool break_pending_ = false;
    bool in_safe_point_ = false;
    bool delivering_ = false;
    bool exiting_ = false;
    unsigned safe_point_count_ = 0;
    bool irq_dirty_ = true;       // a UART or the PIC changed since the IRQ lines were set
    bool attention_ = true;       // refresh_attention() as last worked out: the next safe point has work
    uint8_t irq_used_ = 0;        // IRQ lines some UART is wired to
    int64_t last_pump_ns_ = 0;    // monotonic time of the last clock-driven pump
    bool fine_time_seen_ = true;  // the door read the tick count or the timer since the last idle wait
    // The earliest moments (wall seconds) the door declared since the last
    // idle wait, for the session and for the local screen (NO_MOMENT: none).
    static constexpr int64_t NO_MOMENT = INT64_MAX;
    int64_t session_moment_ = NO_MOMENT;
    int64_t screen_moment_ = NO_MOMENT;
    bool time_read_since_moment_ = true;  // a time read came after the last declaration
    int fruitless_polls_ = 0;
    uint64_t last_tick_ = 0;       // absolute tick at the last safe point pump
    uint64_t uarts_tick_ = 0;      // absolute tick the UARTs were last told of
    uint32_t last_read_tick_ = 0;  // tick returned by the last timer read
    bool tick_read_yet_ = false;
    uint32_t presented_generation_ = 0;
    bool presented_yet_ = false;
    int64_t dos_day_ = 0;
    std::deque<uint16_t> console_keys_;  // type-ahead: console keys not yet in the BIOS buffer
    std::deque<uint16_t> arrived_keys_;  // the console's keys of one pull
    // A local-screen moment went by unwatched: the console waits (see the header).
    bool screen_catching_up_ = false;
    // The last pull filled the type-ahead's room: the console may hold more.
    bool console_keys_held_ = false;
};

// Builds the machine from config, replacing any machine booted before.
Machine& boot(MachineConfig config);

// The booted machine, kept where every platform call finds it at once.
extern Machine* g_current;
// Ends the process with a message on standard error: a platform call came
// before any machine was booted, a fault of the program or test.
[[noreturn]] [[gnu::cold]] void no_machine_booted();

// The booted machine. Checked in every build: the check is one compare of
// a pointer every caller loads anyway, and the failing side is out of line.
inline Machine& current() {
    if (__builtin_expect(g_current == nullptr, 0)) no_machine_booted();
    return *g_current;
}

// True once a machine has been booted.
bool booted();

// Thrown by the test exit hook.
struct DoorExit {
    int code;  // the full code given to dos_exit; the process would see code & 0xFF
};

}  // namespace machine
