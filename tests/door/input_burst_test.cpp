// A burst of caller input (a paste) on the virtual clock: a reading door
// takes it as fast as it reads, whole and in order, in a chat and at the
// prompt; a door that is busy between bytes loses none of it; a door that
// does not read its UART at all still lets the machine sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/bios.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "serial/serial_port.h"
#include "session/startup.h"
#include "tests/harness/harness.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/serial_rig.h"

namespace {

constexpr size_t PASTE_BYTES = 4000;
constexpr size_t CHAT_WIDTH = 76;
constexpr long NS_PER_SECOND = 1000000000;

// n printable characters without a space, in a run that repeats every 94.
std::string paste(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('!' + i % ('~' - '!' + 1)));
    return text;
}

// text as a chat shows it: lines of CHAT_WIDTH with CR LF between.
std::string wrapped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i += CHAT_WIDTH) {
        if (i > 0) out += "\r\n";
        out += text.substr(i, CHAT_WIDTH);
    }
    return out;
}

// Where got first differs from want (npos when equal), for a short message.
size_t first_difference(const std::string& got, const std::string& want) {
    if (got == want) return std::string::npos;
    const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return static_cast<size_t>(at.first - got.begin());
}

// Reports the virtual clock's time under key (nanoseconds).
void mark(const char* key) {
    harness::report(key, static_cast<long>(machine::current().clock().monotonic_ns()));
}

// Virtual nanoseconds from mark from to mark to.
long between(harness::Result& r, const char* from, const char* to) {
    return std::stol(r.values[to]) - std::stol(r.values[from]);
}

// One poll of the local keyboard: a door waiting for something.
void poll_keyboard() { keyboard_key_waiting(); }

TEST(InputBurst, APasteIntoAChatComesBackWholeInOrderAndWrappedWithinASecond) {
    harness::Scenario s;
    harness::standard_door(s, true);
    s.max_virtual_seconds = 600;
    const std::string text = paste(PASTE_BYTES);
    s.expect("Which Door").key(harness::KEY_WORD_F10).expect("Hi, This Is ");
    s.call([] { mark("sent"); }).send(text);
    s.expect(wrapped(text)).call([] { mark("echoed"); });
    s.key(harness::KEY_WORD_ESC).send("X\r");
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL) << r.screen_text;
    ASSERT_TRUE(r.values.count("echoed")) << "the echo never came whole";
    EXPECT_LT(between(r, "sent", "echoed"), NS_PER_SECOND);
    // Nothing else came between the banner and the end of the paste.
    const size_t at = r.line_output.find("Hi, This Is ");
    ASSERT_NE(at, std::string::npos);
    const std::string chat = r.line_output.substr(at);
    const size_t paste_at = chat.find(text.substr(0, CHAT_WIDTH));
    ASSERT_NE(paste_at, std::string::npos);
    EXPECT_EQ(first_difference(chat.substr(paste_at, wrapped(text).size()), wrapped(text)),
              std::string::npos);
}

TEST(InputBurst, ManyIgnoredCharactersThenEnterAreAnsweredWithinASecond) {
    harness::Scenario s;
    harness::standard_door(s, true);
    s.max_virtual_seconds = 600;
    // "2", then far more than the two-character answer holds, then Enter.
    s.expect("Which Door").call([] { mark("sent"); }).send("2" + std::string(PASTE_BYTES, 'x') + "\r");
    s.expect("Compile Date").call([] { mark("answered"); });
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN) << r.screen_text;
    ASSERT_TRUE(r.values.count("answered")) << r.screen_text;
    EXPECT_LT(between(r, "sent", "answered"), NS_PER_SECOND);
    std::ifstream bat(s.dir + "/DOOR.BAT", std::ios::binary);
    std::stringstream got;
    got << bat.rdbuf();
    EXPECT_EQ(got.str(), "@ECHO OFF\r\nREM second door\r\nSECOND.EXE\r\n");
}

// A door that does some work for every byte it takes from its ring (more
// than a pump period of safe points), and waits when the ring is empty.
TEST(InputBurst, ADoorBusyBetweenBytesLosesNoneOfABurst) {
    harness::Scenario s;
    s.remote = true;
    harness::Result r = s.run([] {
        serial_rig::open_com1();
        machine::LoopbackLine* line = serial_rig::caller_line();
        const std::string text = paste(PASTE_BYTES);
        line->to_door.insert(line->to_door.end(), text.begin(), text.end());
        std::string got;
        for (int quiet = 0; got.size() < text.size() && quiet < 10000;) {
            const int16_t c = serial_get_char();
            if (c < 0) {
                poll_keyboard();
                ++quiet;
                continue;
            }
            quiet = 0;
            got.push_back(static_cast<char>(c));
            for (unsigned i = 0; i < 2 * machine::PUMP_INTERVAL; ++i) inportb(pic::PIC1_MASK);
        }
        harness::report("got", got);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(first_difference(r.values["got"], paste(PASTE_BYTES)), std::string::npos)
        << r.values["got"].size() << " bytes taken";
}

class IdleWithInput : public machine_test::MachineTest {
protected:
    void SetUp() override { boot(1797897600, true); }
    // Opens COM1 as a polling door does: FIFOs on, no interrupts.
    void open_port() { outportb(COM1_BASE + uart::FCR, uart::FCR_ENABLE_FIFO); }
};

TEST_F(IdleWithInput, AWaitDoesNotSleepWhileTheLineHoldsInputTheUartCanTake) {
    open_port();
    line->to_door.assign(40, 'k');
    const int64_t t0 = clock->monotonic_ns();
    m().idle_wait();
    EXPECT_EQ(clock->monotonic_ns(), t0) << "input waiting: no tick passes";
    EXPECT_EQ(line->to_door.size(), 24u) << "one FIFO load moved";
}

// The other side of it: a door that never drains its UART leaves the FIFO
// full, and waiting sleeps as before instead of spinning.
TEST_F(IdleWithInput, AFullFifoThatNobodyReadsLetsTheMachineSleep) {
    open_port();
    line->to_door.assign(40, 'k');
    const int64_t t0 = clock->monotonic_ns();
    for (int i = 0; i < 20 * machine::IDLE_POLL_LIMIT; ++i) poll_keyboard();
    EXPECT_GE(clock->monotonic_ns() - t0, 18 * machine::TICK_NS);
    EXPECT_EQ(line->to_door.size(), 24u) << "the rest stays in the line";
}

}  // namespace
