// The bus: empty ports, the 8259's mask and EOI gating interrupt delivery,
// the speaker gate, the BIOS data area and the exit path.
#include "platform/dos.h"
#include "platform/machine/uart.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine_test::MachineTest;

constexpr uint16_t COM1_IRQ_BIT = 0x10;
constexpr int COM1_VECTOR = IRQ_VECTOR_BASE + 4;

// What the test handler on COM1's vector does and saw.
struct HandlerLog {
    int calls = 0;
    int depth = 0, max_depth = 0;
    bool read_data = false;  // drain RBR while LSR shows data
    bool send_eoi = false;
    bool interrupts_on_at_entry = true;
};
HandlerLog g_log;

// COM1's handler for the tests.
void com1_handler(Regs&) {
    ++g_log.calls;
    g_log.max_depth = std::max(g_log.max_depth, ++g_log.depth);
    g_log.interrupts_on_at_entry = machine::current().interrupt_flag();
    if (g_log.send_eoi) outportb(pic::PIC1_COMMAND, pic::EOI);
    if (g_log.read_data) {
        while (inportb(COM1_BASE + uart::LSR) & uart::LSR_DR) inportb(COM1_BASE + uart::RBR);
    }
    --g_log.depth;
}

class Bus : public MachineTest {
protected:
    void SetUp() override {
        boot(1797897600, true);
        g_log = HandlerLog{};
    }
    // COM1 with its receive interrupt on the bus, and a byte from the caller.
    void receive_interrupt_raised() {
        setvect(COM1_VECTOR, com1_handler);
        outportb(COM1_BASE + uart::MCR, uart::MCR_DTR | uart::MCR_RTS | uart::MCR_OUT2);
        outportb(COM1_BASE + uart::IER, uart::IER_RDI);
        line->to_door.push_back('k');
        m().pump();
    }
    void unmask_com1() { outportb(pic::PIC1_MASK, inportb(pic::PIC1_MASK) & ~COM1_IRQ_BIT); }
};

TEST_F(Bus, PortsWithoutADeviceReadFF) {
    for (uint16_t port : {0x2F8, 0x3E8, 0x300, 0x40, 0x60, 0x3FF + 1}) EXPECT_EQ(inportb(port), 0xFF) << port;
    EXPECT_NE(inportb(COM1_BASE + uart::LSR), 0xFF);
    boot();  // no UART at all
    EXPECT_EQ(inportb(COM1_BASE + uart::LSR), 0xFF);
    EXPECT_EQ(inportb(COM1_BASE + uart::LCR), 0xFF);
}

TEST_F(Bus, MaskRegisterReadsBackAndGatesDelivery) {
    outportb(pic::PIC1_MASK, 0x5A);
    EXPECT_EQ(inportb(pic::PIC1_MASK), 0x5A);
    outportb(pic::PIC1_MASK, 0xFF);
    receive_interrupt_raised();
    g_log.read_data = g_log.send_eoi = true;
    for (int i = 0; i < 10; ++i) inportb(pic::PIC1_MASK);
    EXPECT_EQ(g_log.calls, 0);
    unmask_com1();
    inportb(pic::PIC1_MASK);
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_FALSE(g_log.interrupts_on_at_entry);
    EXPECT_TRUE(m().interrupt_flag());  // back on after the handler, as IRET does
    for (int i = 0; i < 10; ++i) inportb(pic::PIC1_MASK);
    EXPECT_EQ(g_log.calls, 1);  // drained: the line went low
}

TEST_F(Bus, NoFurtherDeliveryUntilEndOfInterrupt) {
    receive_interrupt_raised();
    unmask_com1();  // the handler neither reads nor ends the interrupt
    for (int i = 0; i < 10; ++i) inportb(pic::PIC1_MASK);
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(m().pic().in_service(), COM1_IRQ_BIT);
    outportb(pic::PIC1_COMMAND, pic::EOI);  // the line is still high
    inportb(pic::PIC1_MASK);
    EXPECT_EQ(g_log.calls, 2);
    g_log.send_eoi = true;  // EOI first, then port reads: still never nested
    outportb(pic::PIC1_COMMAND, pic::EOI);
    for (int i = 0; i < 5; ++i) inportb(pic::PIC1_MASK);
    EXPECT_GE(g_log.calls, 3);
    EXPECT_EQ(g_log.max_depth, 1);
}

TEST_F(Bus, InterruptsOffHoldDeliveryUntilEnable) {
    receive_interrupt_raised();
    g_log.read_data = g_log.send_eoi = true;
    disable();
    unmask_com1();
    for (int i = 0; i < 10; ++i) inportb(pic::PIC1_MASK);
    EXPECT_EQ(g_log.calls, 0);
    enable();
    EXPECT_EQ(g_log.calls, 1);
}

