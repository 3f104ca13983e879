// The serial driver's set-up and teardown: which port and interrupt line each
// COM port gets, what is written to the UART and the interrupt controller,
// the failures that leave everything untouched, the rate and line format,
// and what closing leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/dos_state.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "tests/harness.h"
#include "tests/serial_rig.h"

namespace {

// The mask register as the BIOS leaves it, before any serial port is opened.
constexpr int INITIAL_PIC_MASK = 0xB8;

// A port the test opens and what the driver must make of it.
struct PortCase {
    // Shown through SCOPED_TRACE when a check fails, so the failing row can be told from its
    // neighbours.
    const char* name;
    int16_t com_port_index;
    serial_rig::Place uart_at;  // where the machine's UART sits
    // The COM1 and COM2 rows pass 0 here and in custom_base and still expect their standard base
    // and vector, so those two ports do not depend on the configured values. The COM3 and COM4
    // rows pass the same IRQ and base as uart_at.
    int16_t custom_irq;
    uint16_t custom_base;
    // Interrupt vector 08h + IRQ: IRQ 4 gives 0Ch, IRQ 7 gives 0Fh.
    int vector;
    // The IRQ's bit in the mask register, 1 << IRQ: IRQ 3 gives 08h, IRQ 5 gives 20h.
    int irq_bit;
};

// Opens a port on a machine with a UART at the case's place and reports what
// the driver programmed.
harness::Result open_port(const PortCase& c) {
    harness::Scenario s;
    // The body's findings come back through harness::report as text in the result's values, which
    // is why the tests compare them with strings.
    return s.run([&] {
        serial_rig::boot({c.uart_at});
        // Read before the open, so that was_ours can show the handler was not there already;
        // otherwise installed could hold without serial_open having done anything.
        InterruptHandler before = getvect(c.vector);
        door_session.com_port_index = c.com_port_index;
        harness::report("result", serial_open(1200, c.custom_irq, c.custom_base));
        harness::report("base", serial_port.base_port);
        harness::report("installed", getvect(c.vector) == serial_rx_interrupt);
        harness::report("was_ours", before == serial_rx_interrupt);
        harness::report("mask", inportb(pic::PIC1_MASK));
        machine::Uart& u = serial_rig::uart(c.uart_at.slot);
        harness::report("mcr", u.read(uart::MCR));
        harness::report("ier", u.read(uart::IER));
        // The low bits of IIR carry the pending interrupt id, so just the FIFO bits are kept for
        // the comparison.
        harness::report("fifo", u.read(uart::IIR) & uart::IIR_FIFO_ON);
        // The distance between the ring's ends must equal the 1200 bytes asked for in serial_open.
        harness::report("ring", serial_port.rx.end - serial_port.rx.start);
        harness::report("open", serial_port.is_open);
    });
}

TEST(SerialOpen, PortTableGivesBaseVectorAndMaskBit) {
    const PortCase cases[] = {
        {"COM1", 0, {0, 0x3F8, 4}, 0, 0, 0x0C, 0x10},
        {"COM2", 1, {1, 0x2F8, 3}, 0, 0, 0x0B, 0x08},
        {"COM3 on IRQ 2", 2, {2, 0x3E8, 2}, 2, 0x3E8, 0x0A, 0x04},
        {"COM4 on IRQ 7", 3, {3, 0x2E8, 7}, 7, 0x2E8, 0x0F, 0x80},
        {"COM3 on IRQ 5", 2, {2, 0x3E8, 5}, 5, 0x3E8, 0x0D, 0x20},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Result r = open_port(c);
        // An ASSERT leaves the whole test, later rows included. The values below mean something
        // only if the body ran to its end.
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["result"], "0");
        EXPECT_EQ(r.values["base"], std::to_string(c.uart_at.base));
        EXPECT_EQ(r.values["installed"], "1");
        EXPECT_EQ(r.values["was_ours"], "0");
        // A cleared mask bit lets the IRQ through, and the other bits must stay as they were. From
        // B8h, IRQ 4 gives A8h and IRQ 7 gives 38h; bit 2 is clear from the start, so the IRQ 2
        // row stays at B8h.
        EXPECT_EQ(r.values["mask"], std::to_string(INITIAL_PIC_MASK & ~c.irq_bit));
        // On a PC, OUT2 connects the UART's interrupt output to the interrupt controller; without
        // it the unmasked line would stay silent.
        EXPECT_EQ(r.values["mcr"], std::to_string(uart::MCR_DTR | uart::MCR_RTS | uart::MCR_OUT2));
        EXPECT_EQ(r.values["ier"], std::to_string(uart::IER_RDI));
        EXPECT_EQ(r.values["fifo"], std::to_string(uart::IIR_FIFO_ON));
        EXPECT_EQ(r.values["ring"], "1200");
        EXPECT_EQ(r.values["open"], "1");
    }
}

