// The scenario harness itself: script gating, line events, the ways a run
// ends, and the standard door.
#include <gtest/gtest-spi.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/dos.h"
#include "platform/machine/uart.h"
#include "session/startup.h"
#include "tests/harness/harness.h"
#include "tests/support/machine_fixture.h"

namespace {

// Waits (idle) for a local key and returns it.
int read_key() { return keyboard_read_key(); }

// The script's keys are held back until "ready?" is on the screen, so the key count taken after
// "not yet" is still 0. The body's first read_key then waits idle, which lets the virtual clock
// run and the script deliver "ok".
TEST(Harness, KeysWaitForTheExpectedTextAndTimeMoves) {
    harness::Scenario s;
    s.wait(5).expect("ready?").type("ok");
    auto r = s.run([] {
        console_printf("not yet\n");
        const int early = machine::current().keys().count();
        harness::report("early", early);
        const int32_t t0 = rt_time();
        console_printf("ready?\n");
        harness::report("k1", read_key());
        harness::report("k2", read_key());
        harness::report("elapsed", rt_time() - t0);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["early"], "0");
    EXPECT_EQ(r.values["k1"], std::to_string(0x186F));  // 'o' with its scan code
    // The BIOS key word holds the scan code in the high byte and the character in the low one:
    // 0x25 and 0x6B for 'k'.
    EXPECT_EQ(r.values["k2"], std::to_string(0x256B));
    EXPECT_EQ(r.row(0), "not yet");
    EXPECT_EQ(r.row(1), "ready?");
    // 15 characters cover both lines with their newlines: 8 for "not yet\n" and 7 for "ready?\n".
    EXPECT_EQ(r.screen_text.substr(0, 15), "not yet\nready?\n");
    EXPECT_GE(r.virtual_seconds, 5.0);
}

TEST(Harness, RemoteLineCarriesBothWaysAndHangsUp) {
    harness::Scenario s;
    s.remote = true;
    s.expect("hello").send("AB").hangup();
    auto r = s.run([] {
        const uint16_t base = COM1_BASE;
        outportb(base + uart::MCR, uart::MCR_DTR | uart::MCR_RTS);
        for (char c : std::string("hello")) outportb(base + uart::THR, static_cast<uint8_t>(c));
        std::string got;
        // This loop makes no idle call: the port reads alone have to bring the sent bytes in. LSR
        // is checked first so that RBR is read only when it holds a byte.
        while (got.size() < 2) {
            if (inportb(base + uart::LSR) & uart::LSR_DR)
                got.push_back(static_cast<char>(inportb(base + uart::RBR)));
        }
        harness::report("got", got);
        while (inportb(base + uart::MSR) & uart::MSR_DCD) keyboard_key_waiting();
        // Reached only after the carrier bit in MSR has cleared, so the script's hangup must have
        // come through to the UART.
        dos_exit(-99);
    });
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_EQ(r.line_output, "hello");
    EXPECT_EQ(r.values["got"], "AB");
}

TEST(Harness, RunsThatNeverEndAreHungOrCrashed) {
    {
        harness::Scenario s;
        // Each read_key waits idle for a key the script never types, so virtual time runs up to
        // this limit and the run counts as HUNG.
        s.max_virtual_seconds = 60;
        auto r = s.run([] {
            for (;;) read_key();
        });
        EXPECT_EQ(r.exit_code, harness::HUNG);
        EXPECT_GE(r.virtual_seconds, 60.0);
    }
    {
        harness::Scenario s;
        // The empty loop makes no call that could move the virtual clock, so a limit in real time
        // has to end it, and the result is CRASHED rather than HUNG.
        s.max_real_seconds = 0.5;
        auto r = s.run([] {
            for (;;) {}
        });
        EXPECT_EQ(r.exit_code, harness::CRASHED);
    }
    {
        harness::Scenario s;
        auto r = s.run([] { throw 42; });
        EXPECT_EQ(r.exit_code, harness::CRASHED);
    }
}

TEST(Harness, CallsRunInTheChildAndStandardOutputIsCaptured) {
    harness::Scenario s;
    s.call([] { harness::report("called", "yes"); });
    auto r = s.run([] {
        printf("to the host\n");
        read_key();
    });
    // No key is ever typed, so the run ends as HUNG; the reported value and the captured output
    // must survive that ending too.
    EXPECT_EQ(r.exit_code, harness::HUNG);
    EXPECT_EQ(r.values["called"], "yes");
    EXPECT_EQ(r.stdout_text, "to the host\n");
}

// Sends text on COM1, as a door does.
void line_print(const std::string& text) {
    // Both modem lines are raised again on each call, so callers need no set-up of their own. The
    // bytes are written back to back with no look at LSR.
    outportb(COM1_BASE + uart::MCR, uart::MCR_DTR | uart::MCR_RTS);
    for (char c : text) outportb(COM1_BASE + uart::THR, static_cast<uint8_t>(c));
}

// A door that shows a prompt on the screen and the line, waits a minute of
// idle time and exits.
void prompt_then_give_up() {
    console_printf("On the screen\n");
    line_print("Your choice?\r\n");
    const int32_t t0 = rt_time();
    while (rt_time() - t0 < 60) keyboard_key_waiting();
    dos_exit(3);
}

// Runs a scenario with the test's failures caught; returns the result and
// the messages of the failures it reported.
harness::Result run_catching(harness::Scenario& s, std::function<void()> body,
                             std::vector<std::string>* failures) {
    testing::TestPartResultArray caught;
    harness::Result r;
    {
        // The reporter intercepts only while it is in scope and only failures raised on this
        // thread, so the run must happen inside this block. Outside it, an expected failure would
        // count against the real test.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &caught);
        r = s.run(std::move(body));
    }
    for (int i = 0; i < caught.size(); ++i) failures->push_back(caught.GetTestPartResult(i).message());
    return r;
}

TEST(Harness, AnUnmetExpectFailsTheTestShowingScreenAndLine) {
    harness::Scenario s;
    s.remote = true;
    s.expect("Your").wait(2).expect("Goodbye").send("x");
    std::vector<std::string> failures;
    auto r = run_catching(s, prompt_then_give_up, &failures);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.unmet_expect, "Goodbye");
    // "Your" is met at about second 0 and the wait adds 2, so "Goodbye" is waited for from just
    // past second 2 until the door gives up a minute after it started.
    EXPECT_GE(r.unmet_waiting_since, 2.0);
    EXPECT_LT(r.unmet_waiting_since, 3.0);
    ASSERT_EQ(failures.size(), 1u);
    const std::string& m = failures[0];
    EXPECT_NE(m.find("expect(\"Goodbye\") was never met: the script waited for it from 2"), std::string::npos)
        << m;
    EXPECT_NE(m.find("the door exited with code 3"), std::string::npos) << m;
    EXPECT_NE(m.find("Screen at the end:\nOn the screen\n"), std::string::npos) << m;
    // The line output from where the last met expect ended.
    EXPECT_NE(m.find("Line output after the last met expect:\n choice?\\r\\n"), std::string::npos) << m;
}

TEST(Harness, AnExpectBehindUnplayedEventsIsUnmetToo) {
    harness::Scenario s;
    s.remote = true;
    s.expect("Your choice?").type("1").expect("Your choice?");
    std::vector<std::string> failures;
    auto r = run_catching(
        s,
        [] {
            line_print("Your choice?");
            dos_exit(0);  // before any idle wait: the key is never typed
        },
        &failures);
    EXPECT_EQ(r.unmet_expect, "Your choice?");
    // The first expect is met but the key after it never plays, so the script never stands at the
    // second one; -1 marks that there is no starting time.
    EXPECT_EQ(r.unmet_waiting_since, -1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("the script never reached it"), std::string::npos) << failures[0];
}

// The body never waits idle, so both expects must be met from the output alone, the second in the
// text that follows the first one's match.
TEST(Harness, AnExpectMetByTheLastOutputBeforeTheEndPasses) {
    harness::Scenario s;
    s.remote = true;
    s.expect("Bye").expect("now");
    auto r = s.run([] {
        line_print("Bye now");
        dos_exit(0);
    });
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_EQ(r.unmet_expect, "");
}

// Reads a whole file.
std::string slurp(const std::string& path) {
    // Binary mode keeps CR LF as stored. A file that cannot be opened gives an empty string, the
    // same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Harness, StandardDoorHandsOffTheChosenDoor) {
    for (bool remote : {false, true}) {
        SCOPED_TRACE(remote);
        harness::Scenario s;
        harness::standard_door(s, remote);
        s.expect("Which Door");
        if (remote) s.send("2\r");
        else s.type("2\r");
        auto r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
        EXPECT_EQ(slurp(s.dir + "/DOOR.BAT"), slurp(s.dir + "/DOOR2.BAT"));
        EXPECT_NE(r.screen_text.find("Compile Date"), std::string::npos);  // the exit banner
        // Comparing with remote checks both ways: the menu must reach the line in a remote session
        // and must not in a local one.
        EXPECT_EQ(r.line_output.find("Pendrel Test Menu") != std::string::npos, remote);
    }
}

}  // namespace
