// The speaker tone: it programs timer channel 2 and switches the speaker
// through port 61h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "sysop/tone.h"
#include "tests/harness/harness.h"

namespace {

// Each frequency runs in a scenario of its own, so the divisor read back was programmed by that
// one call.
TEST(Speaker, DivisorIsTheTimerClockOverTheFrequency) {
    const struct {
        uint16_t hz;
        // The quotient of the timer's roughly 1,193,180 Hz clock is cut, not rounded: 440 Hz gives
        // 2711.8 and expects 2711. The channel's divisor has 16 bits, so 19 Hz is the lowest whole
        // frequency that fits; 18 Hz gives 66287, which wraps to 751.
        int divisor;
    } cases[] = {{1000, 1193}, {440, 2711}, {19, 62798}, {18, 66287 & 0xFFFF}, {20000, 59}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        harness::Scenario s;
        harness::Result r = s.run([&] {
            speaker_frequency(c.hz);
            harness::report("divisor", machine::current().pit().divisor());
            harness::report("speaker", machine::current().pit().speaker_on());
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values["divisor"], std::to_string(c.divisor));
        // Setting the frequency alone must leave the speaker off.
        EXPECT_EQ(r.values["speaker"], "0");
    }
}

TEST(Speaker, ToneSoundsForItsTicksAndKeepsTheOtherBitsOfPortB) {
    harness::Scenario s;
    harness::Result r = s.run([&] {
        // Bits 4 and 5 lie outside bits 0 and 1, the timer gate and speaker data bits that sound
        // the tone.
        constexpr uint8_t other_bits = 0x30;
        outportb(pit::PORT_B, other_bits);
        bool on_while_waiting = false;
        // The speaker is off again once the call returns, so it is sampled during the wait; the OR
        // keeps a single sighting.
        machine::current().set_idle_hook([&] { on_while_waiting |= machine::current().pit().speaker_on(); });
        long before = static_cast<long>(timer_read_ticks());
        speaker_tone(1000, 18);
        long after = static_cast<long>(timer_read_ticks());
        harness::report("on_while_waiting", on_while_waiting);
        harness::report("port_b", machine::current().pit().port_b());
        harness::report("speaker_after", machine::current().pit().speaker_on());
        harness::report("divisor", machine::current().pit().divisor());
        harness::report("ticks", after - before);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["on_while_waiting"], "1");
    // 48 is 0x30, the value written before the tone.
    EXPECT_EQ(r.values["port_b"], "48");
    EXPECT_EQ(r.values["speaker_after"], "0");
    EXPECT_EQ(r.values["divisor"], "1193");
    EXPECT_EQ(r.values["ticks"], "18");
}

}  // namespace