TEST(SerialOpen, FailuresReleaseTheRingAndTouchNothing) {
    // A UART always sits at COM1's place and at the configured one, so that
    // a failure is the driver's refusal and not a missing device.
    struct FailCase {
        const char* name;
        int16_t com_port_index;
        int16_t custom_irq;
        // When false the machine has no UART in any slot, and the register checks are skipped.
        bool uart_present;
        int failing_allocations;
    };
    // Each row breaks one thing. IRQ 1 and 8 lie just outside 2 and 7, which the port table test
    // opens; the two bad indexes come with the usable IRQ 4; the last row has a UART at COM1,
    // leaving the allocation as the one cause.
    const FailCase cases[] = {
        {"configured IRQ 1", 2, 1, true, 0},
        {"configured IRQ 8", 3, 8, true, 0},
        {"port index 4", 4, 4, true, 0},
        {"port index -1", -1, 4, true, 0},
        {"no UART at the base", 0, 4, false, 0},
        {"no memory for the ring", 0, 4, true, 1},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s;
        harness::Result r = s.run([&] {
            if (c.uart_present) {
                serial_rig::boot({{0, 0x3F8, 4}, {2, 0x3E8, 4}});
            } else {
                serial_rig::boot({});
            }
            // Armed after the boot and right before the open, so that the failure hits the request
            // serial_open makes for its ring.
            machine::dos_fail_next_allocations(c.failing_allocations);
            door_session.com_port_index = c.com_port_index;
            harness::report("result", serial_open(1200, c.custom_irq, 0x3E8));
            harness::report("open", serial_port.is_open);
            harness::report("ring", serial_port.rx.start != nullptr);
            harness::report("mask", inportb(pic::PIC1_MASK));
            bool any_vector = false;
            // 08h to 0Fh are the vectors of IRQ 0 to 7. 10h is added because the configured IRQ 8
            // would land there by the same sum, 08h + 8.
            for (int v = 0x08; v <= 0x10; ++v) any_vector |= getvect(v) == serial_rx_interrupt;
            harness::report("vector", any_vector);
            // serial_rig::uart dereferences the slot's UART, so it must not be called on a machine
            // booted without one.
            if (c.uart_present) {
                // The registers of both UARTs are ORed, so a 0 proves that neither the COM1 device
                // nor the configured one was written with a set bit.
                harness::report("mcr", serial_rig::uart(0).read(uart::MCR) | serial_rig::uart(2).read(uart::MCR));
                harness::report("ier", serial_rig::uart(0).read(uart::IER) | serial_rig::uart(2).read(uart::IER));
            }
            // The empty ring still reads as empty.
            harness::report("empty", serial_rx_empty());
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["result"], "1");
        EXPECT_EQ(r.values["open"], "0");
        EXPECT_EQ(r.values["ring"], "0");
        EXPECT_EQ(r.values["mask"], std::to_string(INITIAL_PIC_MASK));
        EXPECT_EQ(r.values["vector"], "0");
        EXPECT_EQ(r.values["empty"], "1");
        if (c.uart_present) {
            EXPECT_EQ(r.values["mcr"], "0");
            EXPECT_EQ(r.values["ier"], "0");
        }
    }
}

// Reports the interrupt id the UART shows with a few bytes below the 14-byte
// trigger waiting: a character timeout with the 14-byte trigger, received
// data with the 1-byte trigger.
void report_trigger_behaviour(machine::LoopbackLine* line) {
    // With interrupts on, the driver's handler could take the bytes before IIR is read, and the
    // pending id would be lost.
    disable();
    // Three bytes lie between the two triggers: enough for the 1-byte one, too few for the 14-byte
    // one.
    for (int i = 0; i < 3; ++i) line->to_door.push_back('a');
    machine::Uart& u = serial_rig::uart(0);
    u.pump();
    harness::report("iir", u.read(uart::IIR) & uart::IIR_ID);
}

TEST(SerialOpen, FifoTriggerDropsToOneByteWhileTheTransmitterIsBusy) {
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "transmitter busy" : "transmitter idle");
        harness::Scenario s;
        harness::Result r = s.run([&] {
            auto lines = serial_rig::boot({{0, 0x3F8, 4}});
            if (busy) {
                // The caller is not reading: a byte written now stays in THR.
                lines[0]->cts = false;
                // Written before serial_open, because the trigger is settled by the transmitter's
                // state at the time of the open.
                serial_rig::uart(0).write(uart::THR, 'x');
            }
            door_session.com_port_index = 0;
            harness::report("result", serial_open(1200, 0, 0));
            report_trigger_behaviour(lines[0]);
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["result"], "0");
        EXPECT_EQ(r.values["iir"], std::to_string(busy ? uart::IIR_RDI : uart::IIR_TIMEOUT));
    }
}

