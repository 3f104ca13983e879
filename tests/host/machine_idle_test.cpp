// Waiting on a real clock costs no processor time, but input the caller's
// line has already read is no reason to wait; wait_host reports the
// caller's descriptors.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "host/caller_terminal_line.h"
#include "host/line_fd.h"
#include "host/telnet_line.h"
#include "host/utf8_line.h"
#include "platform/dos.h"
#include "platform/machine/uart.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine_test::MachineTest;

// Seconds of a host clock.
double seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

TEST(MachineIdle, PollingForKeysOnARealClockSleeps) {
    machine::MachineConfig config;
    config.clock = std::make_unique<machine::RealClock>();
    test_machine::boot(std::move(config));
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    long polls = 0;
    while (seconds(CLOCK_MONOTONIC) - wall0 < 0.3) {
        Regs r{};
        r.ah = KEYBOARD_STATUS;
        int86(INT_KEYBOARD, r);
        ++polls;
    }
    const double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    // About 16 polls per 55 ms tick; a spinning machine would make millions.
    EXPECT_LT(polls, 2000);
    EXPECT_LT(cpu, wall * 0.5);
}

// A door polling COM1 (FIFOs on, no interrupts) on a real clock, the caller
// on a socket pair, through each kind of line: a burst the line has read
// ahead in one go reaches the door at once, not one FIFO load a second.
TEST(MachineIdle, ABurstTheLineHasReadAheadReachesAPollingDoorWithinASecond) {
    using Make = std::function<std::unique_ptr<machine::LineEndpoint>(int fd)>;
    const struct {
        const char* name;
        Make make;
    } kinds[] = {
        {"fd", [](int fd) { return std::make_unique<host::FdLine>(fd, fd, true); }},
        {"telnet",
         [](int fd) {
             return std::make_unique<host::TelnetLine>(std::make_unique<host::FdLine>(fd, fd, true));
         }},
        {"utf8",
         [](int fd) {
             return std::make_unique<host::Utf8Line>(std::make_unique<host::FdLine>(fd, fd, true));
         }},
    };
    std::string text;
    for (int i = 0; i < 4000; ++i) text.push_back(static_cast<char>('!' + i % 94));
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        machine::MachineConfig config;
        config.clock = std::make_unique<machine::RealClock>();
        test_machine::on_com1(config, kind.make(fds[0]));
        test_machine::boot(std::move(config));
        outportb(COM1_BASE + uart::FCR, uart::FCR_ENABLE_FIFO);
        ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
        // Within the promised second, and one more for a loaded machine.
        const double start = seconds(CLOCK_MONOTONIC);
        std::string got;
        while (got.size() < text.size() && seconds(CLOCK_MONOTONIC) - start < 2.0) {
            if (inportb(COM1_BASE + uart::LSR) & uart::LSR_DR)
                got.push_back(static_cast<char>(inportb(COM1_BASE + uart::RBR)));
        }
        EXPECT_TRUE(got == text) << got.size() << " bytes in " << seconds(CLOCK_MONOTONIC) - start << " s";
        test_machine::boot();  // the line goes with its machine
        close(fds[1]);
    }
}

