// The serial driver's data path: the receive ring filled by the interrupt,
// reads, sends with CTS flow control, the carrier watch, and the operations
// that nothing in the door calls.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "tests/harness/harness.h"
#include "tests/support/console_test_fixture.h"
#include "tests/support/serial_rig.h"

namespace {

// Opens COM1 on the harness's line, in a session with an hour to go (a
// held-up send checks the time); returns the line.
machine::LoopbackLine* open_com1() {
    console_test::open_remote_line();
    return serial_rig::caller_line();
}

// Waits for a local key without reading the ring (a door that has stopped
// reading) until the line has handed over every byte and the UART has been
// drained by the receive interrupt.
void let_bytes_arrive(machine::LoopbackLine* line) {
    for (int i = 0; i < 200000 && !line->to_door.empty(); ++i) keyboard_key_waiting();
    for (int i = 0; i < 5000; ++i) keyboard_key_waiting();
}

// Reads the ring dry; returns what it held.
std::string drain_ring() {
    std::string got;
    for (int c = serial_get_char(); c != -1; c = serial_get_char()) got.push_back(static_cast<char>(c));
    return got;
}

// count bytes, each different from its neighbours: byte k is k mod 251.
std::string pattern(int count) {
    std::string bytes;
    for (int k = 1; k <= count; ++k) bytes.push_back(static_cast<char>(k % 251));
    return bytes;
}

TEST(SerialRing, HoldsOneByteLessThanItsSizeAndDropsTheOldest) {
    for (int count : {1199, 1200, 1500}) {
        SCOPED_TRACE(count);
        harness::Scenario s;
        s.remote = true;
        harness::Result r = s.run([&] {
            machine::LoopbackLine* line = open_com1();
            std::string bytes = pattern(count);
            line->to_door.insert(line->to_door.end(), bytes.begin(), bytes.end());
            let_bytes_arrive(line);
            harness::report("ring", drain_ring());
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        // The newest 1199 bytes survive, in order.
        std::string all = pattern(count);
        EXPECT_EQ(r.values["ring"], all.substr(all.size() - 1199));
    }
}

TEST(SerialRing, ReadsByteFFAs255AndEmptyAsMinusOne) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        harness::report("closed", serial_get_char());
        harness::report("closed_empty", serial_rx_empty());
        machine::LoopbackLine* line = open_com1();
        harness::report("empty_before", serial_get_char());
        line->to_door.push_back(0xFF);
        line->to_door.push_back(0x00);
        let_bytes_arrive(line);
        harness::report("not_empty", serial_rx_empty());
        harness::report("first", serial_get_char());
        harness::report("second", serial_get_char());
        harness::report("then", serial_get_char());
        harness::report("empty_after", serial_rx_empty());
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["closed"], "-1");
    EXPECT_EQ(r.values["closed_empty"], "1");
    EXPECT_EQ(r.values["empty_before"], "-1");
    EXPECT_EQ(r.values["not_empty"], "0");
    EXPECT_EQ(r.values["first"], "255");
    EXPECT_EQ(r.values["second"], "0");
    EXPECT_EQ(r.values["then"], "-1");
    EXPECT_EQ(r.values["empty_after"], "1");
}

TEST(SerialSend, SendsStringsCharsAndBlocksAsGiven) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        machine::LoopbackLine* line = open_com1();
        serial_send_string("Hello\r\n");
        serial_send_string("");
        serial_send_char(0xFF);
        const uint8_t block[] = {'a', 0, 'b'};
        serial_send_block(block, 3);
        serial_send_cancel();
        harness::report("line", line->from_door);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["line"], std::string("Hello\r\n\xFF"
                                            "a\0b",
                                            11) +
                                    "\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08");
}

TEST(SerialSend, NotOpenSendsNothingAndNeverChecksTheCarrier) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        machine::LoopbackLine* line = serial_rig::caller_line();
        line->dcd = false;  // a carrier check would end the door
        serial_send_char('a');
        serial_send_string("bc");
        const uint8_t block[] = {'d'};
        serial_send_block(block, 1);
        harness::report("sent", static_cast<long>(line->from_door.size()));
        // A carrier check now would have ended the door.
        machine::current().pump();
        harness::report("carrier", (serial_rig::uart().read(uart::MSR) & uart::MSR_DCD) != 0);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["sent"], "0");
    EXPECT_EQ(r.values["carrier"], "0");
}

TEST(SerialCarrier, LossEndsTheDoorWithMinus99FromEverySendAndGet) {
    // An empty ring has the carrier checked too, so that key polls notice it.
    const char* operations[] = {"send_char", "send_string", "get_char", "send_block", "empty_ring"};
    for (std::string op : operations) {
        SCOPED_TRACE(op);
        harness::Scenario s;
        s.remote = true;
        harness::Result r = s.run([&] {
            machine::LoopbackLine* line = open_com1();
            line->to_door.push_back('k');
            let_bytes_arrive(line);
            if (op == "empty_ring") serial_get_char();
            line->dcd = false;
            // Waiting bytes answer serial_rx_empty from the ring alone.
            if (op != "empty_ring") harness::report("empty", serial_rx_empty());
            const uint8_t block[] = {'z'};
            if (op == "send_char") serial_send_char('z');
            if (op == "send_string") serial_send_string("z");
            if (op == "get_char") harness::report("got", serial_get_char());
            if (op == "send_block") serial_send_block(block, 1);
            if (op == "empty_ring") serial_rx_empty();
            harness::report("returned", 1L);
        });
        EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
        if (op != "empty_ring") {
            EXPECT_EQ(r.values["empty"], "0");
        }
        EXPECT_EQ(r.values.count("got"), 0u);
        EXPECT_EQ(r.values.count("returned"), 0u);
        EXPECT_NE(r.screen_text.find("Lost Carrier!"), std::string::npos);
    }
}