TEST(SerialSetLine, RatesAndFormats) {
    struct LineCase {
        uint16_t baud;
        // 0 sets no parity bits in LCR; 1 and -1 both add 18h, parity enabled and even. The row
        // with 2 is refused.
        int16_t parity;
        int16_t word_length;
        int16_t com_port_index;
        // 0 when the line was set, 2 when the rate, parity, word length or port index is refused.
        int result;
        // 115200 / baud: 300 gives 384, 38400 gives 3. The rates 57600 and 600 would divide evenly
        // too, but are refused, so 12 stays.
        int divisor;  // what the latch holds afterwards
        // Bits 0-1 hold the word length minus 5: 7 bits with parity is 02h + 18h = 1Ah, 8 bits
        // without is 03h. The starting 07h also has the second stop bit set, so every accepted row
        // has to change it.
        int lcr;
    };
    // The UART starts with divisor 12 (9600) and LCR 07h; refusals keep them.
    const LineCase cases[] = {
        {300, 0, 8, 0, 0, 384, 0x03},   {1200, 0, 8, 0, 0, 96, 0x03},
        {2400, 0, 8, 0, 0, 48, 0x03},   {4800, 0, 8, 0, 0, 24, 0x03},
        {19200, 0, 8, 0, 0, 6, 0x03},   {38400, 0, 8, 0, 0, 3, 0x03},
        {1200, 1, 7, 0, 0, 96, 0x1A},   {2400, -1, 8, 0, 0, 48, 0x1B},
        {57600, 0, 8, 0, 2, 12, 0x07},  {600, 0, 8, 0, 2, 12, 0x07},
        {2400, 2, 8, 0, 2, 12, 0x07},   {2400, 0, 9, 0, 2, 12, 0x07},
        {2400, 0, 8, 5, 2, 12, 0x07},   {2400, 0, 8, -1, 2, 12, 0x07},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " baud, parity " << c.parity << ", " << c.word_length
                                        << " bits, index " << c.com_port_index);
        harness::Scenario s;
        harness::Result r = s.run([&] {
            serial_rig::boot({{0, 0x3F8, 4}});
            door_session.com_port_index = 0;
            serial_open(1200, 0, 0);
            // Must follow serial_open, so that the latch and LCR hold known values that no
            // accepted row expects, whatever the open left there.
            serial_rig::program(0, 12, 0x07);
            // Changed only after the open on COM1 succeeded, so that a bad index is met by
            // serial_set_line alone; the registers read below are still those of slot 0.
            door_session.com_port_index = c.com_port_index;
            door_session.port_baud = c.baud;
            harness::report("result", serial_set_line(c.parity, c.word_length));
            harness::report("divisor", serial_rig::divisor(0));
            harness::report("lcr", serial_rig::uart(0).read(uart::LCR));
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["result"], std::to_string(c.result));
        EXPECT_EQ(r.values["divisor"], std::to_string(c.divisor));
        EXPECT_EQ(r.values["lcr"], std::to_string(c.lcr));
    }
}