// A door polling COM1 while its caller floods a megabyte of bytes the
// line's filter drops, then a key: the UART takes a tick's worth of them
// at a time and sleeps out the rest of each tick (on the virtual clock:
// each such sleep moves it a tick), so the flood takes its ticks instead
// of a whole core, and the key arrives when the flood has been read.
TEST(MachineIdle, AFloodOfDroppedBytesIsTakenATicksWorthAtATime) {
    using Make =
        std::function<std::unique_ptr<machine::LineEndpoint>(std::unique_ptr<machine::LineEndpoint>)>;
    const struct {
        const char* name;
        std::string junk;
        Make make;
    } kinds[] = {
        {"utf8", "\xff", [](auto wire) { return std::make_unique<host::Utf8Line>(std::move(wire)); }},
        {"telnet", "\xff\xf1", [](auto wire) { return std::make_unique<host::TelnetLine>(std::move(wire)); }},
        {"terminal stage", "\x1b[A",
         [](auto wire) { return std::make_unique<host::CallerTerminalLine>(std::move(wire)); }},
    };
    constexpr size_t FLOOD = 1 << 20;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto wire = std::make_unique<machine::LoopbackLine>();
        while (wire->to_door.size() < FLOOD)
            wire->to_door.insert(wire->to_door.end(), kind.junk.begin(), kind.junk.end());
        wire->to_door.push_back('k');
        machine::MachineConfig config;
        test_machine::on_com1(config, kind.make(std::move(wire)));
        machine::Clock& clock = test_machine::boot(std::move(config)).clock();
        outportb(COM1_BASE + uart::FCR, uart::FCR_ENABLE_FIFO);
        const int64_t start = clock.monotonic_ns();
        int polls = 0;
        while (!(inportb(COM1_BASE + uart::LSR) & uart::LSR_DR) && ++polls < 10000000) {}
        EXPECT_EQ(inportb(COM1_BASE + uart::RBR), 'k');
        const double ticks = static_cast<double>(clock.monotonic_ns() - start) / machine::TICK_NS;
        const double flood_ticks = static_cast<double>(FLOOD) / machine::DROPPED_PER_TICK;
        EXPECT_GE(ticks, flood_ticks - 1) << "the flood was read without sleeping";
        EXPECT_LE(ticks, flood_ticks + 2);
    }
    test_machine::boot();  // the lines go with their machine
}

// The idle policy: no wait while there is work to do, to the next tick
// while the door watches finer time or a line needs its modem lines
// polled, else to just past the next whole second of the wall clock.
TEST(IdlePolicy, LengthOfAnIdleWait) {
    constexpr int64_t TO_TICK = 20000000;  // 20 ms to the next tick
    constexpr int64_t SECOND = 1000000000;
    constexpr int64_t WALL = 1797897600 * SECOND;  // on a whole second
    constexpr int64_t MARGIN = machine::WALL_SECOND_MARGIN_NS;
    const struct {
        const char* what;
        bool unblocked, input, fine, modem;
        int64_t wall_ns, expected;
    } rows[] = {
        {"the flush made room", true, false, true, false, WALL, 0},
        {"input a line holds", false, true, false, false, WALL, 0},
        {"input held, fine time seen", false, true, true, true, WALL, 0},
        {"fine time seen", false, false, true, false, WALL + 250000000, TO_TICK},
        {"modem lines polled", false, false, false, true, WALL + 250000000, TO_TICK},
        {"seconds only, a quarter in", false, false, false, false, WALL + 250000000, 750000000 + MARGIN},
        {"seconds only, on the second", false, false, false, false, WALL, SECOND + MARGIN},
        {"seconds only, a nanosecond before", false, false, false, false, WALL - 1, 1 + MARGIN},
    };
    for (const auto& row : rows) {
        machine::IdleFacts facts;
        facts.output_unblocked = row.unblocked;
        facts.input_waiting = row.input;
        facts.fine_time_seen = row.fine;
        facts.modem_polled = row.modem;
        facts.ns_to_next_tick = TO_TICK;
        facts.wall_ns = row.wall_ns;
        EXPECT_EQ(machine::idle_wait_length(facts), row.expected) << row.what;
    }
}