TEST(SerialSend, CtsLowHoldsTheByteUntilItRises) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        machine::LoopbackLine* line = open_com1();
        line->cts = false;
        int waits = 0;
        // While the driver waits, the line must stay silent; then the caller reads again.
        machine::current().set_idle_hook([&] {
            if (++waits == 10) {
                harness::report("sent_while_low", static_cast<long>(line->from_door.size()));
                line->cts = true;
            }
        });
        serial_send_char('Q');
        harness::report("waits", waits);
        harness::report("line", line->from_door);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["sent_while_low"], "0");
    EXPECT_EQ(r.values["line"], "Q");
    EXPECT_GE(std::stol(r.values["waits"]), 10);
}

TEST(SerialCarrier, AHangUpWhileASendIsHeldUpEndsTheDoorThere) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        machine::LoopbackLine* line = open_com1();
        line->cts = false;
        // The caller hangs up while the driver waits to send the first
        // byte: the wait sees it and ends the door, rather than going on
        // to the end of the string.
        machine::current().set_idle_hook([&] { line->dcd = false; });
        serial_send_string("abc");
        harness::report("returned", 1L);
    });
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_EQ(r.values.count("returned"), 0u);
    EXPECT_EQ(r.line_output, "");
}

// The BIOS tick count (timer service 00h).
long bios_ticks() { return static_cast<long>(timer_read_ticks()); }

TEST(SerialGetCharTimed, GivesUpAfter18TriesOneTickApart) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        open_com1();
        long before = bios_ticks();
        harness::report("result", serial_get_char_timed(1));
        harness::report("ticks", bios_ticks() - before);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["result"], "-1");
    EXPECT_EQ(r.values["ticks"], "18");
}

TEST(SerialGetCharTimed, ReturnsAByteThatArrivesWhileWaiting) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        machine::LoopbackLine* line = open_com1();
        int waits = 0;
        machine::current().set_idle_hook([&] {
            if (++waits == 3) line->to_door.push_back('y');
        });
        harness::report("result", serial_get_char_timed(2));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["result"], std::to_string('y'));
}

TEST(SerialModemLines, CarrierRingDtrRtsAndFlush) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([&] {
        machine::LoopbackLine* line = open_com1();
        harness::report("carrier", serial_carrier());
        harness::report("ring_off", serial_ring_indicator());
        line->ri = true;
        inportb(pic::PIC1_MASK);  // a safe point brings the modem lines in
        machine::current().pump();
        harness::report("ring_on", serial_ring_indicator());
        serial_set_rts(0);
        harness::report("rts_dropped", serial_rig::uart().read(uart::MCR));
        long before = bios_ticks();
        serial_set_dtr(0);
        harness::report("dtr_ticks", bios_ticks() - before);
        harness::report("dtr_dropped", serial_rig::uart().read(uart::MCR));
        serial_set_dtr(1);
        serial_set_rts(1);
        harness::report("raised", serial_rig::uart().read(uart::MCR));
        line->to_door.push_back('f');
        let_bytes_arrive(line);
        serial_flush();
        harness::report("flushed", serial_rx_empty());
        line->dcd = false;
        machine::current().pump();
        harness::report("carrier_gone", serial_carrier());
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["carrier"], "1");
    EXPECT_EQ(r.values["ring_off"], "0");
    EXPECT_EQ(r.values["ring_on"], "1");
    EXPECT_EQ(r.values["rts_dropped"], std::to_string(uart::MCR_DTR | uart::MCR_OUT2));
    EXPECT_EQ(r.values["dtr_dropped"], std::to_string(uart::MCR_OUT2));
    EXPECT_EQ(r.values["raised"], std::to_string(uart::MCR_DTR | uart::MCR_RTS | uart::MCR_OUT2));
    EXPECT_EQ(r.values["dtr_ticks"], "9");
    EXPECT_EQ(r.values["flushed"], "1");
    EXPECT_EQ(r.values["carrier_gone"], "0");
}

}  // namespace

namespace {

TEST(SerialCarrier, HangUpAtAPromptEndsTheDoorWithinASecond) {
    harness::Scenario s;
    harness::standard_door(s, true);
    s.expect("Which Door").call([] { harness::report("hung_up_at", static_cast<long>(rt_time())); }).hangup();
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_NE(r.screen_text.find("Lost Carrier!"), std::string::npos) << r.screen_text;
    EXPECT_EQ(r.line_output.find("Lost Carrier!"), std::string::npos);
    ASSERT_FALSE(r.values["hung_up_at"].empty());
    double hung_up_at = std::stod(r.values["hung_up_at"]) - s.start_wall_seconds;
    EXPECT_LT(r.virtual_seconds - hung_up_at, 2.0);
}

}  // namespace
