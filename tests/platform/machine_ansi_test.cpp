// The ANSI console driver behind DOS console output.
#include <string>

#include "platform/dos.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine_test::MachineTest;

class AnsiDriver : public MachineTest {
protected:
    // DOS console output of every byte, untranslated.
    void out(const std::string& text) {
        for (unsigned char c : text) dos_console_out(c);
    }
};

TEST_F(AnsiDriver, SgrGivesPcAttributes) {
    const struct {
        const char* seq;
        uint8_t attr;
    } cases[] = {
        {"\x1b[0;30m", 0x00},       {"\x1b[0;31m", 0x04},           {"\x1b[0;32m", 0x02},
        {"\x1b[0;33m", 0x06},       {"\x1b[0;34m", 0x01},           {"\x1b[0;35m", 0x05},
        {"\x1b[0;36m", 0x03},       {"\x1b[0;37m", 0x07},           {"\x1b[0;1;33m", 0x0E},
        {"\x1b[0;1;37m", 0x0F},     {"\x1b[0;30;47m", 0x70},        {"\x1b[1;5;31;44m", 0x9C},
        {"\x1b[0;7m", 0x70},        {"\x1b[0;1;7m", 0x78},          {"\x1b[0;34;8m", 0x01 & 0x00},
        {"\x1b[0;32;43;8m", 0x66},  {"\x1b[1;5;7;22;25;27m", 0x07}, {"\x1b[31;42m\x1b[39;49m", 0x07},
        {"\x1b[1;31m\x1b[m", 0x07},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seq);
        boot();
        out(c.seq);
        out("A");
        EXPECT_EQ(screen().cells[0][0], (machine::Cell{'A', c.attr}));
        EXPECT_EQ(cursor(), 1);
    }
}

TEST_F(AnsiDriver, CursorMovesArePositionsAndClamped) {
    const struct {
        const char* seq;
        int cursor;
    } cases[] = {
        {"\x1b[5;10H", 409},
        {"\x1b[5;10f", 409},
        {"\x1b[H", 0},
        {"\x1b[;7H", 6},
        {"\x1b[99;99H", 2479},
        {"\x1b[5;10H\x1b[2A", 209},
        {"\x1b[5;10H\x1b[A", 309},
        {"\x1b[5;10H\x1b[9A", 9},
        {"\x1b[5;10H\x1b[3B", 709},
        {"\x1b[5;10H\x1b[40B", 2409},
        {"\x1b[5;10H\x1b[5C", 414},
        {"\x1b[5;10H\x1b[200C", 479},
        {"\x1b[5;10H\x1b[4D", 405},
        {"\x1b[5;10H\x1b[0D", 408},
        {"\x1b[5;10H\x1b[s\x1b[20;1Hxyz\x1b[u", 409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seq + 1);
        boot();
        out(c.seq);
        EXPECT_EQ(cursor(), c.cursor);
    }
}

TEST_F(AnsiDriver, EraseDisplayBlanksAllRowsInTheCurrentAttributeAndHomes) {
    letter_rows();
    out("\x1b[10;10H\x1b[0;44m\x1b[2J");
    for (int r = 0; r < SCREEN_ROWS; ++r) EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(screen().cells[24][79].attr, 0x17);
    EXPECT_EQ(cursor(), 0);
    // Other ED forms change nothing.
    letter_rows();
    out("\x1b[J\x1b[1J");
    EXPECT_EQ(screen().cells[24][79].ch, 'Y');
}

TEST_F(AnsiDriver, EraseLineForms) {
    const struct {
        const char* seq;
        const char* row;
    } cases[] = {{"\x1b[K", "CCCC"}, {"\x1b[0K", "CCCC"}, {"\x1b[1K", "     CCCCC"}, {"\x1b[2K", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seq + 1);
        boot();
        for (int i = 0; i < 10; ++i) screen().cells[2][i] = machine::Cell{'C', 0x07};
        out("\x1b[3;5H");
        out(c.seq);
        EXPECT_EQ(row(2).substr(0, 10), std::string(c.row).substr(0, 10));
        EXPECT_EQ(cursor(), 204);
    }
}

