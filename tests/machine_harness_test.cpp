// The scenario harness itself: script gating, line events, the ways a run
// ends, and the standard door.
#include <fstream>
#include <sstream>

#include "platform/dos.h"
#include "platform/machine/uart.h"
#include "tests/harness.h"
#include "tests/machine_fixture.h"

namespace {

// Waits (idle) for a local key and returns it.
int read_key() {
    // AH = KEYBOARD_READ blocks until a key is there; AX then has the scan code in its high byte
    // and the character in its low byte.
    Regs r{};
    r.ah = KEYBOARD_READ;
    int86(INT_KEYBOARD, r);
    return r.ax;
}

TEST(Harness, KeysWaitForTheExpectedTextAndTimeMoves) {
    harness::Scenario s;
    // The steps run in order, so the keys are held back until both the five virtual seconds and
    // the prompt have passed.
    s.wait(5).expect("ready?").type("ok");
    auto r = s.run([] {
        console_printf("not yet\n");
        // Taken before the prompt is printed, so a key already queued here would mean the script
        // ran ahead of its expect step.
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
    // Reported numbers come back as decimal text, so 186Fh is compared as "6255".
    EXPECT_EQ(r.values["k1"], std::to_string(0x186F));  // 'o' with its scan code
    EXPECT_EQ(r.values["k2"], std::to_string(0x256B));
    EXPECT_EQ(r.row(0), "not yet");
    EXPECT_EQ(r.row(1), "ready?");
    // The two lines with their line feeds are 8 + 7 = 15 characters; the rest of the screen is not
    // compared.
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
        // The script sends "AB" only once it has seen "hello". LSR_DR is tested before each read
        // so that RBR is read only when it holds a received byte.
        while (got.size() < 2) {
            if (inportb(base + uart::LSR) & uart::LSR_DR) got.push_back(static_cast<char>(inportb(base + uart::RBR)));
        }
        harness::report("got", got);
        // Carrier drops when the script hangs up. The loop polls keyboard status because a
        // blocking read would never return: this script types no key.
        while (inportb(base + uart::MSR) & uart::MSR_DCD) {
            Regs regs{};
            regs.ah = KEYBOARD_STATUS;
            int86(INT_KEYBOARD, regs);
        }
        dos_exit(-99);
    });
    EXPECT_EQ(r.exit_code, -99);
    EXPECT_EQ(r.line_output, "hello");
    EXPECT_EQ(r.values["got"], "AB");
}

// Three ways to end without returning: the virtual time limit gives HUNG, while the real time
// limit and an uncaught exception both give CRASHED.
TEST(Harness, RunsThatNeverEndAreHungOrCrashed) {
    {
        harness::Scenario s;
        s.max_virtual_seconds = 60;
        auto r = s.run([] {
            for (;;) read_key();
        });
        EXPECT_EQ(r.exit_code, harness::HUNG);
        EXPECT_GE(r.virtual_seconds, 60.0);
    }
    {
        harness::Scenario s;
        // The body below never calls into the machine, so it is the real time limit that has to
        // stop it.
        s.max_real_seconds = 0.5;
        auto r = s.run([] {
            for (;;) {
            }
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
        // No key is ever typed, so the run ends as HUNG; the reported value and the printed text
        // must still reach the result.
        read_key();
    });
    EXPECT_EQ(r.exit_code, harness::HUNG);
    EXPECT_EQ(r.values["called"], "yes");
    EXPECT_EQ(r.stdout_text, "to the host\n");
}

// Reads a whole file.
std::string slurp(const std::string& path) {
    // Binary mode keeps CR LF as it is. A file that cannot be opened reads as an empty string.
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
        // The same answer goes in over the serial line or at the local keyboard, matching the kind
        // of session set up above.
        if (remote) s.send("2\r");
        else s.type("2\r");
        auto r = s.run_door();
        EXPECT_EQ(r.exit_code, -99);
        // Choosing door 2 must leave DOOR.BAT with the same contents as DOOR2.BAT.
        EXPECT_EQ(slurp(s.dir + "/DOOR.BAT"), slurp(s.dir + "/DOOR2.BAT"));
        EXPECT_NE(r.screen_text.find("Compile Date"), std::string::npos);  // the exit banner
        // Compares two truth values: the menu title must be in the line output of a remote session
        // and absent from that of a local one.
        EXPECT_EQ(r.line_output.find("Pendrel Test Menu") != std::string::npos, remote);
    }
}

}  // namespace
