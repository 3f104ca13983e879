// Session supervision: the 240-second no-response limit, the time budget
// and its one-time warning, the chat credit, and carrier loss. All on the
// virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "caller/input.h"
#include "caller/output.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "sysop/chat.h"
#include "sysop/supervision.h"
#include "sysop/sysop_keys.h"
#include "tests/harness/harness.h"

namespace {

using harness::has;

// Moves the virtual clock on.
void advance(int seconds) { machine::current().clock().advance_ns(int64_t(seconds) * 1000000000); }

// A session without start-up: local or not, with minutes left from now.
void session(bool local, int minutes) {
    // The warning state and last_activity_time are left as they are, so a test of the no-response
    // limit must set the latter itself.
    local_mode = local ? 1 : 0;
    strcpy(door_session.bbs_name, "Test BBS");
    // Time used is counted from session_start_time, so taking it now gives the test its full
    // minutes. The cast below holds up to 32767 minutes; the tests here pass 60 at most.
    door_session.session_start_time = rt_time();
    door_session.minutes_remaining = static_cast<int16_t>(minutes);
    door_session.time_adjust = 0;
}

// A started remote session from a drop file with minutes left.
harness::Scenario remote_door(int minutes) {
    harness::Scenario s;
    // The remote flag and the remote drop file go together: without the flag there is no UART on
    // the bus, and start-up would end with EXIT_CANNOT_OPEN.
    s.remote = true;
    s.file("DOOR.SYS", harness::drop_file(true, minutes));
    return s;
}

// Starts the session of the scenario's drop file.
void start_up() {
    // Both fields must be filled before door_startup: it looks for DOOR.SYS in drop_dir, and the
    // farewell prints bbs_name, even when start-up itself fails.
    strcpy(door_session.drop_dir, ".");
    strcpy(door_session.bbs_name, "Test BBS");
    door_startup();
}

// Counts the occurrences of text in haystack.
int count(const std::string& haystack, const std::string& text) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too.
    for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++n;
    return n;
}

// The limit is strict: 240 seconds without a response pass, and the next second ends the door. A
// check that ends the door does not return, so the missing "passed 241" proves where the body
// stopped, and EXIT_NORMAL instead of RETURNED proves how.
TEST(Supervision, WaitOf240SecondsGoesOnAnd241Ends) {
    harness::Scenario s;
    harness::Result r = s.run([] {
        session(true, 60);
        supervision.last_activity_time = rt_time();
        advance(240);
        inactivity_check();
        harness::report("passed 240", 1);
        advance(1);
        inactivity_check();
        harness::report("passed 241", 1);
    });
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_EQ(r.values.count("passed 240"), 1u);
    EXPECT_EQ(r.values.count("passed 241"), 0u);
    EXPECT_TRUE(has(r.screen_text, "No Response In 4 Minutes!\n")) << r.screen_text;
    EXPECT_TRUE(has(r.screen_text, "Returning to Test BBS.")) << r.screen_text;
}

TEST(Supervision, NoResponseReachesTheCallerInRedWithItsBell) {
    harness::Scenario s = remote_door(60);
    harness::Result r = s.run([] {
        start_up();
        supervision.last_activity_time = rt_time();
        advance(241);
        inactivity_check();
    });
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    // The notice sets bright red, rings the bell after its own line end and puts bright yellow
    // back. The farewell then sets yellow once more for itself, which is why the sequence stands
    // twice in a row.
    EXPECT_TRUE(has(r.line_output,
                    "\x1b[0;1;31m\r\n\r\nNo Response In 4 Minutes!\r\n\a\x1b[0;1;33m"
                    "\x1b[0;1;33m\r\n\r\nReturning to Test BBS.\r\n"))
        << r.line_output;
}

TEST(Supervision, ClockSetBackNeverEndsTheWait) {
    harness::Scenario s;
    harness::Result r = s.run([] {
        session(true, 60);
        // The last activity lies 100000 seconds ahead, so the time waited comes out negative and
        // must compare as less than 240. Arithmetic without a sign would turn it into a huge wait
        // and end the door.
        supervision.last_activity_time = rt_time() + 100000;
        inactivity_check();
        harness::report("passed", 1);
    });
    EXPECT_EQ(r.exit_code, harness::RETURNED);
}

