// The serial driver and the caller console without the layers above them:
// with the session's hooks empty, the key fetch, line input and the carrier
// check run on their own; filled in by start-up, the same calls reach the
// supervision, the status clock and the sysop's keys.
#include <gtest/gtest.h>

#include <string>

#include "caller/input.h"
#include "serial/serial_port.h"
#include "session/session_hooks.h"
#include "session/startup.h"
#include "session/utility.h"
#include "tests/harness/harness.h"
#include "tests/support/console_test_fixture.h"

namespace {

// Set in the child once the script has delivered the keys, and the hang-up.
bool g_keys_delivered = false;
bool g_hangup_delivered = false;

// The caller types "ab", the sysop presses End (the key help page) and
// Up, the carrier drops: what the key fetch and the serial driver do.
harness::Result run_with(bool hooks) {
    auto s = console_test::remote_scenario();
    s.send("ab").key(harness::KEY_WORD_END).key(harness::KEY_WORD_UP).call([] { g_keys_delivered = true; });
    s.wait(1).hangup().call([] { g_hangup_delivered = true; });
    return s.run([hooks] {
        if (!hooks) session_hooks = SessionHooks{};
        console_test::open_remote_line();  // with an hour to go
        while (!g_keys_delivered) tick_delay(1);
        std::string keys;
        for (int i = 0; i < 4; ++i) keys += std::to_string(key_fetch()) + " ";
        harness::report("keys", keys);
        harness::report("time_adjust", door_session.time_adjust);
        while (!g_hangup_delivered) tick_delay(1);
        harness::report("carrier", serial_carrier());
        serial_send_char('x');  // the carrier check
        harness::report("after_send", "the driver went on");
    });
}

}  // namespace

TEST(SessionHooks, TheConsoleAndTheSerialDriverRunWithoutTheLayersAbove) {
    harness::Result alone = run_with(false);
    ASSERT_EQ(alone.exit_code, harness::RETURNED) << alone.screen_text;
    // The caller's letters folded, End and Up no sysop keys (nothing), no
    // key help page drawn, no minutes given, and a lost carrier does not
    // end the door: nothing above the console is reached.
    EXPECT_EQ(alone.values["keys"], "65 66 0 0 ");
    EXPECT_EQ(alone.values["time_adjust"], "0");
    EXPECT_EQ(alone.row(23).find("[F5] = Dos Shell"), std::string::npos) << alone.row(23);
    EXPECT_EQ(alone.values["carrier"], "0");
    EXPECT_EQ(alone.values["after_send"], "the driver went on");

    harness::Result whole = run_with(true);
    // Start-up's hooks: End draws the key help page (-2), Up gives five
    // minutes, and the carrier check ends the door with its own code.
    EXPECT_EQ(whole.values["keys"], "65 66 -2 0 ");
    EXPECT_EQ(whole.values["time_adjust"], "5");
    EXPECT_NE(whole.row(23).find("[F5] = Dos Shell"), std::string::npos) << whole.row(23);
    EXPECT_EQ(whole.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_NE(whole.screen_text.find("Lost Carrier!"), std::string::npos) << whole.screen_text;
}
