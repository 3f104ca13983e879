// The telnet and UTF-8 options, played against a loopback line with
// hand-written protocol bytes, and the two stacked on a socket.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "host/settings.h"
#include "host/telnet_line.h"
#include "host/utf8_line.h"

using machine::LoopbackLine;

namespace {

const std::string IAC = "\xff", WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe", SB = "\xfa",
                  SE = "\xf0";
const std::string ECHO_ = "\x01", SGA = "\x03", BINARY = std::string(1, '\0'), TTYPE = "\x18", NAWS = "\x1f",
                  LINEMODE = "\x22", COMPRESS2 = "\x56";

// The zlib stream a client sends once it has started compressing.
std::string deflated(const std::string& plain) {
    uLongf size = compressBound(plain.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(plain.data()), plain.size(), Z_BEST_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

// A filter over a loopback line the test plays.
template <typename Filter>
struct Over {
    LoopbackLine* wire = new LoopbackLine;
    Filter line{std::unique_ptr<machine::LineEndpoint>(wire)};

    // Bytes arrive on the wire; returns what the door receives, taking it as
    // the machine does: while a read brings something or the line holds more.
    std::string arrive(const std::string& bytes) {
        wire->to_door.insert(wire->to_door.end(), bytes.begin(), bytes.end());
        std::string got;
        uint8_t buf[7];  // small reads, to cross chunk edges
        for (;;) {
            const size_t n = line.receive(buf, sizeof buf);
            if (n == 0 && !line.input_buffered()) return got;
            got.append(reinterpret_cast<char*>(buf), n);
        }
    }
    // The door sends; returns what went on the wire.
    std::string door_sends(const std::string& bytes) {
        wire->from_door.clear();
        line.send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return wire->from_door;
    }
};

TEST(TelnetLine, OffersAtFirstUseOnly) {
    Over<host::TelnetLine> t;
    EXPECT_EQ(t.wire->from_door, "") << "nothing before first use";
    EXPECT_TRUE(t.line.carrier());
    EXPECT_EQ(t.wire->from_door, IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + DO + BINARY);
    t.line.carrier();
    EXPECT_EQ(t.wire->from_door.size(), 9u);
}

TEST(TelnetLine, InputDataCommandsAndLineEnds) {
    struct Case {
        const char* what;
        std::string wire, door;
    } cases[] = {
        {"plain", "abc", "abc"},
        {"IAC IAC is FF", "a" + IAC + IAC + "b",
         "a\xff"
         "b"},
        {"CR LF is one CR", "1\r\n2", "1\r2"},
        {"CR NUL is one CR",
         std::string("1\r\0"
                     "2",
                     4),
         "1\r2"},
        {"lone CR stays", "1\r2", "1\r2"},
        {"CR CR LF", "\r\r\n", "\r\r"},
        {"LF alone stays", "\n", "\n"},
        {"LF after CR and a byte stays", "1\r2\n", "1\r2\n"},
        {"CR LF LF: the second LF stays", "\r\n\n", "\r\n"},
        {"CR NUL NUL: the second NUL stays", std::string("\r\0\0", 3), std::string("\r\0", 2)},
        {"Backspace key's DEL arrives as BS",
         "5\x7f"
         "2\r",
         "5\b2\r"},
        {"commands removed", "a" + IAC + "\xf1" + "b" + IAC + "\xf4", "ab"},  // NOP, IP
        {"subnegotiation removed", "x" + IAC + SB + NAWS + std::string("\0\x50\0\x18", 4) + IAC + SE + "y",
         "xy"},
    };
    for (const auto& c : cases) {
        Over<host::TelnetLine> t;
        t.line.carrier();
        EXPECT_EQ(t.arrive(c.wire), c.door) << c.what;
    }
}

TEST(TelnetLine, CrAndLfSplitOverReads) {
    Over<host::TelnetLine> t;
    EXPECT_EQ(t.arrive("ok\r"), "ok\r");
    EXPECT_EQ(t.arrive("\n"), "");
    EXPECT_EQ(t.arrive(IAC), "");
    EXPECT_EQ(t.arrive(IAC + "z"),
              "\xff"
              "z");
}

TEST(TelnetLine, OptionsAnsweredOrRefused) {
    struct Case {
        const char* what;
        std::string from_client, reply;
    } cases[] = {
        {"NAWS refused", IAC + WILL + NAWS, IAC + DONT + NAWS},
        {"TTYPE refused", IAC + WILL + TTYPE, IAC + DONT + TTYPE},
        {"LINEMODE refused", IAC + DO + LINEMODE, IAC + WONT + LINEMODE},
        {"client echo refused", IAC + WILL + ECHO_, IAC + DONT + ECHO_},
        {"our echo agreed", IAC + DO + ECHO_, ""},
        {"binary agreed", IAC + WILL + BINARY, ""},
        {"binary our way agreed", IAC + DO + BINARY, IAC + WILL + BINARY},
        {"SGA agreed", IAC + DO + SGA, ""},
        {"compression refused", IAC + WILL + COMPRESS2, IAC + DONT + COMPRESS2},
        {"compression our way refused", IAC + DO + COMPRESS2, IAC + WONT + COMPRESS2},
        {"terminal type request ignored", IAC + SB + TTYPE + "\x01" + IAC + SE, ""},
    };
    for (const auto& c : cases) {
        Over<host::TelnetLine> t;
        t.line.carrier();
        t.wire->from_door.clear();
        EXPECT_EQ(t.arrive(c.from_client), "") << c.what;
        EXPECT_EQ(t.wire->from_door, c.reply) << c.what;
    }
}

// Whether two decoded streams are the same, told briefly: a stream may be
// megabytes long.
::testing::AssertionResult same_stream(const std::string& got, const std::string& expected) {
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.size() << " bytes, expected " << expected.size() << "; first "
                                         << ::testing::PrintToString(got.substr(0, 24)) << ", expected "
                                         << ::testing::PrintToString(expected.substr(0, 24));
}

// A client that announces compression (a COMPRESS2 subnegotiation) without
// the door's agreement gets none: what follows is read as it stands, as if
// the announcement had not been made. A compressed answer is not an answer,
// and a small stream that would inflate to megabytes stays small.
TEST(TelnetLine, CompressionAnnouncedByTheClientIsIgnored) {
    const std::string marker = IAC + SB + COMPRESS2 + IAC + SE;
    struct Case {
        const char* what;
        std::string before, after;
    } cases[] = {
        {"a compressed answer", marker, deflated("2\r")},
        {"a stream inflating to 16 MB", marker, deflated(std::string(16 << 20, '\0'))},
        {"after a refused offer", IAC + WILL + COMPRESS2 + marker, deflated("2\r")},
        {"after another subnegotiation", IAC + SB + TTYPE + "\x00xterm" + IAC + SE + marker, deflated("X\r")},
        {"the subnegotiation cut short", IAC + SB + COMPRESS2 + IAC + "\xf1", deflated("2\r")},
    };
    for (const auto& c : cases) {
        Over<host::TelnetLine> as_is;
        as_is.line.carrier();
        const std::string plain = as_is.arrive(c.after);
        Over<host::TelnetLine> t;
        t.line.carrier();
        EXPECT_TRUE(same_stream(t.arrive(c.before + c.after), plain)) << c.what;
        // The start of it in reads of one byte: the marker split at every edge.
        const std::string head = c.after.substr(0, 64);
        Over<host::TelnetLine> head_as_is, split;
        head_as_is.line.carrier();
        split.line.carrier();
        std::string got;
        for (char b : c.before + head) got += split.arrive(std::string(1, b));
        EXPECT_TRUE(same_stream(got, head_as_is.arrive(head))) << c.what << ", byte by byte";
    }
}

// A client that floods commands and reads nothing (CTS low) gets no
// answers queued; data among the commands still arrives, and answers go
// out again once it reads.
TEST(TelnetLine, FloodOfCommandsFromAClientNotReadingQueuesNoAnswers) {
    Over<host::TelnetLine> t;
    t.line.carrier();
    t.wire->from_door.clear();
    t.wire->cts = false;
    std::string flood;
    for (int i = 0; i < 10000; ++i) flood += IAC + DO + LINEMODE + IAC + WILL + NAWS;
    EXPECT_EQ(t.arrive(flood + "ok"), "ok");
    EXPECT_EQ(t.wire->from_door, "");
    t.wire->cts = true;
    EXPECT_EQ(t.arrive(IAC + WILL + TTYPE), "");
    EXPECT_EQ(t.wire->from_door, IAC + DONT + TTYPE);
}

TEST(TelnetLine, OutputDoublesFfOnly) {
    Over<host::TelnetLine> t;
    t.line.carrier();
    EXPECT_EQ(t.door_sends("a\xff"
                           "b\r\n"),
              "a\xff\xff"
              "b\r\n");
}

TEST(Utf8Line, OutputGlyphsControlsAndSequences) {
    struct Case {
        const char* what;
        std::string door, wire;
    } cases[] = {
        {"ASCII", "Hi!", "Hi!"},
        {"box and shade", "\xc9\xcd\xbb\xb0\xdb", "╔═╗░█"},
        {"accents", "\x82\x87", "éç"},
        {"no-break space", "\xff", "\xc2\xa0"},
        {"controls pass", "\r\n\b\a\x0c\t\x0b\x18\x1a", "\r\n\b\a\x0c\t\x0b\x18\x1a"},
        {"NUL goes out as a space", std::string("[\0\0]", 4), "[  ]"},
        {"glyph-only low bytes", "\x01\x10\x11\x1e\x7f", "☺►◄▲⌂"},
        {"colour sequence", "\x1b[0;1;33mX", "\x1b[0;1;33mX"},
        {"cursor sequence then glyph", "\x1b[10;1H\xb2", "\x1b[10;1H▓"},
        {"clearing the screen homes the cursor", "\x1b[2J\x1b[10;1H\xb2", "\x1b[2J\x1b[H\x1b[10;1H▓"},
        {"other erasures do not", "\x1b[J\x1b[0J\x1b[1J\x1b[2K\x1b[22J",
         "\x1b[J\x1b[0J\x1b[1J\x1b[2K\x1b[22J"},
        {"broken sequence", "\x1b[\xb0", "\x1b[░"},
    };
    for (const auto& c : cases) {
        Over<host::Utf8Line> u;
        EXPECT_EQ(u.door_sends(c.door), c.wire) << c.what;
    }
}

// What goes on the wire where the caller's cursor would part from a PC's;
// tests/host/utf8_screen_test.cpp shows the screens that come of it.
TEST(Utf8Line, OutputKeepsTheCursorWhereAPcHasIt) {
    const std::string row79(79, 'x');
    struct Case {
        const char* what;
        std::string door, wire;
    } cases[] = {
        {"column 80 is followed by CR LF", "\r" + row79 + "yz", "\r" + row79 + "y\r\nz"},
        {"a glyph in column 80 too", "\x1b[1;80H\xdb", "\x1b[1;80H█\r\n"},
        {"before any CR the column is not known", row79 + "yz", row79 + "yz"},
        {"BS followed", "\r" + row79 + "\b\bab", "\r" + row79 + "\b\bab"},
        {"cursor forward stops at column 80", "\x1b[1;70H\x1b[20Cx", "\x1b[1;70H\x1b[10Cx\r\n"},
        {"and is not sent from there", "\x1b[1;80H\x1b[5C", "\x1b[1;80H"},
        {"cursor forward inside the row as it is", "\x1b[1;1H\x1b[79C", "\x1b[1;1H\x1b[79C"},
        {"cursor down stops at row 25", "\x1b[20;1H\x1b[9B\x1b[B", "\x1b[20;1H\x1b[5B"},
        {"positions beyond the screen are its edge", "\x1b[30;99H\x1b[;85f", "\x1b[25;80H\x1b[1;80f"},
        {"restore goes as the saved position", "\x1b[3;4H\x1b[s\x1b[9;9H\x1b[u",
         "\x1b[3;4H\x1b[s\x1b[9;9H\x1b[3;4H"},
        {"restore of a place not known as it is", "x\x1b[s\x1b[u", "x\x1b[s\x1b[u"},
        {"TAB reaching column 80 is the PC's spaces", "\x1b[1;76H\tx", "\x1b[1;76H     \r\nx"},
        {"TAB from column 73 is the PC's spaces", "\x1b[1;73H\tx", "\x1b[1;73H        \r\nx"},
        {"TAB inside the row as it is", "\x1b[1;70H\tx", "\x1b[1;70H\tx"},
        {"BS in column 1 keeps the column", "\r\b" + row79 + "yz", "\r\b" + row79 + "y\r\nz"},
        {"ESC[D without a count moves one column", "\x1b[1;80H\x1b[Dxy", "\x1b[1;80H\x1b[Dxy\r\n"},
        {"private sequences as they are", "\x1b[1;80H\x1b[?25l\x1b[5C", "\x1b[1;80H\x1b[?25l"},
        {"a sequence given up at CR", "\x1b[5\r" + row79 + "y", "\x1b[5\r" + row79 + "y\r\n"},
    };
    for (const auto& c : cases) {
        Over<host::Utf8Line> u;
        EXPECT_EQ(u.door_sends(c.door), c.wire) << c.what;
    }
}

TEST(Utf8Line, SequenceSentByteByByte) {
    Over<host::Utf8Line> u;
    std::string wire;
    for (char c : std::string("\x1b[2J\x1b[1;31m\xdb")) wire += u.door_sends(std::string(1, c));
    EXPECT_EQ(wire, "\x1b[2J\x1b[H\x1b[1;31m█");
}

TEST(Utf8Line, InputDecodedToCodePage437) {
    struct Case {
        const char* what;
        std::string wire, door;
    } cases[] = {
        {"ASCII and controls", "a\r\x1b[A\x18", "a\r\x1b[A\x18"},
        {"glyphs of control bytes dropped", "1↑2↓3→4←5♪6☺7◘8⌂9", "123456789"},
        {"accented", "é", "\x82"},
        {"box drawing", "═", "\xcd"},
        {"no code page byte: dropped", "a€b😀c", "abc"},
        {"stray continuation dropped",
         "a\x80"
         "b",
         "ab"},
        {"overlong dropped",
         "a\xc0\x80\xe0\x80\xaf"
         "b",
         "ab"},
        {"cut short then ASCII",
         "\xc3"
         "A",
         "A"},
        {"surrogate dropped",
         "\xed\xa0\x80"
         "z",
         "z"},
        {"Backspace key's DEL arrives as BS",
         "12\x7f"
         "3",
         "12\b3"},
    };
    for (const auto& c : cases) {
        Over<host::Utf8Line> u;
        EXPECT_EQ(u.arrive(c.wire), c.door) << c.what;
    }
}

TEST(Utf8Line, CharacterSplitBetweenReads) {
    Over<host::Utf8Line> u;
    EXPECT_EQ(u.arrive("x\xe2\x96"), "x");
    EXPECT_EQ(u.arrive("\x91y"), "\xb0y");
    EXPECT_EQ(u.arrive("\xc3"), "");
    EXPECT_EQ(u.arrive("\xa9"), "\x82");
}

// A flood of bytes the filter drops (a megabyte of them before a key): one
// receive reads at most RECEIVE_WORK_LIMIT bytes of it and hands over
// nothing, so the door gets back to its checks; the line still holds the
// rest (the machine does not sleep on it), and the key comes once the flood
// has been read.
TEST(FilterLine, AFloodOfDroppedBytesIsReadABoundedAmountAtATime) {
    constexpr size_t FLOOD = 1 << 20;
    const auto flooded = [](auto& over, const std::string& junk, const char* what) {
        SCOPED_TRACE(what);
        over.line.carrier();
        std::string wire;
        while (wire.size() < FLOOD) wire += junk;
        const size_t sent = wire.size() + 1;
        over.wire->to_door.insert(over.wire->to_door.end(), wire.begin(), wire.end());
        over.wire->to_door.push_back('k');
        uint8_t buf[16];
        EXPECT_EQ(over.line.receive(buf, sizeof buf), 0u);
        EXPECT_LE(sent - over.wire->to_door.size(), host::FilterLine::RECEIVE_WORK_LIMIT);
        EXPECT_TRUE(over.line.input_buffered());
        EXPECT_EQ(over.arrive(""), "k");
    };
    Over<host::Utf8Line> u;
    flooded(u, "\xff", "FFh on a UTF-8 line");
    Over<host::TelnetLine> t;
    flooded(t, IAC + "\xf1", "IAC NOP on a telnet line");
}

// Both options on a socket: UTF-8 next to the door, telnet next to the wire.
TEST(OpenLine, TelnetAndUtf8StackOnADescriptor) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    host::LineSetting s;
    s.kind = host::LineSetting::Kind::Fd;
    s.fd = fds[0];
    s.telnet = s.utf8 = true;
    std::string error;
    auto line = host::open_line(s, &error);
    ASSERT_TRUE(line) << error;
    line->send(reinterpret_cast<const uint8_t*>("\xb0\xff"), 2);
    line->flush(100);
    char buf[64];
    ssize_t n = read(fds[1], buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
              IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + DO + BINARY + "░\xc2\xa0");
    std::string in = "é" + IAC + DO + ECHO_ + "\r\n";
    ASSERT_EQ(write(fds[1], in.data(), in.size()), ssize_t(in.size()));
    std::string got;
    for (int i = 0; i < 100 && got.size() < 2; ++i) {
        uint8_t b[16];
        size_t k = line->receive(b, sizeof b);
        got.append(reinterpret_cast<char*>(b), k);
        if (!k) usleep(2000);
    }
    EXPECT_EQ(got, "\x82\r");
    line->close();
    close(fds[0]);
    close(fds[1]);
}

TEST(OpenLine, ClosedDescriptorIsAnError) {
    host::LineSetting s;
    s.kind = host::LineSetting::Kind::Fd;
    s.fd = 987;
    s.name = "PENDREL_COM1";
    std::string error;
    EXPECT_FALSE(host::open_line(s, &error));
    EXPECT_EQ(error, "fd:987 is not an open descriptor");
}

}  // namespace