// A declared moment: the wait lasts to the start of its second and the
// margin, at most the cap; finer time and modem polling still wake at the
// next tick; a moment already past counts as none; the console's own
// deadline shortens any wait.
TEST(IdlePolicy, LengthOfAWaitWithADeclaredMoment) {
    constexpr int64_t TO_TICK = 20000000;
    constexpr int64_t SECOND = 1000000000;
    constexpr int64_t WALL = 1797897600 * SECOND + 250000000;  // a quarter into a second
    constexpr int64_t MARGIN = machine::WALL_SECOND_MARGIN_NS;
    const int64_t NEXT = 1797897601 * SECOND;
    const struct {
        const char* what;
        bool fine, modem;
        int64_t hint_wall_ns, console_due_ns, expected;
    } rows[] = {
        {"a minute on", false, false, NEXT + 59 * SECOND, -1, 59 * SECOND + 750000000 + MARGIN},
        {"the next second", false, false, NEXT, -1, 750000000 + MARGIN},
        {"beyond the cap", false, false, NEXT + 3600 * SECOND, -1, machine::IDLE_WAIT_CAP_NS},
        {"never", false, false, INT64_MAX, -1, machine::IDLE_WAIT_CAP_NS},
        {"already past", false, false, WALL - SECOND, -1, 750000000 + MARGIN},
        {"fine time seen", true, false, NEXT + 59 * SECOND, -1, TO_TICK},
        {"modem lines polled", false, true, NEXT + 59 * SECOND, -1, TO_TICK},
        {"a frame held back", false, false, NEXT + 59 * SECOND, 30000000, 30000000},
        {"a frame due now", false, false, NEXT + 59 * SECOND, 0, 0},
        {"the console later than the moment", false, false, NEXT, 5 * SECOND, 750000000 + MARGIN},
    };
    for (const auto& row : rows) {
        machine::IdleFacts facts;
        facts.fine_time_seen = row.fine;
        facts.modem_polled = row.modem;
        facts.hinted = true;
        facts.hint_wall_ns = row.hint_wall_ns;
        facts.console_due_ns = row.console_due_ns;
        facts.ns_to_next_tick = TO_TICK;
        facts.wall_ns = WALL;
        EXPECT_EQ(machine::idle_wait_length(facts), row.expected) << row.what;
    }
}

class IdleLength : public MachineTest {};

// The length of a wait until the start of wall second `second`, from now.
int64_t until_second(int64_t second) {
    return second * 1000000000 - machine::current().clock().wall_ns() + machine::WALL_SECOND_MARGIN_NS;
}

// A declared moment holds until the door reads the time again; the local
// screen's moment counts only while a sysop can see the screen; each idle
// wait starts a new round.
TEST_F(IdleLength, FollowsTheMomentsTheDoorDeclared) {
    m().idle_wait();
    const int32_t now = rt_time();
    release_time_slice(now + 100, SLICE_FOR_SESSION);
    release_time_slice(now + 30, SLICE_FOR_LOCAL_SCREEN);
    EXPECT_EQ(m().idle_wait_ns(), until_second(now + 30)) << "the scripted console is seen";
    (void)rt_time();
    EXPECT_LE(m().idle_wait_ns(), 1000000000 + machine::WALL_SECOND_MARGIN_NS) << "a time read after them";
    release_time_slice(now + 100, SLICE_FOR_SESSION);
    EXPECT_EQ(m().idle_wait_ns(), until_second(now + 30)) << "declared again, the earliest of the round";
    m().idle_wait();
    EXPECT_LE(m().idle_wait_ns(), 1000000000 + machine::WALL_SECOND_MARGIN_NS) << "a new round";

    machine::MachineConfig config;  // no console: nobody sees the screen
    test_machine::boot(std::move(config));
    machine::current().idle_wait();
    const int32_t later = rt_time();
    release_time_slice(later + 30, SLICE_FOR_LOCAL_SCREEN);
    release_time_slice(later + 100, SLICE_FOR_SESSION);
    EXPECT_EQ(machine::current().idle_wait_ns(), until_second(later + 100));
}

// A door that reads only time() sleeps to the next second; one that reads
// the tick count, to the next tick.
TEST_F(IdleLength, FollowsTheFinestTimeTheDoorRead) {
    m().idle_wait();  // the boot itself counts as having seen ticks
    EXPECT_EQ(m().idle_wait_ns(), 1000000000 - machine::TICK_NS + 1000000);
    Regs r{};
    r.ah = TIMER_READ_TICKS;
    int86(INT_TIMER, r);
    EXPECT_EQ(m().idle_wait_ns(), machine::TICK_NS) << "the clock stands on a tick edge";
    m().idle_wait();
    (void)rt_time();
    EXPECT_GT(m().idle_wait_ns(), 10 * machine::TICK_NS);
}

