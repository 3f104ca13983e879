// The 16550 register model against a loopback line.
#include "platform/machine/uart.h"

#include <gtest/gtest.h>

#include "platform/ports.h"

using namespace uart;
using machine::LoopbackLine;
using machine::Uart;

namespace {

// A UART on a loopback line the test plays.
struct UartFixture : ::testing::Test {
    LoopbackLine* line = new LoopbackLine;
    Uart u{std::unique_ptr<machine::LineEndpoint>(line)};

    // The door has opened the port (a first register access).
    void SetUp() override { u.read(SCR); }

    // Bytes from the caller, pulled into the FIFO.
    void arrive(const std::string& bytes) {
        for (char c : bytes) line->to_door.push_back(static_cast<uint8_t>(c));
        u.pump();
    }
};

TEST_F(UartFixture, DivisorLatchAndLineControlProgramTheLineOnce) {
    u.write(LCR, LCR_DLAB);
    u.write(DLL, 0x80);
    u.write(DLM, 0x01);
    EXPECT_EQ(line->baud, 0u) << "nothing programmed while the latch is open";
    EXPECT_EQ(u.read(DLL), 0x80);
    EXPECT_EQ(u.read(DLM), 0x01);
    u.write(LCR, 0x1A);
    EXPECT_EQ(line->baud, 300u);
    EXPECT_EQ(line->lcr, 0x1A);
    EXPECT_EQ(u.read(LCR), 0x1A);
    // With DLAB clear, offsets 0 and 1 are RBR/THR and IER again.
    u.write(IER, IER_RDI);
    EXPECT_EQ(u.read(IER), IER_RDI);
    u.write(LCR, LCR_DLAB);
    EXPECT_EQ(u.read(DLL), 0x80) << "the latch keeps its value";
    u.write(DLL, 0x03);
    u.write(DLM, 0x00);
    u.write(LCR, 0x03);
    EXPECT_EQ(line->baud, 38400u);
    EXPECT_EQ(line->lcr, 0x03);
}

TEST_F(UartFixture, ModemControlFollowsOntoTheLine) {
    u.write(MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(line->dtr);
    EXPECT_TRUE(line->rts);
    EXPECT_EQ(u.read(MCR), 0x0B);
    u.write(MCR, MCR_RTS | MCR_OUT2);
    EXPECT_FALSE(line->dtr);
    EXPECT_TRUE(line->rts);
}

TEST_F(UartFixture, ReceivedBytesAndLineStatus) {
    EXPECT_EQ(u.read(LSR), LSR_THRE | LSR_TEMT);
    arrive("\xff");
    EXPECT_EQ(u.read(LSR), LSR_DR | LSR_THRE | LSR_TEMT);
    EXPECT_EQ(u.read(RBR), 0xFF);
    EXPECT_EQ(u.read(LSR) & LSR_DR, 0);
}

TEST_F(UartFixture, FifoOffHoldsOneByteAndFifoOnSixteen) {
    arrive("abc");
    EXPECT_EQ(line->to_door.size(), 2u) << "without FIFOs the UART holds one byte";
    EXPECT_EQ(u.read(RBR), 'a');
    u.write(FCR, FCR_ENABLE_FIFO | FCR_TRIGGER_14);
    arrive(std::string(20, 'x'));
    std::string got;
    while (u.read(LSR) & LSR_DR) got += static_cast<char>(u.read(RBR));
    EXPECT_EQ(got, "bc" + std::string(14, 'x')) << "sixteen bytes, in order";
    u.pump();
    EXPECT_EQ(line->to_door.size(), 0u);
    // FCR bit 1 clears the receive FIFO.
    u.write(FCR, FCR_ENABLE_FIFO | FCR_CLEAR_RCVR);
    EXPECT_EQ(u.read(LSR) & LSR_DR, 0);
}

// Received data interrupt per trigger level: at the level it is RDI; below
// it, with the line quiet, a character timeout.
TEST_F(UartFixture, TriggerLevelsAndTimeout) {
    struct Case {
        uint8_t fcr;
        size_t level;
    } cases[] = {{FCR_TRIGGER_1, 1}, {FCR_TRIGGER_4, 4}, {FCR_TRIGGER_8, 8}, {FCR_TRIGGER_14, 14}};
    u.write(IER, IER_RDI);
    u.write(MCR, MCR_OUT2);
    for (const auto& c : cases) {
        u.write(FCR, FCR_ENABLE_FIFO | FCR_CLEAR_RCVR | c.fcr);
        EXPECT_FALSE(u.interrupt_pending());
        EXPECT_EQ(u.read(IIR), IIR_FIFO_ON | IIR_NO_INT);
        if (c.level > 1) {
            arrive(std::string(c.level - 1, 'a'));
            EXPECT_EQ(u.read(IIR), IIR_FIFO_ON | IIR_TIMEOUT) << "level " << c.level;
            EXPECT_TRUE(u.interrupt_pending());
            u.write(FCR, FCR_ENABLE_FIFO | FCR_CLEAR_RCVR | c.fcr);
            // More waiting on the line than the pump took: no timeout yet.
            line->to_door.assign(c.level + 20, 'b');
            u.pump();
        } else {
            arrive("a");
        }
        EXPECT_EQ(u.read(IIR), IIR_FIFO_ON | IIR_RDI) << "level " << c.level;
        EXPECT_TRUE(u.interrupt_pending());
        line->to_door.clear();
    }
    u.write(FCR, 0);
    EXPECT_EQ(u.read(IIR), IIR_NO_INT) << "FIFO bits clear and FIFO emptied";
}

TEST_F(UartFixture, InterruptLineNeedsEnableAndOut2) {
    arrive("x");
    EXPECT_FALSE(u.interrupt_pending()) << "IER 0";
    u.write(IER, IER_RDI);
    EXPECT_FALSE(u.interrupt_pending()) << "OUT2 clear";
    EXPECT_EQ(u.read(IIR), IIR_RDI) << "IIR shows the condition even without OUT2";
    u.write(MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(u.interrupt_pending());
    u.read(RBR);
    EXPECT_FALSE(u.interrupt_pending());
}

TEST_F(UartFixture, TransmitInterruptRaisedOnEnableClearedByIirRead) {
    u.write(MCR, MCR_OUT2);
    u.write(IER, IER_THRI);
    EXPECT_TRUE(u.interrupt_pending());
    EXPECT_EQ(u.read(IIR), IIR_THRI);
    EXPECT_FALSE(u.interrupt_pending());
    u.write(THR, 'A');
    EXPECT_EQ(line->from_door, "A");
    EXPECT_EQ(u.read(IIR), IIR_THRI) << "THR empty again after the byte went";
    // Received data ranks above THRE.
    u.write(THR, 'B');
    u.write(IER, IER_THRI | IER_RDI);
    arrive("z");
    EXPECT_EQ(u.read(IIR), IIR_RDI);
}

TEST_F(UartFixture, ModemStatusBitsAndDeltas) {
    u.pump();
    EXPECT_EQ(u.read(MSR), MSR_DCD | MSR_DSR | MSR_CTS) << "no deltas at first look";
    line->cts = false;
    line->ri = true;
    u.pump();
    uint8_t msr = u.read(MSR);
    EXPECT_EQ(msr, MSR_DCD | MSR_DSR | MSR_RI | MSR_DCTS);
    EXPECT_TRUE(u.last_read_fruitless()) << "CTS low";
    EXPECT_EQ(u.read(MSR) & 0x0F, 0) << "reading MSR clears the deltas";
    line->ri = false;
    line->cts = true;
    u.write(IER, IER_MSI);
    u.write(MCR, MCR_OUT2);
    u.pump();
    EXPECT_EQ(u.read(IIR), IIR_MSI);
    EXPECT_TRUE(u.interrupt_pending());
    EXPECT_EQ(u.read(MSR), MSR_DCD | MSR_DSR | MSR_CTS | MSR_DCTS | MSR_TERI);
    EXPECT_FALSE(u.last_read_fruitless());
    EXPECT_FALSE(u.interrupt_pending());
    // Hang-up: DCD drops, CTS reads high so a sender does not wait.
    line->dcd = false;
    line->dsr = false;
    line->cts = false;
    EXPECT_EQ(u.read(MSR), MSR_CTS | MSR_DDCD | MSR_DDSR);
}

TEST_F(UartFixture, FlowControlHoldsTheByteUntilTheLineTakesIt) {
    line->cts = false;
    EXPECT_EQ(u.read(MSR) & MSR_CTS, 0);
    u.write(THR, 'q');  // a door that does not wait for CTS
    EXPECT_EQ(line->from_door, "");
    EXPECT_EQ(u.read(LSR) & (LSR_THRE | LSR_TEMT), 0);
    EXPECT_TRUE(u.last_read_fruitless());
    line->cts = true;
    EXPECT_EQ(u.read(LSR) & LSR_THRE, LSR_THRE);
    EXPECT_EQ(line->from_door, "q");
}

TEST_F(UartFixture, DeadLineDropsSendsAndReadsReady) {
    line->dcd = false;
    u.write(THR, 'x');
    EXPECT_EQ(line->from_door, "");
    EXPECT_EQ(u.read(LSR), LSR_THRE | LSR_TEMT);
    EXPECT_EQ(u.read(MSR) & (MSR_DCD | MSR_CTS), MSR_CTS);
}

TEST_F(UartFixture, RepeatedEmptyDataPollsAreFruitless) {
    u.read(LSR);
    EXPECT_FALSE(u.last_read_fruitless()) << "one LSR read is not yet polling";
    u.read(LSR);
    EXPECT_TRUE(u.last_read_fruitless());
    u.write(THR, 'a');
    u.read(LSR);
    EXPECT_FALSE(u.last_read_fruitless()) << "a send loop's LSR read is work";
    arrive("b");
    u.read(LSR);
    u.read(LSR);
    EXPECT_FALSE(u.last_read_fruitless()) << "data ready";
}

TEST(Uart, LineUntouchedUntilTheDoorTouchesARegister) {
    auto* line = new LoopbackLine;
    Uart u{std::unique_ptr<machine::LineEndpoint>(line)};
    line->to_door.push_back('a');
    u.pump();
    EXPECT_EQ(line->to_door.size(), 1u);
    u.read(LSR);
    u.pump();
    EXPECT_EQ(line->to_door.size(), 0u);
    EXPECT_EQ(u.read(RBR), 'a');
}

// A line that counts how often it is opened and fails (or finds no caller).
struct OpenCountingLine : LoopbackLine {
    int opens = 0;
    machine::LineOpen open() override {
        ++opens;
        return LoopbackLine::open();
    }
};

// A line that cannot be opened leaves an empty port: every register reads
// FFh (what the door's UART test looks for), writes reach nothing, and
// the line is asked once and never used; it is still closed at the end.
TEST(Uart, ALineThatCannotBeOpenedLeavesAnEmptyPort) {
    auto* line = new OpenCountingLine;
    line->opens_as = machine::LineOpen::Failed;
    line->to_door.push_back('a');
    Uart u{std::unique_ptr<machine::LineEndpoint>(line)};
    u.write(SCR, 0x5A);
    u.write(MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    u.write(IER, IER_RDI | IER_THRI);
    u.write(THR, 'x');
    u.pump();
    for (uint16_t offset = RBR; offset <= SCR; ++offset)
        EXPECT_EQ(u.read(offset), 0xFF) << "offset " << offset;
    EXPECT_EQ(line->opens, 1);
    EXPECT_FALSE(u.in_use());
    EXPECT_FALSE(u.no_caller());
    EXPECT_FALSE(u.interrupt_pending());
    EXPECT_FALSE(line->dtr) << "MCR reached the line";
    EXPECT_EQ(line->from_door, "") << "THR reached the line";
    EXPECT_EQ(line->to_door.size(), 1u) << "the line was read";
    std::vector<pollfd> fds;
    u.wait_fds(fds);
    EXPECT_TRUE(fds.empty());
}

// A line whose wait for a caller the host stopped: opened once, a port
// with no carrier, and no_caller() says so; a line that opens says not.
TEST(Uart, ALineThatFoundNoCallerIsSaidSo) {
    for (machine::LineOpen as : {machine::LineOpen::NoCaller, machine::LineOpen::Ready}) {
        auto* line = new OpenCountingLine;
        line->opens_as = as;
        line->dcd = as == machine::LineOpen::Ready;
        Uart u{std::unique_ptr<machine::LineEndpoint>(line)};
        EXPECT_FALSE(u.no_caller()) << "asked before the door touched the port";
        EXPECT_EQ(line->opens, 0);
        EXPECT_EQ(u.read(MSR) & MSR_DCD, as == machine::LineOpen::Ready ? MSR_DCD : 0);
        u.read(LSR);
        EXPECT_EQ(line->opens, 1);
        EXPECT_EQ(u.no_caller(), as == machine::LineOpen::NoCaller);
        EXPECT_TRUE(u.in_use());
    }
}

TEST_F(UartFixture, ScratchRegister) {
    u.write(SCR, 0x5A);
    EXPECT_EQ(u.read(SCR), 0x5A);
}

}  // namespace
