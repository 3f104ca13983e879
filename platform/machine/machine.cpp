// The virtual PC: the bus, safe points, idle waits and the exit path.
#include "platform/machine/machine.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/bios.h"
#include "platform/machine/dos_state.h"
#include "platform/machine/uart.h"
#include "platform/machine/video.h"
#include "platform/ports.h"
#include "platform/session_log.h"

namespace machine {

namespace {

std::unique_ptr<Machine> g_machine;

// Bits of the equipment word.
constexpr uint16_t EQUIPMENT_SERIAL_SHIFT = 9;
constexpr uint16_t EQUIPMENT_COLOR_80 = 0x0020;

// Sets a flag for the length of a scope.
struct FlagScope {
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};

// Handler of vectors nobody has claimed: returns at once, like an IRET.
void unused_vector(Regs&) {}

// Handler of the IRQ vectors before a driver claims one: ends the interrupt.
void default_irq(Regs&) { current().port_out(pic::PIC1_COMMAND, pic::EOI); }

}  // namespace

// Takes the devices out of config; an empty console slot becomes headless.
Machine::Machine(MachineConfig config)
    : clock_(std::move(config.clock)),
      console_(std::move(config.console)),
      host_restore_(std::move(config.host_restore)),
      host_ending_(std::move(config.host_ending)),
      visit_start_(config.visit_start),
      pre_session_messages_out_(std::move(config.pre_session_messages_out)),
      exit_hook_(std::move(config.exit_hook)),
      idle_hook_(std::move(config.idle_hook)),
      pit_([this] { console_->bell(); }),
      ansi_(*this) {
    if (!clock_) clock_ = std::make_unique<RealClock>();
    host_wait_ = make_host_wait(
        *clock_, std::move(config.virtual_sleep),
        MachineEnding{host_ending_, std::move(config.host_ending_signals), std::move(config.sleep_hook)});
    if (!console_) console_ = std::make_unique<HeadlessConsole>();
    session_log_.write = std::move(config.session_log);
    dos_configure(dos_, config.drive_root, std::move(config.command_shell));
    for (int i = 0; i < 4; ++i) {
        slots_[i].base = config.com[i].base;
        slots_[i].irq = config.com[i].irq;
        if (config.com[i].line) slots_[i].uart = std::make_unique<Uart>(std::move(config.com[i].line));
        if (slots_[i].uart && slots_[i].irq >= 0 && slots_[i].irq <= 7)
            irq_used_ |= static_cast<uint8_t>(1u << slots_[i].irq);
    }
    fill_port_table();
    install_vectors();
    init_bios_data();
    time_of_day_.start(*clock_);
    last_tick_ = time_of_day_.absolute_ticks(*clock_);
    std::tm tm{};
    clock_->local_time(clock_->wall_seconds(), &tm);
    dos_day_ = days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Devices go with the machine; the host is put back only by exit_program.
Machine::~Machine() = default;

// The UART slot of every port below PORT_TABLE_SIZE, looked up on each port
// access; where two slots overlap the lower one wins, as in the scan.
void Machine::fill_port_table() {
    for (auto& entry : port_slot_) entry = -1;
    for (int i = 3; i >= 0; --i) {
        if (!slots_[i].uart) continue;
        for (unsigned p = slots_[i].base; p < slots_[i].base + 8u && p < PORT_TABLE_SIZE; ++p) {
            port_slot_[p] = static_cast<int8_t>(i);
        }
    }
}

// Every vector does nothing, then the BIOS and DOS defaults go in.
void Machine::install_vectors() {
    for (auto& v : vectors_) v = unused_vector;
    for (int irq = 0; irq < 8; ++irq) vectors_[IRQ_VECTOR_BASE + irq] = default_irq;
    vectors_[INT_VIDEO] = video_bios;
    vectors_[INT_KEYBOARD] = keyboard_bios;
    vectors_[INT_TIMER] = timer_bios;
    vectors_[INT_CTRL_BREAK] = default_ctrl_break;
    vectors_[INT_CTRL_C] = default_ctrl_c;
}

// COM bases, equipment word, video mode and geometry, cursor shape.
void Machine::init_bios_data() {
    int serial_ports = 0;
    for (int i = 0; i < 4; ++i) {
        if (!slots_[i].uart) continue;
        bios_data_[BDA_COM_BASES + 2 * i] = static_cast<uint8_t>(slots_[i].base);
        bios_data_[BDA_COM_BASES + 2 * i + 1] = static_cast<uint8_t>(slots_[i].base >> 8);
        ++serial_ports;
    }
    const uint16_t equipment =
        static_cast<uint16_t>(EQUIPMENT_COLOR_80 | (serial_ports << EQUIPMENT_SERIAL_SHIFT));
    bios_data_[BDA_EQUIPMENT] = static_cast<uint8_t>(equipment);
    bios_data_[BDA_EQUIPMENT + 1] = static_cast<uint8_t>(equipment >> 8);
    bios_data_[BDA_VIDEO_MODE] = VIDEO_MODE_COLOR_TEXT;
    bios_data_[BDA_COLUMNS] = SCREEN_COLUMNS;
    bios_data_[BDA_CURSOR_SHAPE] = static_cast<uint8_t>(screen_.cursor_shape);
    bios_data_[BDA_CURSOR_SHAPE + 1] = static_cast<uint8_t>(screen_.cursor_shape >> 8);
    bios_data_[BDA_ROWS_MINUS_1] = SCREEN_ROWS - 1;
}

// Slot i's UART, if any.
Uart* Machine::uart(int i) const {
    if (i < 0 || i > 3) return nullptr;
    return slots_[i].uart.get();
}

// Ctrl-Break calls 1Bh first; Ctrl-C notes a break for DOS; both are buffered.
void Machine::push_key(uint16_t key) {
    note_break_key(key);
    keys_.push(key);
}

// Ctrl-Break calls 1Bh; Ctrl-C notes a break for DOS.
void Machine::note_break_key(uint16_t key) {
    if (key == KEY_WORD_CTRL_BREAK) {
        Regs regs{};
        vectors_[INT_CTRL_BREAK](regs);
    } else if (key == KEY_WORD_CTRL_C) {
        break_pending_ = true;
    }
}

// Type-ahead into the BIOS buffer, oldest first, while there is room.
bool Machine::refill_keys() {
    bool moved = false;
    while (!console_keys_.empty() && keys_.count() < KeyBuffer::CAPACITY) {
        keys_.push(console_keys_.front());
        console_keys_.pop_front();
        moved = true;
    }
    return moved;
}

// int86: a safe point, then the handler on the vector.
void Machine::interrupt(int vector, Regs& regs) {
    safe_point();
    InterruptHandler handler = vectors_[vector & 0xFF];
    if (handler) handler(regs);
}

// The UART slot whose eight ports include port.
int Machine::uart_slot(uint16_t port) const {
    if (port < PORT_TABLE_SIZE) return port_slot_[port];
    for (int i = 0; i < 4; ++i) {
        if (slots_[i].uart && port >= slots_[i].base && port < slots_[i].base + 8) return i;
    }
    return -1;
}

// Routes a port read; UART polls that find nothing count as idle.
uint8_t Machine::port_in(uint16_t port) {
    const int slot = uart_slot(port);
    if (slot >= 0) {
        Uart& u = *slots_[slot].uart;
        const uint16_t offset = static_cast<uint16_t>(port - slots_[slot].base);
        const uint8_t value = u.read(offset);
        end_if_no_caller(u);
        follow_uart(slots_[slot]);
        if (u.last_read_fruitless()) idle_poll();
        else if (offset == uart::RBR) activity();
        return value;
    }
    if (port == pic::PIC1_COMMAND || port == pic::PIC1_MASK) {
        mark_irq_dirty();
        return pic_.read(port);
    }
    if (Pit::owns(port)) {
        fine_time_seen_ = true;
        return pit_.read(port);
    }
    return 0xFF;
}

// Routes a port write; a byte for THR counts as progress.
void Machine::port_out(uint16_t port, uint8_t value) {
    const int slot = uart_slot(port);
    if (slot >= 0) {
        const uint16_t offset = static_cast<uint16_t>(port - slots_[slot].base);
        slots_[slot].uart->write(offset, value);
        end_if_no_caller(*slots_[slot].uart);
        follow_uart(slots_[slot]);
        if (offset == uart::THR) activity();
        return;
    }
    if (port == pic::PIC1_COMMAND || port == pic::PIC1_MASK) {
        mark_irq_dirty();
        pic_.write(port, value);
        return;
    }
    if (Pit::owns(port)) pit_.write(port, value);
}

// Looks at the clock now and then, pumps now and then; always delivers.
void Machine::safe_point_work() {
    FlagScope scope(in_safe_point_);
    if (safe_point_count_ % CLOCK_INTERVAL == 0) check_clock();
    if (safe_point_count_ % PUMP_INTERVAL == 0) pump();
    deliver_pending();
}

// On a new tick: receive windows open, flush and present; pump once the
// period is up (a pump on every tick too would read the lines again right
// after an idle wait that found them quiet).
void Machine::check_clock() {
    const int64_t now = clock_->monotonic_ns();
    const uint64_t tick = time_of_day_.absolute_ticks_at(now);
    if (now - last_pump_ns_ >= PUMP_PERIOD_NS) {
        last_pump_ns_ = now;
        pump();
    }
    if (tick != last_tick_) {
        last_tick_ = tick;
        tick_uarts(tick);
        flush_lines(0);
        present();
    }
}

// The IRQ lines follow the devices (only when one was touched), then a
// waiting interrupt is taken.
void Machine::deliver_pending() {
    if (irq_dirty_) {
        irq_dirty_ = false;
        update_irq_lines();
    }
    deliver_interrupt();
    refresh_attention();
}

// A UART's interrupt output changes only when it is used: looked at then.
void Machine::follow_uart(Slot& slot) {
    const bool level = slot.uart->interrupt_pending();
    if (level == slot.level) return;
    slot.level = level;
    mark_irq_dirty();
}

// Each UART's interrupt line onto its IRQ at the PIC. Ports may share an IRQ
// (COM1 and COM3 both use IRQ 4 by default): the line is high while any of
// them drives it, as a UART whose OUT2 is off leaves the line alone.
void Machine::update_irq_lines() {
    uint8_t high = 0;
    for (auto& slot : slots_) {
        if (slot.uart && slot.level && slot.irq >= 0 && slot.irq <= 7) {
            high |= static_cast<uint8_t>(1u << slot.irq);
        }
    }
    pic_.set_lines(irq_used_, high);
}

// One interrupt entry: IF off during the handler, restored after (as IRET).
void Machine::deliver_interrupt() {
    if (!interrupt_flag_ || delivering_) return;
    const int irq = pic_.next_request();
    if (irq < 0) return;
    pic_.acknowledge(irq);
    InterruptHandler handler = vectors_[IRQ_VECTOR_BASE + irq];
    FlagScope scope(delivering_);
    Regs regs{};
    regs.flags = FLAG_IF;
    interrupt_flag_ = false;
    struct RestoreIf {
        bool& flag;
        ~RestoreIf() { flag = true; }
    } restore{interrupt_flag_};
    if (handler) handler(regs);
}

// Console keys into the BIOS buffer, line input into the UARTs.
void Machine::pump(bool read_lines) {
    pull_console_keys();
    pump_lines(read_lines);
}

// Keys the console has decoded since the last pull (kept there when
// diverted), as many as the type-ahead queue has room for, join it; it
// then refills the BIOS buffer. A console that filled the room may hold
// more back.
void Machine::pull_console_keys() {
    if (keyboard_diverted_ || screen_catching_up_) return;
    arrived_keys_.clear();  // kept between pulls: a pump allocates nothing
    const size_t room = TYPE_AHEAD_LIMIT - console_keys_.size();
    console_->poll_keys(arrived_keys_, room);
    console_keys_held_ = arrived_keys_.size() >= room;
    for (uint16_t key : arrived_keys_) {
        note_break_key(key);
        if (console_keys_.size() < TYPE_AHEAD_LIMIT) console_keys_.push_back(key);
    }
    refill_keys();
}

// Every UART's pump.
void Machine::pump_lines(bool read_lines) {
    for (auto& slot : slots_) {
        if (!slot.uart) continue;
        slot.uart->pump(read_lines);
        follow_uart(slot);
    }
}

// Pumps, then looks at every line in use.
bool Machine::line_hung_up() {
    pump_lines(true);
    for (auto& slot : slots_)
        if (slot.uart && slot.uart->in_use() && !slot.uart->line()->carrier()) return true;
    return false;
}

// Counts a fruitless poll (not those of interrupt handlers).
void Machine::idle_poll() {
    if (delivering_) return;
    if (++fruitless_polls_ < IDLE_POLL_LIMIT) return;
    fruitless_polls_ = 0;
    idle_wait();
}

// The console's and the lines' descriptors.
void Machine::collect_wait_fds(std::vector<pollfd>& fds) {
    console_->wait_fds(fds);
    for (auto& slot : slots_) {
        if (slot.uart) slot.uart->wait_fds(fds);
    }
}

// Every UART's receive window opens again (uart.h).
void Machine::open_receive_windows() {
    for (auto& slot : slots_) {
        if (slot.uart) slot.uart->open_receive_window();
    }
}

// Every UART's new tick (uart.h), once a tick.
void Machine::tick_uarts(uint64_t tick) {
    if (tick == uarts_tick_) return;
    uarts_tick_ = tick;
    for (auto& slot : slots_) {
        if (slot.uart) slot.uart->tick();
    }
}

// True when some line holds input that its UART can take now.
bool Machine::any_input_waiting() {
    for (auto& slot : slots_) {
        if (slot.uart && slot.uart->input_waiting()) return true;
    }
    return false;
}

// True when some line in use cannot take more output.
bool Machine::any_output_blocked() {
    for (auto& slot : slots_) {
        if (slot.uart && slot.uart->output_blocked()) return true;
    }
    return false;
}

// Hook, flush, present; then the wait the idle policy allows; then pump.
// The pump that follows a wait is the clock's pump for the period too.
// After it the console waits for the door to catch up with a local-screen
// moment that went by while nobody watched (see the header).
void Machine::idle_wait() {
    screen_catching_up_ = false;
    if (idle_hook_) idle_hook_();
    open_receive_windows();
    const bool blocked = any_output_blocked();
    bool quiet = false;  // the wait timed out: nothing came on any descriptor
    flush_lines(0);
    present();
    const int64_t ns = idle_wait_length(idle_facts(blocked && !any_output_blocked()));
    if (ns > 0) {
        std::vector<pollfd> fds;
        collect_wait_fds(fds);
        quiet = host_wait_->idle(fds, ns);
        last_pump_ns_ = clock_->monotonic_ns();
        tick_uarts(time_of_day_.absolute_ticks_at(last_pump_ns_));  // a wait to the next tick ends there
    }
    fine_time_seen_ = false;
    screen_catching_up_ = !console_->attended() && screen_moment_ <= clock_->wall_seconds();
    forget_wake_moments();
    pump(!quiet);
    if (!in_safe_point_) deliver_pending();
    end_if_host_ending();
}

// Keeps the earlier moment of its kind; the declaration covers the time
// reads before it. The door's next local-screen moment means it has drawn
// what was due: the console sees the screen now.
void Machine::note_wake_moment(int64_t until, bool screen_only) {
    int64_t& moment = screen_only ? screen_moment_ : session_moment_;
    if (until < moment) moment = until;
    time_read_since_moment_ = false;
    if (screen_only && screen_catching_up_) {
        screen_catching_up_ = false;
        present();
    }
}

// A new round of polls: no moment declared yet, no time read yet.
void Machine::forget_wake_moments() {
    session_moment_ = NO_MOMENT;
    screen_moment_ = NO_MOMENT;
    time_read_since_moment_ = false;
}

// The lines' state (and input they hold back), the time the door watched,
// its declared moments (the screen's only while a sysop can see it), the
// console, and the clocks. Keys the console held back count as input
// waiting once the type-ahead queue has room for them again: the console
// does not wake the wait for them (SysopConsole::poll_keys).
IdleFacts Machine::idle_facts(bool output_unblocked) {
    IdleFacts facts;
    facts.output_unblocked = output_unblocked;
    facts.input_waiting =
        any_input_waiting() || (console_keys_held_ && console_keys_.size() < TYPE_AHEAD_LIMIT);
    facts.fine_time_seen = fine_time_seen_;
    for (auto& slot : slots_) {
        if (!slot.uart) continue;
        if (slot.uart->modem_polled()) facts.modem_polled = true;
        const int64_t due = slot.uart->input_due_ns();
        if (due >= 0 && (facts.line_due_ns < 0 || due < facts.line_due_ns)) facts.line_due_ns = due;
    }
    facts.hinted = !time_read_since_moment_ && (session_moment_ != NO_MOMENT || screen_moment_ != NO_MOMENT);
    int64_t moment = session_moment_;
    if (console_->attended() && screen_moment_ < moment) moment = screen_moment_;
    constexpr int64_t NS_PER_SECOND = 1000000000;
    facts.hint_wall_ns = moment >= INT64_MAX / NS_PER_SECOND ? INT64_MAX : moment * NS_PER_SECOND;
    facts.console_due_ns = console_->due_ns();
    facts.ns_to_next_tick = time_of_day_.ns_to_next_tick(*clock_);
    facts.wall_ns = clock_->wall_ns();
    return facts;
}

// A caller's line turns the host's hang-up (SIGHUP, SIGTERM) into carrier
// loss, which the door ends on by itself. A session with no line in use (a
// local session, or one still before its port is opened) would never hear
// of it and wait on for nobody: it ends here, as a hang-up, with the host
// put back as on every exit.
void Machine::end_if_host_ending() {
    if (!host_ending_ || !host_ending_()) return;
    for (const auto& slot : slots_) {
        if (slot.uart && slot.uart->in_use()) return;
    }
    session_log_end("hung up by the host", EXIT_HOST_HANGUP);
    exit_program(EXIT_HOST_HANGUP);
}

// A port whose line was still waiting for its caller when the host's
// hang-up came: the session never began, so it ends here (logged as such)
// the way a hang-up ends a session with no line in use.
void Machine::end_if_no_caller(const Uart& uart) {
    if (!uart.no_caller()) return;
    session_log_end("no caller came", EXIT_HOST_HANGUP);
    exit_program(EXIT_HOST_HANGUP);
}

// Flush, present, wait on everything the caller names too, then pump. Input
// a line holds and its UART can take is no reason to wait: the descriptors
// are only looked at.
void Machine::wait_host(std::vector<pollfd>& extra, int timeout_ms) {
    flush_lines(0);
    present();
    if (any_input_waiting()) timeout_ms = 0;
    std::vector<pollfd> fds(extra);
    collect_wait_fds(fds);
    for (auto& fd : fds) fd.revents = 0;
    host_wait_->wait(fds, timeout_ms);
    for (size_t i = 0; i < extra.size(); ++i) extra[i].revents = fds[i].revents;
    pump();
    if (!in_safe_point_) deliver_pending();
}

// Every UART's flush.
void Machine::flush_lines(int timeout_ms) {
    for (auto& slot : slots_) {
        if (!slot.uart) continue;
        slot.uart->flush(timeout_ms);
        follow_uart(slot);
    }
}

// Presents when the screen changed since last time, unless the door is
// catching up for the console.
void Machine::present() {
    if (screen_catching_up_) return;
    if (presented_yet_ && screen_.generation == presented_generation_) return;
    presented_yet_ = true;
    presented_generation_ = screen_.generation;
    console_->present(screen_);
}

// The tick count and midnight flag; an unchanged count is a fruitless poll.
uint32_t Machine::read_ticks(uint8_t* midnight_flag) {
    fine_time_seen_ = true;
    bool rolled = false;
    const uint32_t ticks = time_of_day_.read(*clock_, &rolled);
    if (rolled) bios_data_[BIOS_MIDNIGHT_FLAG] = 1;
    for (int i = 0; i < 4; ++i) bios_data_[BDA_TICKS + i] = static_cast<uint8_t>(ticks >> (8 * i));
    *midnight_flag = bios_data_[BIOS_MIDNIGHT_FLAG];
    bios_data_[BIOS_MIDNIGHT_FLAG] = 0;
    const bool unchanged = tick_read_yet_ && ticks == last_read_tick_;
    tick_read_yet_ = true;
    last_read_tick_ = ticks;
    if (unchanged) idle_poll();
    return ticks;
}

// A pending break runs vector 23h before the byte is written.
void Machine::console_out(uint8_t c) {
    if (break_pending_) {
        break_pending_ = false;
        Regs regs{};
        interrupt(INT_CTRL_C, regs);
    }
    ansi_.put(c);
    activity();
}

// The one way out of the process.
void Machine::exit_program(int code) {
    if (!exiting_) {
        exiting_ = true;
        screen_catching_up_ = false;  // the last screen goes as it is
        flush_lines(EXIT_FLUSH_MS);
        present();
        if (!pre_session_messages_.empty() && console_->keep_pre_session_messages(pre_session_messages_))
            pre_session_messages_.clear();
        console_->close();
        for (auto& slot : slots_) {
            if (slot.uart) slot.uart->close();
        }
        if (host_restore_) host_restore_();
        if (!pre_session_messages_.empty()) write_pre_session_messages();
    }
    fflush(nullptr);
    if (exit_hook_) exit_hook_(code);
    _exit(code & 0xFF);
}

// The pre-session messages no console kept: through the host's writer, or to
// standard output.
void Machine::write_pre_session_messages() {
    if (pre_session_messages_out_) {
        pre_session_messages_out_(pre_session_messages_);
    } else {
        std::fwrite(pre_session_messages_.data(), 1, pre_session_messages_.size(), stdout);
        std::fflush(stdout);
    }
    pre_session_messages_.clear();
}

Machine* g_current = nullptr;

// Replaces any earlier machine.
Machine& boot(MachineConfig config) {
    g_current = nullptr;
    g_machine.reset();
    g_machine = std::make_unique<Machine>(std::move(config));
    g_current = g_machine.get();
    return *g_machine;
}

// No machine to act on: says so and aborts, so a test or fuzzer sees the fault.
void no_machine_booted() {
    static const char message[] = "pendrel: a platform call came before the machine was booted\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    std::abort();
}

// True once boot() has run.
bool booted() { return g_machine != nullptr; }

}  // namespace machine