TEST(Supervision, KeysTypedIntoOneAnswerDoNotRestartTheLimit) {
    // The limit runs from the question: keys typed 100 and 200 seconds in
    // leave it firing 241 seconds after the question, not after the last key.
    harness::Scenario s;
    harness::door(s);
    s.expect("Which Door").call([] { harness::report("asked", rt_time()); });
    // Neither key finishes the answer, since no Enter is sent. Had the backspace at 200 seconds
    // restarted the limit, the message would come about 441 seconds after the question.
    s.wait(100).type("1").wait(100).type("\b");
    s.expect("No Response In 4 Minutes!").call([] { harness::report("fired", rt_time()); });
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    ASSERT_EQ(r.values.count("fired"), 1u) << r.screen_text;
    // Both times are whole seconds from rt_time, read when the script sees the text on the screen,
    // hence the one second of slack above 241.
    const long waited = std::stol(r.values["fired"]) - std::stol(r.values["asked"]);
    EXPECT_GE(waited, 241);
    EXPECT_LE(waited, 242);
}

TEST(Supervision, NoMinutesLeftEndsAtTheFirstKeyPoll) {
    harness::Scenario s;
    harness::door(s, true);
    s.file("DOOR.SYS", harness::drop_file(true, 0));
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_TRUE(has(r.line_output, "\x1b[0;1;31m\r\n\r\nYour Time Has Expired!\r\n\x1b[0;1;33m"))
        << r.line_output;
    EXPECT_TRUE(has(r.line_output, "Returning to Test BBS.")) << r.line_output;
    // The bound leaves room for the farewell's pause of about two seconds but not for a wait at
    // the prompt.
    EXPECT_LT(r.virtual_seconds, 10.0);
}

// The caller answers the menu (C, colour, brings it again) every 200
// seconds until one second before the given second; the clock then runs on
// by itself.
void keep_answering_until(harness::Scenario& s, double seconds) {
    // Answers come 200 seconds apart to stay below the 240-second no-response limit, which would
    // otherwise end the call before the budget does. For 360 seconds the script waits 200,
    // answers, then waits 159 and stops at 359. For 180 the loop does not run and the wait is 179.
    double now = 0;
    for (; seconds - now > 200; now += 200) s.wait(200).type("C\r");
    s.wait(seconds - now - 1);
}

TEST(Supervision, DropFileCreditAndTheTimeKeysMoveTheEndOfTheSession) {
    // Minutes left (line 19), the time credit (line 42) and the sysop's Up
    // and Down keys at the first prompt make the budget; the caller keeps
    // answering, so only the budget ends the call, and a local one ends as
    // soon as it is used up.
    struct Case {
        const char* name;
        int minutes, credit;
        std::vector<uint16_t> keys;
        double lasts;
    };
    const uint16_t UP = harness::KEY_WORD_UP, DOWN = harness::KEY_WORD_DOWN;
    // The expected length is (minutes + credit + 5 per Up - 5 per Down) * 60. The last case gives
    // 1 + 2 + 15 - 5 = 13 minutes, or 780 seconds.
    const Case cases[] = {
        {"one minute", 1, 0, {}, 60},
        {"two minutes of credit", 1, 2, {}, 180},
        {"Up gives five minutes", 1, 0, {UP}, 360},
        {"Down takes five", 11, 0, {DOWN}, 360},
        {"three Up and a Down, with credit", 1, 2, {UP, UP, UP, DOWN}, 780},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s;
        harness::door(s);
        s.file("DOOR.SYS", harness::drop_file(false, c.minutes, "2400", c.credit));
        // The sysop's keys wait for the first prompt, where the door is polling for keys.
        s.expect("Which Door");
        for (uint16_t word : c.keys) s.key(word);
        keep_answering_until(s, c.lasts);
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_NORMAL);
        EXPECT_TRUE(has(r.screen_text, "Your Time Has Expired!")) << r.screen_text;
        EXPECT_GE(r.virtual_seconds, c.lasts);
        EXPECT_LT(r.virtual_seconds, c.lasts + 2);
    }
}

