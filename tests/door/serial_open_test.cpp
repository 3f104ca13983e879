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
#include "session/startup.h"
#include "tests/harness/harness.h"
#include "tests/support/serial_rig.h"

namespace {

using serial_rig::INITIAL_PIC_MASK;

// The value serial_open writes to MCR: DTR, RTS and OUT2.
constexpr int MCR_OPEN = uart::MCR_DTR | uart::MCR_RTS | uart::MCR_OUT2;

// A port the test opens on the UART at 3F8h (COM3 and COM4 are configured
// to that base) and what the driver must make of it.
struct PortCase {
    const char* name;
    int16_t com_port_index;
    int16_t custom_irq;
    int vector;
    int irq_bit;
};

TEST(SerialOpen, PortTableGivesVectorAndMaskBit) {
    const PortCase cases[] = {
        {"COM1", 0, 0, 0x0C, 0x10},          {"COM3 on IRQ 2", 2, 2, 0x0A, 0x04},
        {"COM4 on IRQ 7", 3, 7, 0x0F, 0x80}, {"COM3 on IRQ 5", 2, 5, 0x0D, 0x20},
        {"COM4 on IRQ 3", 3, 3, 0x0B, 0x08},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s;
        s.remote = true;
        harness::Result r = s.run([&] {
            // All IRQs masked, so that the driver's own bit shows.
            outportb(pic::PIC1_MASK, 0xFF);
            InterruptHandler before = getvect(c.vector);
            door_session.com_port_index = c.com_port_index;
            harness::report("result", serial_open(1200, c.custom_irq, COM1_BASE));
            harness::report("base", serial_port.base_port);
            harness::report("installed", getvect(c.vector) == serial_rx_interrupt);
            harness::report("was_ours", before == serial_rx_interrupt);
            harness::report("mask", inportb(pic::PIC1_MASK));
            machine::Uart& u = serial_rig::uart();
            harness::report("mcr", u.read(uart::MCR));
            harness::report("ier", u.read(uart::IER));
            harness::report("fifo", u.read(uart::IIR) & uart::IIR_FIFO_ON);
            harness::report("ring", serial_port.rx.end - serial_port.rx.start);
            harness::report("open", serial_port.is_open);
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["result"], "0");
        EXPECT_EQ(r.values["base"], std::to_string(COM1_BASE));
        EXPECT_EQ(r.values["installed"], "1");
        EXPECT_EQ(r.values["was_ours"], "0");
        EXPECT_EQ(r.values["mask"], std::to_string(0xFF & ~c.irq_bit));
        EXPECT_EQ(r.values["mcr"], std::to_string(MCR_OPEN));
        EXPECT_EQ(r.values["ier"], std::to_string(uart::IER_RDI));
        EXPECT_EQ(r.values["fifo"], std::to_string(uart::IIR_FIFO_ON));
        EXPECT_EQ(r.values["ring"], "1200");
        EXPECT_EQ(r.values["open"], "1");
    }
}

TEST(SerialOpen, Com2IsLookedForAt2F8OnIrq3) {
    // No UART sits at 2F8h here: the driver has worked out COM2's place,
    // finds nothing there and gives up.
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        door_session.com_port_index = 1;
        harness::report("result", serial_open(1200, 0, 0));
        harness::report("base", serial_port.base_port);
        harness::report("lsr", serial_port.lsr_port);
        harness::report("msr", serial_port.msr_port);
        harness::report("vector", serial_port.irq_vector);
        harness::report("enable", serial_port.pic_enable_mask);
        harness::report("bit", serial_port.pic_irq_bit);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["result"], "1");
    EXPECT_EQ(r.values["base"], std::to_string(COM2_BASE));
    EXPECT_EQ(r.values["lsr"], std::to_string(COM2_BASE + 5));
    EXPECT_EQ(r.values["msr"], std::to_string(COM2_BASE + 6));
    EXPECT_EQ(r.values["vector"], "11");
    EXPECT_EQ(r.values["enable"], std::to_string(0xF7));
    EXPECT_EQ(r.values["bit"], std::to_string(0x08));
}

TEST(SerialOpen, FailuresReleaseTheRingAndTouchNothing) {
    // Where a UART is present, COM3 and COM4 are configured to its base,
    // so that a failure is the driver's refusal and not a missing device.
    struct FailCase {
        const char* name;
        int16_t com_port_index;
        int16_t custom_irq;
        bool uart_present;
        int failing_allocations;
    };
    const FailCase cases[] = {
        {"configured IRQ 1", 2, 1, true, 0},     {"configured IRQ 8", 3, 8, true, 0},
        {"port index 4", 4, 4, true, 0},         {"port index -1", -1, 4, true, 0},
        {"no UART at the base", 0, 4, false, 0}, {"no memory for the ring", 0, 4, true, 1},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s;
        s.remote = c.uart_present;
        harness::Result r = s.run([&] {
            machine::dos_fail_next_allocations(c.failing_allocations);
            door_session.com_port_index = c.com_port_index;
            harness::report("result", serial_open(1200, c.custom_irq, COM1_BASE));
            harness::report("open", serial_port.is_open);
            harness::report("ring", serial_port.rx.start != nullptr);
            harness::report("mask", inportb(pic::PIC1_MASK));
            bool any_vector = false;
            for (int v = 0x08; v <= 0x10; ++v) any_vector |= getvect(v) == serial_rx_interrupt;
            harness::report("vector", any_vector);
            if (c.uart_present) {
                harness::report("mcr", serial_rig::uart().read(uart::MCR));
                harness::report("ier", serial_rig::uart().read(uart::IER));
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
void report_trigger_behaviour() {
    disable();
    for (int i = 0; i < 3; ++i) serial_rig::caller_line()->to_door.push_back('a');
    machine::Uart& u = serial_rig::uart();
    u.pump();
    harness::report("iir", u.read(uart::IIR) & uart::IIR_ID);
}

TEST(SerialOpen, FifoTriggerDropsToOneByteWhileTheTransmitterIsBusy) {
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "transmitter busy" : "transmitter idle");
        harness::Scenario s;
        s.remote = true;
        harness::Result r = s.run([&] {
            // A previous program left the FIFOs on (so that turning them on
            // again does not clear THR).
            serial_rig::uart().write(uart::FCR, uart::FCR_ENABLE_FIFO);
            if (busy) {
                // The caller is not reading: a byte written now stays in THR.
                serial_rig::caller_line()->cts = false;
                serial_rig::uart().write(uart::THR, 'x');
            }
            door_session.com_port_index = 0;
            harness::report("result", serial_open(1200, 0, 0));
            report_trigger_behaviour();
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["result"], "0");
        EXPECT_EQ(r.values["iir"], std::to_string(busy ? uart::IIR_RDI : uart::IIR_TIMEOUT));
    }
}

TEST(SerialSetLine, RatesAndFormats) {
    struct LineCase {
        uint16_t baud;
        int16_t parity;
        int16_t word_length;
        int16_t com_port_index;
        int result;
        int divisor;  // what the latch holds afterwards
        int lcr;
    };
    // The UART starts with divisor 12 (9600) and LCR 07h; refusals keep them.
    const LineCase cases[] = {
        {300, 0, 8, 0, 0, 384, 0x03},  {1200, 0, 8, 0, 0, 96, 0x03},  {2400, 0, 8, 0, 0, 48, 0x03},
        {4800, 0, 8, 0, 0, 24, 0x03},  {9600, 0, 5, 0, 0, 12, 0x00},  {19200, 0, 8, 0, 0, 6, 0x03},
        {38400, 0, 8, 0, 0, 3, 0x03},  {1200, 1, 7, 0, 0, 96, 0x1A},  {2400, -1, 8, 0, 0, 48, 0x1B},
        {2400, 0, 8, 4, 0, 48, 0x03},  {57600, 0, 8, 0, 2, 12, 0x07}, {600, 0, 8, 0, 2, 12, 0x07},
        {2400, 2, 8, 0, 2, 12, 0x07},  {2400, 0, 9, 0, 2, 12, 0x07},  {2400, 0, 8, 5, 2, 12, 0x07},
        {2400, 0, 8, -1, 2, 12, 0x07},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " baud, parity " << c.parity << ", " << c.word_length
                                        << " bits, index " << c.com_port_index);
        harness::Scenario s;
        s.remote = true;
        harness::Result r = s.run([&] {
            door_session.com_port_index = 0;
            serial_open(1200, 0, 0);
            serial_rig::program(12, 0x07);
            door_session.com_port_index = c.com_port_index;
            door_session.port_baud = c.baud;
            harness::report("result", serial_set_line(c.parity, c.word_length));
            harness::report("divisor", serial_rig::divisor());
            harness::report("lcr", serial_rig::uart().read(uart::LCR));
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["result"], std::to_string(c.result));
        EXPECT_EQ(r.values["divisor"], std::to_string(c.divisor));
        EXPECT_EQ(r.values["lcr"], std::to_string(c.lcr));
    }
}

TEST(SerialSetLine, Rate300LoadsLatchBytes80hAnd01h) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        door_session.com_port_index = 0;
        door_session.port_baud = 300;
        serial_open(1200, 0, 0);
        serial_set_line(0, 8);
        machine::Uart& u = serial_rig::uart();
        u.write(uart::LCR, uart::LCR_DLAB);
        harness::report("dll", u.read(uart::DLL));
        harness::report("dlm", u.read(uart::DLM));
        harness::report("line_baud", serial_rig::caller_line()->baud);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["dll"], "128");
    EXPECT_EQ(r.values["dlm"], "1");
    EXPECT_EQ(r.values["line_baud"], "300");
}

TEST(SerialSetLine, NoUartGivesOne) {
    harness::Scenario s;
    harness::Result r = s.run([&] {
        door_session.com_port_index = 0;
        door_session.port_baud = 2400;
        harness::report("result", serial_set_line(0, 8));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["result"], "1");
}

TEST(SerialClose, LeavesModemLinesOnAndPutsEverythingElseBack) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        outportb(pic::PIC1_MASK, 0x00);
        InterruptHandler before = getvect(0x0C);
        serial_rig::open_com1();
        harness::report("mask_open", inportb(pic::PIC1_MASK));
        serial_close();
        machine::Uart& u = serial_rig::uart();
        harness::report("mcr", u.read(uart::MCR));
        harness::report("ier", u.read(uart::IER));
        harness::report("fifo", u.read(uart::IIR) & uart::IIR_FIFO_ON);
        harness::report("mask", inportb(pic::PIC1_MASK));
        harness::report("vector_back", getvect(0x0C) == before);
        harness::report("empty", serial_rx_empty());
        // Sends after closing do nothing.
        serial_send_string("late");
        harness::report("sent", static_cast<long>(serial_rig::caller_line()->from_door.size()));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["mask_open"], "0");
    EXPECT_EQ(r.values["mcr"], std::to_string(MCR_OPEN));
    EXPECT_EQ(r.values["ier"], "0");
    EXPECT_EQ(r.values["fifo"], "0");
    EXPECT_EQ(r.values["mask"], std::to_string(0x10));
    EXPECT_EQ(r.values["vector_back"], "1");
    EXPECT_EQ(r.values["empty"], "1");
    EXPECT_EQ(r.values["sent"], "0");
}

TEST(SerialClose, ModemLinesRaisedAtOpenStayUpWhenTheDoorHandsBack) {
    // A modem hangs up when DTR drops: the caller must still be on the line
    // for the door batch file, or back at the BBS. The line is told DTR and
    // RTS once, when the port opens, and never told otherwise.
    const struct {
        const char* name;
        const char* answer;
        int exit_code;
    } cases[] = {
        {"a door chosen", "2\r", EXIT_DOOR_CHOSEN},
        {"back to the BBS", "X\r", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s;
        harness::standard_door(s, true);
        s.expect("Which Door")
            .call([] { harness::report("at prompt", harness::line_control()); })
            .send(c.answer);
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.values["at prompt"], "DTR+RTS+");
        EXPECT_EQ(r.line_control, "DTR+RTS+");
    }
}

TEST(SerialClose, DoesNothingWhenNotOpen) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        outportb(pic::PIC1_MASK, 0x00);
        serial_rig::uart().write(uart::IER, uart::IER_RDI);
        serial_close();
        harness::report("mask", inportb(pic::PIC1_MASK));
        harness::report("ier", serial_rig::uart().read(uart::IER));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["mask"], "0");
    EXPECT_EQ(r.values["ier"], std::to_string(uart::IER_RDI));
}

}  // namespace