TEST_F(Bus, SpeakerRingsOnceEachTimeGateAndDataGoOn) {
    const uint8_t both = pit::PORTB_TIMER2_GATE | pit::PORTB_SPEAKER_DATA;
    outportb(pit::PORT_B, pit::PORTB_TIMER2_GATE);
    EXPECT_EQ(console->bells, 0);
    outportb(pit::PORT_B, 0x30 | both);
    outportb(pit::PORT_B, 0x30 | both);
    EXPECT_EQ(console->bells, 1);
    EXPECT_EQ(inportb(pit::PORT_B), 0x30 | both);
    outportb(pit::PORT_B, 0x30);
    outportb(pit::PORT_B, both);
    EXPECT_EQ(console->bells, 2);
    // Channel 2's divisor, low byte then high byte.
    outportb(pit::COMMAND, pit::SELECT_CHANNEL2 | pit::ACCESS_LOHI | pit::MODE_SQUARE);
    outportb(pit::CHANNEL2, 0xA9);
    outportb(pit::CHANNEL2, 0x04);
    EXPECT_EQ(m().pit().divisor(), 0x04A9);
}

TEST_F(Bus, BiosDataAreaKnowsTheComPortsAndKeepsWrites) {
    EXPECT_EQ(peekb(BIOS_DATA_SEGMENT, machine::BDA_COM_BASES), 0xF8);
    EXPECT_EQ(peekb(BIOS_DATA_SEGMENT, machine::BDA_COM_BASES + 1), 0x03);
    EXPECT_EQ(peekb(BIOS_DATA_SEGMENT, machine::BDA_COM_BASES + 2), 0x00);
    EXPECT_EQ(peekb(BIOS_DATA_SEGMENT, machine::BDA_VIDEO_MODE), VIDEO_MODE_COLOR_TEXT);
    pokeb(BIOS_DATA_SEGMENT, 0xF0, 0x5A);
    EXPECT_EQ(peekb(BIOS_DATA_SEGMENT, 0xF0), 0x5A);
    pokeb(0xB800, 0, 0x41);  // no other memory
    EXPECT_EQ(peekb(0xB800, 0), 0);
}

TEST_F(Bus, ExitFlushesRestoresAndHandsTheFullCodeToTheHook) {
    outportb(COM1_BASE + uart::MCR, uart::MCR_DTR | uart::MCR_RTS);
    outportb(COM1_BASE + uart::THR, 'z');
    try {
        dos_exit(-99);
        FAIL() << "dos_exit returned";
    } catch (const machine::DoorExit& e) {
        EXPECT_EQ(e.code, -99);
    }
    EXPECT_EQ(host_restores, 1);
    EXPECT_EQ(line->from_door, "z");
}

// The pre-session messages of a door that could not start wait for the exit: a console
// that keeps them gets them before it is closed and nobody else does; else
// the host's writer gets them once the host is restored.
TEST(PreSessionMessages, WaitForTheConsoleToBePutAway) {
    struct Recording : machine::SysopConsole {
        std::string* log;
        bool keeps;
        Recording(std::string* l, bool k) : log(l), keeps(k) {}
        void present(const machine::TextScreen&) override {}
        void poll_keys(std::deque<uint16_t>&, size_t) override {}
        bool keep_pre_session_messages(const std::string& text) override {
            *log += "keep[" + text + "] ";
            return keeps;
        }
        void close() override { *log += "close "; }
    };
    for (bool keeps : {true, false}) {
        std::string log;
        machine::MachineConfig config;
        config.clock = std::make_unique<machine::VirtualClock>(1797897600);
        config.console = std::make_unique<Recording>(&log, keeps);
        config.host_restore = [&log] { log += "restore "; };
        config.pre_session_messages_out = [&log](const std::string& text) { log += "out[" + text + "] "; };
        test_machine::boot(std::move(config));
        pre_session_printf("\n\nCould Not Read %s\n", "DOOR.SYS");
        EXPECT_EQ(log, "") << "shown before the exit";
        EXPECT_THROW(dos_exit(1), machine::DoorExit);
        EXPECT_EQ(
            log,
            keeps ? "keep[\n\nCould Not Read DOOR.SYS\n] close restore "
                  : "keep[\n\nCould Not Read DOOR.SYS\n] close restore out[\n\nCould Not Read DOOR.SYS\n] ");
        test_machine::boot();  // no console left pointing at log
    }
}

TEST_F(Bus, BusyOutputFlushesAndPresentsEveryTick) {
    // A console that counts presents.
    struct Counting : machine::SysopConsole {
        int presents = 0;
        void present(const machine::TextScreen&) override { ++presents; }
        void poll_keys(std::deque<uint16_t>&, size_t) override {}
    };
    machine::MachineConfig config;
    auto c = std::make_unique<machine::VirtualClock>();
    machine::VirtualClock* vc = c.get();
    config.clock = std::move(c);
    auto k = std::make_unique<Counting>();
    Counting* counting = k.get();
    config.console = std::move(k);
    test_machine::boot(std::move(config));
    dos_console_out('a');
    const int before = counting->presents;
    // The machine looks at the clock every CLOCK_INTERVAL safe points, so a
    // tick's output of that many bytes always includes a look.
    for (int i = 0; i < 5; ++i) {
        vc->advance_ns(machine::TICK_NS);
        for (unsigned j = 0; j < machine::CLOCK_INTERVAL; ++j) dos_console_out('b');
    }
    EXPECT_EQ(counting->presents - before, 5);
}

}  // namespace
