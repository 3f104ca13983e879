// Telnet on the caller's line, through libtelnet.
#include "host/telnet_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ascii.h"

namespace host {

namespace {

// What we agree to: us = what we will do, him = what we ask of the client.
const telnet_telopt_t TELOPTS[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr size_t READ_CHUNK = 512;

constexpr unsigned char IAC = TELNET_IAC, SB = TELNET_SB, SE = TELNET_SE, WILL = TELNET_WILL,
                        DONT = TELNET_DONT;
using ascii::DEL, ascii::BS;
// What a COMPRESS2 subnegotiation's option byte is changed to: an option
// number that neither libtelnet nor this line gives any meaning.
constexpr unsigned char INERT_OPTION = 0xEF;

}  // namespace

// The protocol state machine over the inner line.
TelnetLine::TelnetLine(std::unique_ptr<machine::LineEndpoint> inner) : FilterLine(std::move(inner)) {
    telnet_ = telnet_init(TELOPTS, &TelnetLine::on_event, 0, this);
}

// Frees the protocol state.
TelnetLine::~TelnetLine() {
    if (telnet_ != nullptr) telnet_free(telnet_);
}

// The line below opens only when the protocol state could be made.
machine::LineOpen TelnetLine::open() {
    if (telnet_ == nullptr) {
        std::fprintf(stderr, "pendrel: the telnet protocol cannot be set up: out of memory\n");
        return machine::LineOpen::Failed;
    }
    return inner_->open();
}

// Announces echo and suppress-go-ahead, asks for binary.
void TelnetLine::start() {
    if (started_) return;
    started_ = true;
    if (!inner_->carrier()) return;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

// Data to the door, protocol bytes to the inner line; the rest (options
// answered by the table, commands, subnegotiations, errors) needs nothing.
void TelnetLine::on_event(telnet_t*, telnet_event_t* ev, void* self) {
    auto* line = static_cast<TelnetLine*>(self);
    switch (ev->type) {
    case TELNET_EV_DATA: line->take_data(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND:
        // An answer to the client's own commands is dropped while the
        // client is not reading: a flood of commands must not queue
        // answers without end.
        if (line->receiving_ && !line->inner_->clear_to_send()) break;
        line->inner_->send(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
        break;
    default: break;
    }
}

// CR LF and CR NUL become CR, also when split between two reads; DEL
// becomes BS.
void TelnetLine::take_data(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = data[i] == DEL ? BS : data[i];
        if (after_cr_ && (c == '\n' || c == '\0')) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = c == '\r';
        input_ += c;
    }
}

// Follows the framing as libtelnet reads it: a byte after IAC other than
// IAC or SE ends a subnegotiation and is read as a command, so IAC SB always
// starts one, inside another or not. Where libtelnet drops a subnegotiation
// that outgrows its buffer and reads on as data, the two agree again at the
// next IAC, which is all that matters here.
void TelnetLine::disarm_compression(char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        switch (framing_) {
        case Framing::Data:
            if (b == IAC) framing_ = Framing::Command;
            break;
        case Framing::Option: framing_ = Framing::Data; break;
        case Framing::SubOption:
            if (b == TELNET_TELOPT_COMPRESS2) data[i] = static_cast<char>(INERT_OPTION);
            framing_ = Framing::Sub;
            break;
        case Framing::Sub:
            if (b == IAC) framing_ = Framing::SubCommand;
            break;
        case Framing::SubCommand:
            if (b == SE) {
                framing_ = Framing::Data;
                break;
            }
            if (b == IAC) {
                framing_ = Framing::Sub;
                break;
            }
            [[fallthrough]];  // the subnegotiation ends; b is a command
        case Framing::Command:
            framing_ = b == SB                  ? Framing::SubOption
                       : b >= WILL && b <= DONT ? Framing::Option
                                                : Framing::Data;
            break;
        }
    }
}

// Reads from the inner line until there is data for the door, nothing more,
// or RECEIVE_WORK_LIMIT bytes were read and all dropped.
size_t TelnetLine::receive(uint8_t* buf, size_t max) {
    start();
    for (size_t read = 0; input_pos_ == input_.size();) {
        if (read >= RECEIVE_WORK_LIMIT) return nothing_for_door(read);
        input_.clear();
        input_pos_ = 0;
        char chunk[READ_CHUNK];
        size_t n = inner_->receive(reinterpret_cast<uint8_t*>(chunk), sizeof chunk);
        if (n == 0) return nothing_for_door(read);
        read += n;
        disarm_compression(chunk, n);
        receiving_ = true;
        telnet_recv(telnet_, chunk, n);
        receiving_ = false;
    }
    size_t take = std::min(max, input_.size() - input_pos_);
    std::memcpy(buf, input_.data() + input_pos_, take);
    input_pos_ += take;
    return take;
}

// FFh doubled; everything else as the door sent it.
void TelnetLine::send(const uint8_t* data, size_t n) {
    start();
    telnet_send(telnet_, reinterpret_cast<const char*>(data), n);
}

// Starts the protocol at first use.
bool TelnetLine::clear_to_send() {
    start();
    return inner_->clear_to_send();
}

// Starts the protocol at first use.
bool TelnetLine::carrier() {
    start();
    return inner_->carrier();
}

// Starts the protocol at first use.
void TelnetLine::wait_fds(std::vector<pollfd>& fds) {
    start();
    inner_->wait_fds(fds);
}

}  // namespace host