// 300 baud is the one accepted rate in the table above whose divisor exceeds 255: 384 is 180h, low
// byte 80h (128) and high byte 01h. It shows that the high latch byte is written as well.
TEST(SerialSetLine, Rate300LoadsLatchBytes80hAnd01h) {
    harness::Scenario s;
    harness::Result r = s.run([&] {
        serial_rig::boot({{0, 0x3F8, 4}});
        door_session.com_port_index = 0;
        door_session.port_baud = 300;
        serial_open(1200, 0, 0);
        serial_set_line(0, 8);
        machine::Uart& u = serial_rig::uart(0);
        // With DLAB set, the first two register offsets reach the divisor latch instead of the
        // data and interrupt enable registers.
        u.write(uart::LCR, uart::LCR_DLAB);
        harness::report("dll", u.read(uart::DLL));
        harness::report("dlm", u.read(uart::DLM));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["dll"], "128");
    EXPECT_EQ(r.values["dlm"], "1");
}

// Rate, format and index are all ones the table test accepts, so the missing UART is what yields
// 1, distinct from the 2 of a refused setting.
TEST(SerialSetLine, NoUartGivesOne) {
    harness::Scenario s;
    harness::Result r = s.run([&] {
        serial_rig::boot({});
        door_session.com_port_index = 0;
        door_session.port_baud = 2400;
        harness::report("result", serial_set_line(0, 8));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["result"], "1");
}

TEST(SerialClose, LeavesModemLinesOnAndPutsEverythingElseBack) {
    harness::Scenario s;
    harness::Result r = s.run([&] {
        auto lines = serial_rig::boot({{1, 0x2F8, 3}});
        // Taken before the open, as the handler that serial_close has to put back.
        InterruptHandler before = getvect(0x0B);
        door_session.com_port_index = 1;
        serial_open(1200, 0, 0);
        serial_close();
        machine::Uart& u = serial_rig::uart(1);
        harness::report("mcr", u.read(uart::MCR));
        harness::report("ier", u.read(uart::IER));
        harness::report("fifo", u.read(uart::IIR) & uart::IIR_FIFO_ON);
        harness::report("mask", inportb(pic::PIC1_MASK));
        harness::report("vector_back", getvect(0x0B) == before);
        harness::report("empty", serial_rx_empty());
        // Sends after closing do nothing.
        serial_send_string("late");
        harness::report("sent", static_cast<long>(lines[1]->from_door.size()));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    // DTR stays up because many modems hang up when it drops; closing the driver must not end the
    // call.
    EXPECT_EQ(r.values["mcr"], std::to_string(uart::MCR_DTR | uart::MCR_RTS | uart::MCR_OUT2));
    EXPECT_EQ(r.values["ier"], "0");
    EXPECT_EQ(r.values["fifo"], "0");
    // Opening COM2 cleared bit 3, B8h to B0h; closing must set it again, which gives B8h.
    EXPECT_EQ(r.values["mask"], std::to_string(INITIAL_PIC_MASK | 0x08));
    EXPECT_EQ(r.values["vector_back"], "1");
    EXPECT_EQ(r.values["empty"], "1");
    EXPECT_EQ(r.values["sent"], "0");
}

TEST(SerialClose, DoesNothingWhenNotOpen) {
    harness::Scenario s;
    harness::Result r = s.run([&] {
        serial_rig::boot({{0, 0x3F8, 4}});
        // All lines are unmasked first. With the usual B8h, bit 4 of COM1's IRQ is already set,
        // and a close that wrongly masked it would go unseen.
        outportb(pic::PIC1_MASK, 0x00);
        serial_close();
        harness::report("mask", inportb(pic::PIC1_MASK));
        harness::report("ier", serial_rig::uart(0).read(uart::IER));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["mask"], "0");
    EXPECT_EQ(r.values["ier"], "0");
}

}  // namespace
