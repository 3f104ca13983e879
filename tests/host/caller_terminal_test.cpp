// The caller's terminal stage over a loopback line, on a clock the test
// moves: key sequences of real terminals, a lone ESC, NUL and the colours a
// scroll would spread.
#include <gtest/gtest.h>

#include <string>

#include "host/caller_terminal_line.h"

using host::CallerTerminalLine;
using machine::LoopbackLine;

namespace {

int64_t test_now = 0;
int64_t now() { return test_now; }
constexpr int64_t WAIT = CallerTerminalLine::KEY_SEQUENCE_WAIT_NS;
const std::string ESC = "\x1b";

// The stage over a loopback line that the test plays.
struct Terminal {
    LoopbackLine* wire = new LoopbackLine;
    CallerTerminalLine line{std::unique_ptr<machine::LineEndpoint>(wire), now};

    Terminal() { test_now = 1000000000; }
    // Bytes arrive on the wire; returns what the door receives now.
    std::string arrive(const std::string& bytes) {
        wire->to_door.insert(wire->to_door.end(), bytes.begin(), bytes.end());
        std::string got;
        uint8_t buf[5];  // small reads, as the UART's FIFO room
        while (size_t n = line.receive(buf, sizeof buf)) got.append(reinterpret_cast<char*>(buf), n);
        return got;
    }
    // The door sends, one byte at a time as the UART does when byte_wise;
    // returns what went on the wire.
    std::string door_sends(const std::string& bytes, bool byte_wise = false) {
        wire->from_door.clear();
        if (byte_wise) {
            for (char c : bytes) line.send(reinterpret_cast<const uint8_t*>(&c), 1);
        } else {
            line.send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
        return wire->from_door;
    }
};

// What terminals send for keys and as answers: gone, and the typed text
// around them kept in order. The keypad in application mode types digits.
TEST(CallerTerminal, KeySequencesOfRealTerminalsAreNotTypedText) {
    const struct {
        const char* what;
        std::string wire, door;
    } cases[] = {
        {"xterm cursor keys", "1\x1b[A\x1b[B\x1b[C\x1b[D\r", "1\r"},
        {"xterm Home End Insert Delete PgUp PgDn", "\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[5~\x1b[6~x", "x"},
        {"xterm F1-F4 (SS3) and F5 F12", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[24~2", "2"},
        {"xterm modified keys", "\x1b[1;5A\x1b[1;2P\x1b[15;5~\x1b[27;5;13~3", "3"},
        {"application cursor keys", "\x1bOA\x1bOD4", "4"},
        {"old xterm modified SS3", "\x1bO2P\x1bO5A5", "5"},
        {"BBS terminal keys: PgUp PgDn End Insert, F1", "\x1b[V\x1b[U\x1b[K\x1b[@\x1b[11~6", "6"},
        {"Linux console F1 and F5", "\x1b[[A\x1b[[E7", "7"},
        {"rxvt shifted and control keys", "\x1b[a\x1bOa\x1b[7~\x1b[7^8", "8"},
        {"cursor position report", "1\x1b[24;80R\r", "1\r"},
        {"device attributes", "\x1b[?1;2c\x1b[>41;320;0c\x1b[=67;84;101;114;109;1;316c9", "9"},
        {"status, mode and window reports", "\x1b[0n\x1b[?2004;2$y\x1b[8;25;80tA", "A"},
        {"colour report (OSC) to BEL and to ST",
         "\x1b]11;rgb:0000/0000/0000\x07\x1b]10;rgb:ffff/ffff/ffff\x1b\\B", "B"},
        {"DCS and APC answers", "\x1bP1$r0m\x1b\\\x1b_SyncTERM:C;L\x1b\\C", "C"},
        {"bracketed paste markers, the paste kept", "\x1b[200~pasted text\x1b[201~", "pasted text"},
        {"application keypad digits and Enter", "\x1bOr\x1bOp\x1bOM", "20\r"},
        {"keypad signs", "\x1bOl\x1bOm\x1bOn\x1bOj\x1bOk\x1bOo\x1bOX", ",-.*+/="},
        {"ESC then a key: both (Esc, or Alt with the key)",
         "\x1bx\x1b"
         "1",
         "\x1bx\x1b"
         "1"},
        {"ESC ESC [ A: the first ESC is the Esc key", "\x1b\x1b[Az", "\x1bz"},
        {"a control byte cuts a sequence short", "\x1b[12\rq", "\rq"},
        {"a code page 437 byte cuts a sequence short", "\x1b[1\x82", "\x82"},
        {"ESC inside a sequence starts a new one", "\x1b[1\x1b[Bw", "w"},
        {"a string cut short by a new sequence", "\x1b]0;title\x1b[Av", "v"},
        {"DEL and CP437 text pass", "a\x7f\xb0\xdb", "a\x7f\xb0\xdb"},
    };
    for (const auto& c : cases) {
        Terminal t;
        EXPECT_EQ(t.arrive(c.wire), c.door) << c.what;
        EXPECT_EQ(t.line.input_due_ns(), -1) << c.what << ": nothing held back";
    }
}

// A sequence split over reads is still one sequence, however it is cut.
TEST(CallerTerminal, SequenceSplitOverReads) {
    const std::string wire = "5\x1b[24;80R\x1bOP\x1bOq\r";
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        Terminal t;
        std::string got = t.arrive(wire.substr(0, cut));
        test_now += WAIT / 2;
        got += t.arrive(wire.substr(cut));
        EXPECT_EQ(got, "51\r") << "cut at " << cut;
    }
}

// A lone ESC waits for what may follow, and the idle machine is told when;
// once a look after that moment finds nothing, it arrives. Bytes that are
// there at the look still continue it. Text is never held.
TEST(CallerTerminal, LoneEscArrivesAfterTheWait) {
    Terminal t;
    EXPECT_EQ(t.arrive("ab"), "ab") << "text is not held";
    EXPECT_EQ(t.line.input_due_ns(), -1);
    EXPECT_EQ(t.arrive(ESC), "");
    EXPECT_EQ(t.line.input_due_ns(), WAIT);
    EXPECT_FALSE(t.line.input_buffered());
    test_now += WAIT - 1;
    EXPECT_EQ(t.line.input_due_ns(), 1);
    EXPECT_EQ(t.arrive(""), "") << "not yet";
    test_now += 1;
    EXPECT_EQ(t.line.input_due_ns(), 0);
    EXPECT_TRUE(t.line.input_buffered()) << "the pump after a quiet wait must read it";
    EXPECT_EQ(t.arrive(""), ESC);
    EXPECT_EQ(t.line.input_due_ns(), -1);
    EXPECT_FALSE(t.line.input_buffered());

    EXPECT_EQ(t.arrive(ESC), "");
    test_now += 10 * WAIT;  // nobody looked meanwhile: what is there now follows the ESC
    EXPECT_EQ(t.arrive("[A1"), "1");
}

// An unfinished sequence ends when nothing continues it in time, so that
// the next key typed is a key.
TEST(CallerTerminal, UnfinishedSequenceEndsAfterTheWait) {
    Terminal t;
    EXPECT_EQ(t.arrive("\x1b[12"), "");
    EXPECT_EQ(t.line.input_due_ns(), WAIT);
    test_now += WAIT;
    EXPECT_TRUE(t.line.input_buffered());
    EXPECT_EQ(t.arrive(""), "") << "what came of it is dropped";
    EXPECT_EQ(t.line.input_due_ns(), -1);
    EXPECT_EQ(t.arrive("3\r"), "3\r");
}

// One receive reads a bounded amount: a flood of sequences does not hold
// the door, and what is left is read by the next call.
TEST(CallerTerminal, ReceiveWorkIsBounded) {
    Terminal t;
    std::string flood;
    while (flood.size() < 3 * CallerTerminalLine::RECEIVE_BUDGET) flood += "\x1b[A";
    t.wire->to_door.insert(t.wire->to_door.end(), flood.begin(), flood.end());
    t.wire->to_door.push_back('9');
    uint8_t buf[16];
    EXPECT_EQ(t.line.receive(buf, sizeof buf), 0u);
    EXPECT_EQ(t.wire->to_door.size(), flood.size() + 1 - CallerTerminalLine::RECEIVE_BUDGET);
    EXPECT_TRUE(t.line.input_buffered());
    std::string got;
    for (int call = 0; call < 3 && got.empty(); ++call) got = t.arrive("");
    EXPECT_EQ(got, "9") << "two more calls read the rest";
}

// The door's output: NUL as a space outside sequences, and the colours reset
// before a line feed that would spread a coloured blank row, selected again
// before the next byte that uses them. Whole or a byte at a time alike.
TEST(CallerTerminal, OutputShowsWhatThePcShows) {
    const struct {
        const char* what;
        std::string door, wire;
    } cases[] = {
        {"NUL is a blank cell", std::string("A\0\0B", 4), "A  B"},
        {"NUL inside ESC [ is nothing, as on the PC",
         std::string("\x1b[4\0"
                     "1mX",
                     7),
         "\x1b[41mX"},
        {"NUL after a lone ESC: a blank, the ESC gone", std::string("\x1b\0X", 3), " X"},
        {"grey on black: line ends as they are", "\x1b[0;1;33mHi\r\n\r\n", "\x1b[0;1;33mHi\r\n\r\n"},
        {"black background set: as it is", "\x1b[40mX\r\n", "\x1b[40mX\r\n"},
        {"red background: reset before LF, back before text", "\x1b[41mX\r\nY",
         "\x1b[41mX\r\x1b[0m\n\x1b[0;41mY"},
        {"one reset for several line feeds", "\x1b[1;44m\r\n\n\r\nZ",
         "\x1b[1;44m\r\x1b[0m\n\n\r\n\x1b[0;1;44mZ"},
        {"a colour sequence from 0 needs no restore", "\x1b[41m\r\n\x1b[0;1;33mPrompt",
         "\x1b[41m\r\x1b[0m\n\x1b[0;1;33mPrompt"},
        {"ESC [ m is from 0 too", "\x1b[41m\n\x1b[mP", "\x1b[41m\x1b[0m\n\x1b[mP"},
        {"a colour sequence on top is restored under", "\x1b[41m\n\x1b[1mZ",
         "\x1b[41m\x1b[0m\n\x1b[0;41m\x1b[1mZ"},
        {"blink", "\x1b[5;37m\n ", "\x1b[5;37m\x1b[0m\n\x1b[0;5m "},
        {"reverse of grey", "\x1b[7m\n-", "\x1b[7m\x1b[0m\n\x1b[0;7m-"},
        {"reverse of black: black blanks", "\x1b[7;30m\n-", "\x1b[7;30m\n-"},
        {"background back to black before the LF", "\x1b[41mX\x1b[49m\n", "\x1b[41mX\x1b[49m\n"},
        {"cursor moves in between go as they are", "\x1b[42m\n\x1b[3C\x1b[10;5H\x1b[s\rZ",
         "\x1b[42m\x1b[0m\n\x1b[3C\x1b[10;5H\x1b[s\r\x1b[0;42mZ"},
        {"an erase gets the colours back", "\x1b[43m\n\x1b[K", "\x1b[43m\x1b[0m\n\x1b[0;43m\x1b[K"},
        {"a NUL after the reset is a coloured blank", std::string("\x1b[41m\n\0", 7),
         "\x1b[41m\x1b[0m\n\x1b[0;41m "},
        {"private sequences are no colour sequences", "\x1b[?41m\n", "\x1b[?41m\n"},
    };
    for (const auto& c : cases) {
        for (bool byte_wise : {false, true}) {
            Terminal t;
            EXPECT_EQ(t.door_sends(c.door, byte_wise), c.wire)
                << c.what << (byte_wise ? ", byte by byte" : "");
        }
    }
}

// A sequence the door left open goes out when the line closes.
TEST(CallerTerminal, OpenSequenceSentAtClose) {
    Terminal t;
    EXPECT_EQ(t.door_sends("A\x1b["), "A");
    t.line.close();
    EXPECT_EQ(t.wire->from_door, "A\x1b[");
}

}  // namespace