// Seconds short of a minute are not charged: at 59 seconds no minute is used and 1 is left, at 60
// one is used and 0 are left. The second time_check then ends the door, so "after 60" is not
// reported.
TEST(Supervision, BudgetCountsWholeMinutes) {
    harness::Scenario s;
    harness::Result r = s.run([] {
        session(true, 1);
        advance(59);
        time_check();
        harness::report("after 59", supervision.minutes_left);
        advance(1);
        time_check();
        harness::report("after 60", supervision.minutes_left);
    });
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_EQ(r.values.at("after 59"), "1");
    EXPECT_EQ(r.values.count("after 60"), 0u);
    EXPECT_TRUE(has(r.screen_text, "Your Time Has Expired!")) << r.screen_text;
}

// The standard drop file with line n (1-based) replaced.
std::string drop_with_line(const std::string& drop, int n, const std::string& text) {
    // Each line of drop, the last one included, must end in "\r\n", because the next search starts
    // two characters past the line end found. A number past the last line returns the text
    // unchanged.
    std::string out;
    size_t at = 0;
    for (int line = 1; at < drop.size(); ++line) {
        size_t end = drop.find("\r\n", at);
        out += (line == n ? text : drop.substr(at, end - at)) + "\r\n";
        at = end + 2;
    }
    return out;
}

TEST(Supervision, TimeNearThe16BitEndIsNeverTakenForNoTime) {
    struct BoundCase {
        const char* label;
        int minutes;
        const char* credit;  // DOOR.SYS line 42
        int up_presses;      // the sysop's Up key at the prompt
    };
    // Each case would go wrong if the value wrapped at 16 bits. 40000 would become -25536, 32765 +
    // 5 would become -32766 and 32767 + 10 would become -32759, all expired at once; 65541 would
    // become 5 and bring the warning. The door is remote because a local session gets no warning.
    const BoundCase cases[] = {
        {"40000 minutes left", 40000, "0", 0},
        {"65541 minutes left", 65541, "0", 0},
        {"32765 and Up", 32765, "0", 1},
        {"32767 and a credit", 32767, "10", 0},
    };
    for (const BoundCase& c : cases) {
        harness::Scenario s;
        harness::door(s, true);
        s.file("DOOR.SYS", drop_with_line(harness::drop_file(true, c.minutes), 42, c.credit));
        s.expect("(1 - 3) ");
        for (int i = 0; i < c.up_presses; ++i) s.key(harness::KEY_WORD_UP);
        // The wait passes a whole minute, so the budget is worked out again with time used before
        // the caller chooses.
        s.wait(61).send("1\r");
        harness::Result r = s.run_door();
        EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN) << c.label;
        EXPECT_FALSE(has(r.line_output, "Your Time Has Expired!")) << c.label;
        EXPECT_FALSE(has(r.line_output, "Less Than 5 Minutes")) << c.label;
        EXPECT_EQ(harness::read_file(s, "DOOR.BAT"), "one\r\n") << c.label;
    }
}