TEST_F(AnsiDriver, UnknownAndPrivateSequencesAreSwallowed) {
    const char* cases[] = {
        "\x1b[?25l",       "\x1b[?25h", "\x1b[=7h",  "\x1b]0;title\x07", "\x1b]2;x\x1b\\",
        "\x1bPdata\x1b\\", "\x1b(B",    "\x1b\x37",  "\x1b[6n",          "\x1b[1 q",
        "\x1b[38:5:1m",    "\x1b[3g",   "\x1b[2;4r",
    };
    for (const char* seq : cases) {
        SCOPED_TRACE(seq + 1);
        boot();
        out("ab");
        out(seq);
        out("c");
        EXPECT_EQ(row(0), "abc");
        EXPECT_EQ(screen().cells[0][2].attr, 0x07);
        EXPECT_EQ(cursor(), 3);
    }
}

TEST_F(AnsiDriver, TabsControlsAndGlyphs) {
    out("a\tb");
    EXPECT_EQ(screen().cells[0][8].ch, 'b');
    out("\x1b[0;1;32m\tc");
    EXPECT_EQ(screen().cells[0][16], (machine::Cell{'c', 0x0A}));
    EXPECT_EQ(screen().cells[0][12], (machine::Cell{' ', 0x0A}));  // tab spaces take the colour
    out("\r\n\x01\x0c\x7f");                                       // other control bytes are glyphs
    EXPECT_EQ(screen().cells[1][0].ch, 0x01);
    EXPECT_EQ(screen().cells[1][1].ch, 0x0C);
    EXPECT_EQ(screen().cells[1][2].ch, 0x7F);
    out("\a");
    EXPECT_EQ(console->bells, 1);
    // BS inside a sequence acts and the sequence goes on.
    out("\x1b[2\b;5H");
    EXPECT_EQ(cursor(), 104);
}

