// The keyboard BIOS, the break keys and idle detection of key polling.
#include "platform/dos.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine_test::MachineTest;

class KeyboardBios : public MachineTest {
protected:
    // Service 01h: the waiting key, or -1 when ZF says none.
    int test_key() {
        uint16_t key = 0;
        return keyboard_key_waiting(&key) ? key : -1;
    }
    // Service 00h.
    int read_key() { return keyboard_read_key(); }
};

TEST_F(KeyboardBios, StatusLeavesTheKeyReadTakesIt) {
    EXPECT_EQ(test_key(), -1);
    m().push_key(0x1E61);
    m().push_key(harness::KEY_WORD_F10);
    EXPECT_EQ(test_key(), 0x1E61);
    EXPECT_EQ(test_key(), 0x1E61);
    EXPECT_EQ(read_key(), 0x1E61);
    EXPECT_EQ(read_key(), harness::KEY_WORD_F10);
    EXPECT_EQ(test_key(), -1);
}

TEST_F(KeyboardBios, BufferHoldsFifteenKeys) {
    for (int i = 0; i < 20; ++i) m().push_key(static_cast<uint16_t>(0x1000 + i));
    EXPECT_EQ(m().keys().count(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(read_key(), 0x1000 + i);
    EXPECT_EQ(test_key(), -1);
}

TEST_F(KeyboardBios, ReadWaitsIdleUntilAConsoleKeyArrives) {
    int waits = 0;
    machine::current().set_idle_hook([&] {
        if (++waits == 3) console->pending.push_back(harness::KEY_WORD_ENTER);
    });
    const int64_t before = clock->monotonic_ns();
    EXPECT_EQ(read_key(), harness::KEY_WORD_ENTER);
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(clock->monotonic_ns() - before, 3 * machine::TICK_NS);
}

TEST_F(KeyboardBios, ATightStatusLoopMovesTheVirtualClock) {
    // Sixteen fruitless polls make one idle wait of one tick.
    const int64_t before = clock->monotonic_ns();
    for (int i = 0; i < 16 * 100; ++i) test_key();
    EXPECT_EQ(clock->monotonic_ns() - before, 100 * machine::TICK_NS);
    // Progress in between (console output) keeps the machine from waiting.
    const int64_t busy = clock->monotonic_ns();
    for (int i = 0; i < 1000; ++i) {
        test_key();
        dos_console_out('.');
    }
    EXPECT_EQ(clock->monotonic_ns(), busy);
}

TEST_F(KeyboardBios, DiversionKeepsConsoleKeysOutOfTheBuffer) {
    console->pending.push_back(0x1E61);
    m().set_keyboard_diverted(true);
    m().pump();
    EXPECT_EQ(m().keys().count(), 0);
    EXPECT_EQ(console->pending.size(), 1u);
    m().set_keyboard_diverted(false);
    m().pump();
    EXPECT_EQ(test_key(), 0x1E61);
}

int g_breaks = 0;
void count_break(Regs&) { ++g_breaks; }
void ignore(Regs&) {}

TEST_F(KeyboardBios, CtrlBreakCallsVector1BAndIsBuffered) {
    g_breaks = 0;
    setvect(INT_CTRL_BREAK, count_break);
    m().push_key(KEY_WORD_CTRL_BREAK);
    EXPECT_EQ(g_breaks, 1);
    EXPECT_EQ(test_key(), 0x0000);
    EXPECT_FALSE(m().break_pending());
}

TEST_F(KeyboardBios, APasteLongerThanTheBufferIsNotLost) {
    // A terminal hands over a whole pasted line in one read.
    const std::string text = "Hello caller, this is a line far longer than fifteen keys";
    for (unsigned char c : text) console->pending.push_back(c);
    // The door polls with service 01h and reads what it finds.
    std::string got;
    for (int polls = 0; polls < 100000 && got.size() < text.size(); ++polls) {
        if (test_key() != -1) got += static_cast<char>(read_key() & 0xFF);
    }
    EXPECT_EQ(got, text);
    EXPECT_EQ(test_key(), -1);
    EXPECT_EQ(m().typed_ahead(), 0u);
}

TEST_F(KeyboardBios, BreakKeysInATypeAheadActAtOnce) {
    g_breaks = 0;
    setvect(INT_CTRL_BREAK, count_break);
    for (int i = 0; i < 20; ++i) console->pending.push_back(0x1E61);
    console->pending.push_back(KEY_WORD_CTRL_BREAK);
    m().pump();
    EXPECT_EQ(g_breaks, 1) << "before the 20 keys ahead of it are read";
    EXPECT_EQ(m().keys().count(), 15);
    EXPECT_EQ(m().typed_ahead(), 6u);
}

TEST_F(KeyboardBios, TheTypeAheadQueueIsBounded) {
    for (size_t i = 0; i < machine::Machine::TYPE_AHEAD_LIMIT + 100; ++i) console->pending.push_back(0x1E61);
    m().pump();
    EXPECT_EQ(m().keys().count(), 15);
    EXPECT_EQ(m().typed_ahead(), machine::Machine::TYPE_AHEAD_LIMIT - 15);
}

// Keys beyond the type-ahead's room are not asked for: they wait with the
// console (a socket's in the socket, holding the sysop's client up) and
// come as the door takes keys, none lost and in order; once the door has
// taken all the machine held, it does not sleep while the console holds more.
TEST_F(KeyboardBios, KeysBeyondTheTypeAheadWaitWithTheConsole) {
    constexpr size_t LIMIT = machine::Machine::TYPE_AHEAD_LIMIT, FLOOD = 3 * LIMIT;
    constexpr uint16_t FIRST = 0x5000;  // FIRST + FLOOD holds no break key
    for (size_t i = 0; i < FLOOD; ++i) console->pending.push_back(static_cast<uint16_t>(FIRST + i));
    m().pump();
    EXPECT_EQ(m().keys().count() + m().typed_ahead(), LIMIT);
    EXPECT_EQ(console->pending.size(), FLOOD - LIMIT);
    size_t in_order = 0;  // the door takes what the machine holds, with no pump between
    while ((m().keys().available() || m().refill_keys()) && m().keys().take() == FIRST + in_order) ++in_order;
    EXPECT_EQ(in_order, LIMIT);
    const int64_t before = clock->monotonic_ns();
    for (int polls = 0; polls < 1000000 && in_order < FLOOD; ++polls) {
        if (test_key() == -1) continue;
        if (read_key() != FIRST + static_cast<int>(in_order)) break;
        ++in_order;
    }
    EXPECT_EQ(in_order, FLOOD);
    EXPECT_EQ(clock->monotonic_ns(), before) << "the machine slept while the console held keys";
}

TEST_F(KeyboardBios, DefaultBreakHandlingEndsTheProgramAtTheNextConsoleOutput) {
    for (uint16_t key : {KEY_WORD_CTRL_BREAK, KEY_WORD_CTRL_C}) {
        SCOPED_TRACE(key);
        boot();
        m().push_key(key);
        EXPECT_TRUE(m().break_pending());
        try {
            dos_console_out('x');
            FAIL() << "console output went on";
        } catch (const machine::DoorExit& e) {
            EXPECT_EQ(e.code, 0);
        }
        EXPECT_EQ(row(0), "");
        EXPECT_EQ(host_restores, 1);
    }
}

TEST_F(KeyboardBios, DoNothingHandlersMakeBreakKeysHarmless) {
    setvect(INT_CTRL_BREAK, ignore);
    setvect(INT_CTRL_C, ignore);
    m().push_key(KEY_WORD_CTRL_BREAK);
    m().push_key(KEY_WORD_CTRL_C);
    dos_console_out('x');
    dos_console_out('y');
    EXPECT_EQ(row(0), "xy");
    EXPECT_EQ(read_key(), 0x0000);
    EXPECT_EQ(read_key(), KEY_WORD_CTRL_C);
}

}  // namespace
