// The ",telnet" option: the door owns the telnet protocol on its line (a
// socket, usually). Built on libtelnet.
//
// At first use it offers WILL ECHO, WILL SGA and DO BINARY. It agrees to
// BINARY both ways, to SGA both ways and to the client's DO ECHO; every other
// option is refused (DONT/WONT), NAWS and TTYPE included.
//
// Input: commands and subnegotiations are removed, IAC IAC arrives as one
// FFh byte, and CR LF and CR NUL arrive as one CR, so Enter counts once. A CR
// is always followed by a dropped LF or NUL, in binary mode too: clients
// differ in what they send for Enter once binary is agreed (CR, CR LF or
// CR NUL), and a door reading keys has no use for an LF right after a CR.
// DEL, which Unix telnet clients send for the Backspace key, arrives as BS,
// the PC's Backspace.
//
// Compression is never used either way. libtelnet, when built with zlib,
// starts inflating all further input as soon as a client sends the COMPRESS2
// subnegotiation (IAC SB 86 ... IAC SE), whether or not the option was ever
// agreed: a hostile client could then make the door inflate megabytes from
// every kilobyte it sends. So the raw input is followed just far enough to
// find the option byte of every subnegotiation, and a COMPRESS2 one is
// renumbered before libtelnet reads it; like any other subnegotiation it is
// then ignored, and what follows it is read as it stands. The door never
// starts compressing its own output.
// Output: a data byte FFh goes out as IAC IAC; nothing else is changed.
// Answers to the client's commands go out only while the line is clear to
// send; a client that floods commands and reads nothing gets no more.
#pragma once
#include <cstddef>  // libtelnet.h uses size_t without including it

#include <libtelnet.h>

#include <memory>
#include <string>

#include "host/line_filter.h"

namespace host {

class TelnetLine : public FilterLine {
public:
    explicit TelnetLine(std::unique_ptr<machine::LineEndpoint> inner);
    ~TelnetLine() override;

    // Fails when the protocol state could not be made; else the inner line's.
    machine::LineOpen open() override;
    size_t receive(uint8_t* buf, size_t max) override;
    // Decoded bytes not yet taken, or bytes waiting in the line below.
    bool input_buffered() override { return input_pos_ < input_.size() || inner_->input_buffered(); }
    void send(const uint8_t* data, size_t n) override;
    bool clear_to_send() override;
    bool carrier() override;
    void wait_fds(std::vector<pollfd>& fds) override;

private:
    // The connect-time offers, once.
    void start();
    // Appends received data bytes, folding CR LF and CR NUL into CR.
    void take_data(const char* data, size_t n);
    // Renumbers the option of any COMPRESS2 subnegotiation in raw input.
    void disarm_compression(char* data, size_t n);
    // libtelnet's event callback.
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);

    telnet_t* telnet_ = nullptr;
    std::string input_;  // data bytes for the door; input_pos_ already taken
    size_t input_pos_ = 0;
    bool after_cr_ = false;  // the last data byte was CR
    // Where the raw input stands in the telnet framing, for disarm_compression:
    // data, after IAC, the option of WILL/WONT/DO/DONT, the option of SB,
    // inside a subnegotiation, after IAC inside one.
    enum class Framing { Data, Command, Option, SubOption, Sub, SubCommand } framing_ = Framing::Data;
    bool started_ = false;
    bool receiving_ = false;  // inside telnet_recv: what libtelnet sends is an answer
};

}  // namespace host