TEST_F(AnsiDriver, AnOpenSequenceEndsAtALineEndOrItsLengthBound) {
    // What follows the open sequence is shown from the point it ends.
    const struct {
        const char* what;
        std::string bytes;
        const char* row0;
        const char* row1;
    } cases[] = {
        {"OSC then CR", "\x1b]0;caller\rtyped", "typed", ""},
        {"OSC then LF", "ab\x1b]0;caller\ntyped", "ab", "  typed"},
        {"DCS then CR LF", "\x1bPq#0\r\ntyped", "", "typed"},
        {"ESC inside OSC then CR", "\x1b]0;x\x1b\rtyped", "typed", ""},
        {"CSI digits then CR", "\x1b[1;2;3\rtyped", "typed", ""},
        {"OSC of 64 bytes then BEL", "\x1b]" + std::string(63, 'x') + "\x07" + "typed", "typed", ""},
        {"OSC over the bound", "\x1b]" + std::string(64, 'x') + "typed", "typed", ""},
        {"CSI over the bound", "\x1b[" + std::string(64, '1') + "typed", "typed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boot();
        out(c.bytes);
        EXPECT_EQ(row(0), c.row0);
        EXPECT_EQ(row(1), c.row1);
    }
    // A sequence that fits is still acted on; the count starts again with each.
    boot();
    out("\x1b[" + std::string(56, '0') + "2;5H" + "\x1b[" + std::string(50, '0') + "1;1Hz");
    EXPECT_EQ(row(0), "z");
}

TEST_F(AnsiDriver, WritesWrapAndScrollThroughTeletype) {
    letter_rows();
    out("\x1b[25;80H\x1b[0;31mZ");
    EXPECT_EQ(screen().cells[23][79], (machine::Cell{'Z', 0x04}));
    EXPECT_EQ(screen().cells[0][0].ch, 'B');
    EXPECT_EQ(cursor(), 2400);
}

// The shell's terminal (TERM=ansi, 23 rows): the editing sequences that
// full-screen programs send, kept inside the terminal's rows.
TEST_F(AnsiDriver, ShellTerminalEditingSequences) {
    // Rows are "A".."Y", row 4 starting 0123456789; each case shows rows
    // 3-5 (cut to 8 columns) and the cursor afterwards. The cursor starts at
    // row 4, column 2.
    const struct {
        const char* seq;
        const char* rows;
        int cursor;
    } cases[] = {
        {"\x1b[J", "DDDDDDDD|01|", 402},  // erase below
        {"\x1b[0J", "DDDDDDDD|01|", 402},
        {"\x1b[1J", "|   34567|FFFFFFFF", 402},  // erase above
        {"\x1b[2J", "||", 0},
        {"\x1b[2@", "DDDDDDDD|01  2345|FFFFFFFF", 402},  // insert characters
        {"\x1b[3P", "DDDDDDDD|0156789E|FFFFFFFF", 402},  // delete characters
        {"\x1b[3X", "DDDDDDDD|01   567|FFFFFFFF", 402},  // blank characters
        {"\x1b[L", "DDDDDDDD||01234567", 400},           // insert a line
        {"\x1b[2M", "DDDDDDDD|GGGGGGGG|HHHHHHHH", 400},  // delete two lines
        {"\x1b[S", "01234567|FFFFFFFF|GGGGGGGG", 402},   // scroll up
        {"\x1b[T", "CCCCCCCC|DDDDDDDD|01234567", 402},   // scroll down
        {"\x1b[7G", "DDDDDDDD|01234567|FFFFFFFF", 406},
        {"\x1b[2d", "DDDDDDDD|01234567|FFFFFFFF", 102},
        {"\x1b[99d", "DDDDDDDD|01234567|FFFFFFFF", 2202},  // kept in the terminal's rows
        {"\x1b[99;1H", "DDDDDDDD|01234567|FFFFFFFF", 2200},
        {"\x1b[99B", "DDDDDDDD|01234567|FFFFFFFF", 2202},
        {"\x1b[2I", "DDDDDDDD|01234567|FFFFFFFF", 416},
        {"\x1b[9;13H\x1b[Z", "DDDDDDDD|01234567|FFFFFFFF", 808},
        {"x\x1b[4b", "DDDDDDDD|01xxxxx7|FFFFFFFF", 407},  // repeat the last character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seq + 1);
        boot();
        letter_rows();
        m().ansi().set_terminal_rows(23);
        out("\x1b[5;1H0123456789\x1b[5;3H");
        out(c.seq);
        std::string shown;
        for (int r = 3; r <= 5; ++r) {
            if (r > 3) shown += '|';
            shown += row(r).substr(0, 8);
        }
        EXPECT_EQ(shown, c.rows);
        EXPECT_EQ(cursor(), c.cursor);
        // The rows below the terminal are never touched.
        EXPECT_EQ(row(23), std::string(80, 'X'));
        EXPECT_EQ(row(24), std::string(80, 'Y'));
    }
}

TEST_F(AnsiDriver, ShellTerminalLineMovesStopAtItsLastRow) {
    letter_rows();
    m().ansi().set_terminal_rows(23);
    out("\x1b[1;1H\x1b[30L");  // more lines than the terminal has
    for (int r = 0; r < 23; ++r) EXPECT_EQ(row(r), "") << r;
    letter_rows();
    out("\x1b[21;1H\x1b[T\x1b[2J");
    EXPECT_EQ(row(22), "");
    EXPECT_EQ(row(23), std::string(80, 'X'));
    // Inserted and deleted characters never wrap into the next row.
    letter_rows();
    out("\x1b[3;79H\x1b[9@\x1b[4;79H\x1b[9P");
    EXPECT_EQ(row(2), std::string(78, 'C'));
    EXPECT_EQ(row(3), std::string(78, 'D'));
    EXPECT_EQ(row(4), std::string(80, 'E'));
}

TEST_F(AnsiDriver, OutsideTheShellTheExtraSequencesAreSwallowed) {
    // Door output and a caller's chat bytes get ANSI.SYS only.
    m().ansi().set_terminal_rows(23);
    m().ansi().set_terminal_rows(0);
    letter_rows();
    out("\x1b[5;3H\x1b[L\x1b[2M\x1b[T\x1b[3@\x1b[P\x1b[5X\x1b[7G\x1b[J");
    for (int r = 0; r < SCREEN_ROWS; ++r) EXPECT_EQ(row(r), std::string(80, static_cast<char>('A' + r))) << r;
    EXPECT_EQ(cursor(), 402);
    out("\x1b[25;80H");
    EXPECT_EQ(cursor(), 2479);
}

TEST_F(AnsiDriver, ConsolePutcAndPrintfEndLinesWithCrLf) {
    console_printf("%s %d\nnext", "line", 42);
    EXPECT_EQ(row(0), "line 42");
    EXPECT_EQ(row(1), "next");
    console_putc('\n');
    console_putc('x');
    EXPECT_EQ(row(2), "x");
    // A long text is not cut.
    std::string long_text(700, 'q');
    console_printf("\x1b[5;1H%s", long_text.c_str());
    EXPECT_EQ(row(4), std::string(80, 'q'));
    EXPECT_EQ(screen().cells[12][59].ch, 'q');
    EXPECT_EQ(cursor(), 1260);
}

}  // namespace