// The caller's line clock, which the next test moves.
int64_t line_now_ns = 0;
int64_t line_now() { return line_now_ns; }

// A lone ESC that the caller's line holds back for what may follow it: an
// idle machine sleeps only until the line hands it over, then the door
// reads it.
TEST_F(IdleLength, EndsWhenALineHandsOverAByteItHeldBack) {
    constexpr int64_t WAIT = host::CallerTerminalLine::KEY_SEQUENCE_WAIT_NS;
    auto* wire = new machine::LoopbackLine;
    machine::MachineConfig config;
    config.clock = std::make_unique<machine::VirtualClock>(test_machine::TEST_START);
    test_machine::on_com1(config, std::make_unique<host::CallerTerminalLine>(
                                      std::unique_ptr<machine::LineEndpoint>(wire), line_now));
    test_machine::boot(std::move(config));
    EXPECT_FALSE(inportb(COM1_BASE + uart::LSR) & uart::LSR_DR) << "the door's first use opens the line";
    m().idle_wait();
    ASSERT_GT(m().idle_wait_ns(), 2 * WAIT) << "a door that reads no time sleeps to the next second";
    wire->to_door.push_back(0x1B);
    m().idle_wait();  // the ESC arrives: no wait, and the pump after it takes it
    EXPECT_FALSE(inportb(COM1_BASE + uart::LSR) & uart::LSR_DR) << "held back";
    EXPECT_EQ(m().idle_wait_ns(), WAIT);
    line_now_ns += WAIT;
    EXPECT_EQ(m().idle_wait_ns(), 0) << "due now";
    m().idle_wait();
    ASSERT_TRUE(inportb(COM1_BASE + uart::LSR) & uart::LSR_DR);
    EXPECT_EQ(inportb(COM1_BASE + uart::RBR), 0x1B);
    EXPECT_GT(m().idle_wait_ns(), 2 * WAIT) << "nothing held any more";
}

class WaitHost : public MachineTest {};

TEST_F(WaitHost, ReportsReadyExtraDescriptorsAndPumps) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<pollfd> extra{{fds[0], POLLIN, 0}};
    m().wait_host(extra, 0);
    EXPECT_EQ(extra[0].revents, 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    console->pending.push_back(0x1E61);
    m().wait_host(extra, 10);
    EXPECT_TRUE(extra[0].revents & POLLIN);
    EXPECT_EQ(m().keys().count(), 1);
    close(fds[0]);
    close(fds[1]);
}

// Boots a virtual-clock machine whose host asks the door to end, with COM1
// on a loopback line when remote.
void boot_ending(bool remote) {
    machine::MachineConfig config;
    config.clock = std::make_unique<machine::VirtualClock>();
    if (remote) test_machine::on_com1(config, std::make_unique<machine::LoopbackLine>());
    config.host_ending = [] { return true; };
    test_machine::boot(std::move(config));
}

// Polls the keyboard until the machine has gone idle a few times.
void poll_keyboard_idle() {
    for (int i = 0; i < 100; ++i) {
        Regs r{};
        r.ah = KEYBOARD_STATUS;
        int86(INT_KEYBOARD, r);
    }
}

TEST(MachineHostEnding, ASessionWithNoLineEndsAsAHangUp) {
    boot_ending(false);
    try {
        poll_keyboard_idle();
        ADD_FAILURE() << "a local session waited on after SIGTERM";
    } catch (const machine::DoorExit& e) {
        EXPECT_EQ(e.code, machine::EXIT_HOST_HANGUP);
    }
}

TEST(MachineHostEnding, AnOpenLineLeavesItToTheCarrierWatch) {
    boot_ending(true);
    inportb(COM1_BASE + uart::MSR);  // the door has opened its port
    EXPECT_NO_THROW(poll_keyboard_idle());
}

}  // namespace