// Sums past either end stop there instead of wrapping: 32765 + 5 gives 32767, -32766 - 5 gives
// -32768, and 32760 plus ten minutes of chat gives 32767. The minutes left are held too, since 60
// + 32767 - 10 is 32817.
TEST(Supervision, UpDownAndTheChatCreditStopAtThe16BitEnds) {
    harness::Scenario s;
    harness::Result r = s.run([] {
        session(true, 60);
        door_session.time_adjust = 32765;
        sysop_key_action(KEY_UP);
        harness::report("up", door_session.time_adjust);
        door_session.time_adjust = -32766;
        sysop_key_action(KEY_DOWN);
        harness::report("down", door_session.time_adjust);
        door_session.time_adjust = 32760;
        chat_time_credit(1);
        advance(10 * 60);
        chat_time_credit(0);
        harness::report("chat", door_session.time_adjust);
        harness::report("left", supervision.minutes_left);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values.at("up"), "32767");
    EXPECT_EQ(r.values.at("down"), "-32768");
    EXPECT_EQ(r.values.at("chat"), "32767");
    EXPECT_EQ(r.values.at("left"), "32767");
}

TEST(Supervision, RemoteWarningComesOnceEvenAfterMoreTime) {
    harness::Scenario s = remote_door(3);
    harness::Result r = s.run([] {
        start_up();
        // With 3 minutes left the first check warns at once and moves warning_state to 2; the
        // second finds it there and stays silent.
        time_check();
        time_check();
        harness::report("state", supervision.warning_state);
        // Ten more minutes make 13, and the 8 that pass bring the session back to 5, where a fresh
        // session would be warned. The state is not reset by added time, so the count below stays
        // 1.
        door_session.time_adjust = static_cast<int16_t>(door_session.time_adjust + 10);
        time_check();
        advance(8 * 60);  // back down to 5 minutes
        time_check();
        harness::report("left", supervision.minutes_left);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values.at("state"), "2");
    EXPECT_EQ(r.values.at("left"), "5");
    EXPECT_EQ(count(r.line_output, "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n"), 1) << r.line_output;
    EXPECT_EQ(count(r.screen_text, "You Have Less Than 5 Minutes Left!"), 1) << r.screen_text;
}

TEST(Supervision, RemoteWarningComesWhenFiveMinutesAreLeft) {
    struct WarningCase {
        int minutes;  // left at start-up
        int seconds;  // then passed before the check
        bool warned;
    };
    // The warning comes at 5 whole minutes left, although its text says less than 5. Six minutes
    // with 59 seconds gone still count as 6; one second later they are 5. A started remote session
    // holds state 1 until it is warned.
    const WarningCase cases[] = {{6, 0, false}, {6, 59, false}, {6, 60, true}, {5, 0, true}, {4, 0, true}};
    for (const WarningCase c : cases) {
        harness::Scenario s = remote_door(c.minutes);
        harness::Result r = s.run([c] {
            start_up();
            advance(c.seconds);
            time_check();
            harness::report("left", supervision.minutes_left);
            harness::report("state", supervision.warning_state);
        });
        const std::string label = std::to_string(c.minutes) + " minutes, " + std::to_string(c.seconds) + " s";
        ASSERT_EQ(r.exit_code, harness::RETURNED) << label;
        // The integer division mirrors the door's whole minutes: 59 / 60 takes off nothing, 60 /
        // 60 takes off one.
        EXPECT_EQ(r.values.at("left"), std::to_string(c.minutes - c.seconds / 60)) << label;
        EXPECT_EQ(r.values.at("state"), c.warned ? "2" : "1") << label;
        EXPECT_EQ(count(r.line_output, "You Have Less Than 5 Minutes Left!"), c.warned ? 1 : 0) << label;
    }
}

// A door run again later in the caller's visit: the drop file's 8 minutes
// were the time left when the visit began, 150 s before this run, so the
// warning comes at the visit's 180th second and the expiry at its 480th.
TEST(Supervision, LaterRunOfAVisitCountsFromTheVisitsStart) {
    struct VisitCase {
        int seconds;  // into this run
        int left;     // minutes left then, or 0: expired
        bool warned;
    };
    // Add 150 to each second and drop the part minute: 29 gives 179 seconds, 2 minutes used, 6
    // left; 30 gives 180, 3 used, 5 left; 329 gives 479, 7 used, 1 left; 330 gives 480, all 8
    // used.
    const VisitCase cases[] = {{0, 6, false}, {29, 6, false}, {30, 5, true}, {329, 1, true}, {330, 0, false}};
    for (const VisitCase c : cases) {
        harness::Scenario s = remote_door(8);
        s.visit_start = s.start_wall_seconds - 150;
        harness::Result r = s.run([c] {
            start_up();
            advance(c.seconds);
            time_check();
            harness::report("left", supervision.minutes_left);
        });
        const std::string label = std::to_string(c.seconds) + " s into the run";
        if (c.left == 0) {
            EXPECT_EQ(r.exit_code, 0) << label;
            EXPECT_TRUE(has(r.line_output, "Your Time Has Expired!")) << label;
        } else {
            ASSERT_EQ(r.exit_code, harness::RETURNED) << label;
            EXPECT_EQ(r.values.at("left"), std::to_string(c.left)) << label;
        }
        // Each run makes a single check of its own after start-up, so the warning shows even at 1
        // minute left. With nothing left the door ends without giving it.
        EXPECT_EQ(count(r.line_output, "You Have Less Than 5 Minutes Left!"), c.warned ? 1 : 0) << label;
    }
}

TEST(Supervision, LocalSessionIsNeverWarnedButStillExpires) {
    harness::Scenario s;
    harness::Result r = s.run([] {
        session(true, 3);
        time_check();
        // The state stays 0 here with 3 minutes left, a value at which a started remote session is
        // warned.
        harness::report("state", supervision.warning_state);
        advance(3 * 60);
        time_check();
    });
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_EQ(r.values.at("state"), "0");
    EXPECT_FALSE(has(r.screen_text, "Less Than 5 Minutes")) << r.screen_text;
    EXPECT_TRUE(has(r.screen_text, "Your Time Has Expired!")) << r.screen_text;
}

TEST(Supervision, ChatCreditsItsWholeMinutes) {
    struct CreditCase {
        int seconds;
        int credit;
    };
    // The credit is the length of the chat in whole minutes, rounded down: 61 seconds give 1, and
    // 59 give nothing.
    for (const CreditCase c : {CreditCase{59, 0}, CreditCase{61, 1}, CreditCase{120, 2}, CreditCase{0, 0}}) {
        harness::Scenario s;
        harness::Result r = s.run([c] {
            session(true, 60);
            chat_time_credit(1);
            advance(c.seconds);
            chat_time_credit(0);
            harness::report("credit", door_session.time_adjust);
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED) << c.seconds;
        EXPECT_EQ(r.values.at("credit"), std::to_string(c.credit)) << c.seconds;
    }
}

TEST(Supervision, NothingExpiresDuringAChatAndTheCheckRunsRightAfter) {
    harness::Scenario s;
    harness::Result r = s.run([] {
        session(true, 1);
        // While chat.active is set, time_check lets an overdrawn budget pass: after 150 seconds 2
        // minutes are used of 1.
        chat.active = 1;
        chat_time_credit(1);
        advance(150);
        time_check();
        harness::report("survived the chat", 1);
        // The flag is cleared before the credit, so that expiry is in force again when
        // chat_time_credit(0) checks the time.
        chat.active = 0;
        chat_time_credit(0);  // 2 minutes back, 1 + 2 - 2 = 1 left
        harness::report("left", supervision.minutes_left);
        // Now 210 seconds have gone, 3 whole minutes, against a budget of 1 + 2. The empty chat
        // that follows adds nothing, so its closing check finds 0 left.
        advance(60);
        chat_time_credit(1);
        chat_time_credit(0);  // no credit; the check ends the door
    });
    EXPECT_EQ(r.exit_code, EXIT_NORMAL);
    EXPECT_EQ(r.values.at("survived the chat"), "1");
    EXPECT_EQ(r.values.at("left"), "1");
    EXPECT_TRUE(has(r.screen_text, "Your Time Has Expired!")) << r.screen_text;
}

TEST(Supervision, LostCarrierIsShownLocallyOnlyAndExitsMinus99) {
    harness::Scenario s = remote_door(60);
    harness::Result r = s.run([] {
        start_up();
        carrier_lost();
    });
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    // The line holds just the clear screen that start-up sent; neither the notice nor a farewell
    // follows it, as this exit code skips the farewell.
    EXPECT_EQ(r.line_output, "\x1b[2J");
    EXPECT_EQ(r.row(2), "Lost Carrier!") << r.screen_text;
    EXPECT_EQ(r.attr(2, 0), 0x0E);
    EXPECT_FALSE(has(r.screen_text, "Returning to"));
}

TEST(Supervision, HangUpAtTheMenuEndsWithMinus99) {
    harness::Scenario s;
    harness::door(s, true);
    s.expect("(1 - 3) ").hangup();
    harness::Result r = s.run_door();
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    EXPECT_TRUE(has(r.screen_text, "Lost Carrier!")) << r.screen_text;
    EXPECT_FALSE(has(r.line_output, "Returning to"));
    // The exit code is the same as after a choice, so the absent DOOR.BAT is what shows that no
    // door was chosen.
    EXPECT_EQ(harness::read_file(s, "DOOR.BAT"), "(absent)");
}

}  // namespace
