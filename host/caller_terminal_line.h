// What a caller's ANSI terminal does differently from the PC that the door
// writes for, made up for on every caller's line, whatever its kind and
// options: the stage next to the door, over the telnet and UTF-8 options
// (open_line in settings.h).
//
// Out:
//   NUL         The PC shows a NUL as a blank cell, and PC art uses it as
//               one; a terminal ignores NUL (padding, on a serial line), so
//               the rest of the row would shift left. A NUL goes out as a
//               space; inside ESC [ it is dropped, as the PC's driver
//               ignores it there.
//   Scrolling   A line feed on the PC's last row brings in a row of grey on
//               black (the screen guard blanks it so, whatever colours are
//               selected); a terminal fills the row it scrolls in with the
//               background selected, so art that ends with a background
//               colour set leaves a band of it. The line follows the colours
//               the door selects, as ANSI.SYS reads them (rendition.h).
//               While they would colour a blank cell (a background other
//               than black, reverse video of a foreground other than black,
//               blink, which terminals may show as a bright background), a
//               line feed goes out as ESC [ 0 m LF, and the door's colours
//               are selected again (ESC [ 0 ; ... m) right before the next
//               byte that uses them: a character, TAB, an erase, any
//               sequence but a cursor move or a position request. A colour
//               sequence that starts from 0 selects them itself, and CR,
//               LF, BS, BEL and cursor moves in between go as they are. A
//               row that a terminal scrolls in when a character fills its
//               last column is not made up for: the line does not follow
//               the column.
//
// In:
//   Key sequences  Terminals send cursor keys, function keys and the keypad
//               as escape sequences, and answer queries in the same form;
//               to the door they would be typed characters ("[A" for Up, a
//               cursor position report in the answer to a prompt). The
//               door's input has no use for them, so they are dropped whole:
//                 ESC [ {20h-3Fh} final     CSI: keys, reports, attributes
//                 ESC [ [ x                 the Linux console's F1-F5
//                 ESC O {20h-3Fh} final     SS3: F1-F4, application cursor keys
//                 ESC P, ESC ], ESC _ ...   strings, to BEL or ESC backslash
//               (final: 40h-7Eh). The application keypad's SS3 keys (ESC O p
//               to ESC O y, ESC O M, ...) arrive as the digit, sign or Enter
//               they stand for. A byte that cannot continue a sequence (a
//               control byte, 80h and up) ends it there and is read afresh.
//               ESC followed by any other byte is that ESC and that byte
//               (the Esc key, or Alt with a key).
//   Lone ESC    An ESC with nothing after it is held back until a look at
//               the line KEY_SEQUENCE_WAIT_NS after it came finds nothing
//               more; then it arrives as the Esc key. The idle machine wakes
//               for that moment (input_due_ns). An unfinished sequence that
//               nothing continues within the same time ends there. Nothing
//               else waits: typed and pasted text arrives as it is read.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/line_filter.h"
#include "platform/machine/rendition.h"

namespace host {

class CallerTerminalLine : public FilterLine {
public:
    // How long a lone ESC is held back for what may follow it.
    static constexpr int64_t KEY_SEQUENCE_WAIT_NS = 100000000;
    // Line bytes one receive() reads at most (sequences dropped cost reads
    // too); the rest waits for the next call.
    static constexpr size_t RECEIVE_BUDGET = 4096;

    // Over inner; now gives monotonic nanoseconds (tests pass their own).
    explicit CallerTerminalLine(std::unique_ptr<machine::LineEndpoint> inner, int64_t (*now)() = nullptr);

    size_t receive(uint8_t* buf, size_t max) override;
    // Bytes for the door not yet taken, a held ESC or unfinished sequence
    // whose wait is over, or bytes waiting in the line below.
    bool input_buffered() override;
    int64_t input_due_ns() override;
    void send(const uint8_t* data, size_t n) override;
    // The line below's own answer: the stage changes no modem line.
    machine::ModemLines modem_lines() override { return inner_->modem_lines(); }
    // Sends a sequence still held, then closes the line below.
    void close() override;

private:
    // Where the caller's input stands: typed text, after ESC, inside a CSI
    // sequence (csi_bytes_ of it read), after ESC [ [, inside an SS3
    // sequence, inside a string, after ESC inside a string.
    enum class In { Text, Escape, Csi, LinuxKey, Ss3, String, StringEscape };
    // Where the door's output stands: text, after ESC, inside ESC [.
    enum class Out { Text, Escape, Csi };
    static constexpr int MAX_PARAMS = 16;

    // One byte from the line.
    void take(uint8_t b);
    // A sequence cut short by b: what came of it is dropped, b read afresh.
    void cut_short(uint8_t b);
    // The end of SS3 sequence final: a keypad key arrives as its byte.
    void ss3_final(uint8_t final);
    // True while a held ESC or an unfinished sequence has waited its time.
    bool wait_over() const;
    // A look found nothing more: a held ESC arrives, an unfinished
    // sequence ends.
    void end_wait();

    // One door byte.
    void put(uint8_t b, std::string& out);
    // A door byte outside escape sequences.
    void text(uint8_t b, std::string& out);
    // A byte of the escape sequence being held.
    void sequence(uint8_t b, std::string& out);
    // The CSI sequence held, ended by final.
    void csi_sequence(uint8_t final, std::string& out);
    // Sends the sequence held as it stands; back to text.
    void release(std::string& out);
    // Selects the door's colours again if a line feed reset them.
    void restore(std::string& out);

    int64_t (*now_)();
    In in_ = In::Text;
    bool ss3_params_ = false;  // the SS3 sequence has parameters: no keypad key
    size_t csi_bytes_ = 0;     // bytes after ESC [ so far
    int64_t deadline_ns_ = 0;  // when a held ESC or unfinished sequence has waited
    std::string input_;        // bytes for the door; input_pos_ already taken
    size_t input_pos_ = 0;

    Out out_ = Out::Text;
    std::string held_;  // the door's escape sequence being read, from its ESC
    int params_[MAX_PARAMS] = {};
    int param_count_ = 0;
    bool private_ = false;        // a marker or intermediate: not a sequence ANSI.SYS acts on
    machine::Rendition colours_;  // what the door's colour sequences selected
    bool colours_reset_ = false;  // a line feed went out after ESC [ 0 m, not yet restored
};

}  // namespace host
