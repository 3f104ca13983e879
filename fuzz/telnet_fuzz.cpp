// Fuzzes the telnet filter of the ",telnet" option in both directions over a
// loopback line. The input is a run of chunks: a header byte (top bit set:
// the door sends, clear: the caller sends; the low 7 bits the length) and
// that many bytes. Checked: what the door sends reaches the caller with
// every FFh doubled and nothing else changed or added; what the caller
// sends reaches the door never longer than it was sent, and, when it holds
// no FFh (no telnet command), exactly as sent with the LF or NUL after each
// CR removed and DEL turned into BS, however the chunks and receives split
// it. (Never longer: whatever compression a client announces, nothing is
// inflated.) Build with
// -DPENDREL_FUZZ=ON and clang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/telnet_line.h"
#include "platform/ascii.h"
#include "platform/machine/line.h"

namespace {

// Telnet's "interpret as command" byte, doubled when it is data.
constexpr uint8_t IAC = 0xFF;
// The Backspace key as Unix telnet clients send it, and as the door gets it.
using ascii::DEL, ascii::BS;
// The header bit that makes a chunk the door's output.
constexpr uint8_t FROM_DOOR = 0x80;
constexpr uint8_t LENGTH_MASK = 0x7F;
// How much the door asks for in one receive (the UART takes small bites).
constexpr size_t RECEIVE_BITE = 16;

// data with every FFh doubled, as the caller must see it.
std::string escaped(const uint8_t* data, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += static_cast<char>(data[i]);
        if (data[i] == IAC) out += static_cast<char>(IAC);
    }
    return out;
}

// Receives everything waiting into door_input, in small bites.
void drain(host::TelnetLine& telnet, std::string& door_input) {
    uint8_t buf[RECEIVE_BITE];
    for (;;) {
        const size_t n = telnet.receive(buf, sizeof buf);
        if (n == 0) return;
        if (n > sizeof buf) abort();
        door_input.append(reinterpret_cast<const char*>(buf), n);
    }
}

// What the door must receive for plain data: an LF or NUL right after a CR
// is dropped (one such byte per CR), and DEL (a Backspace key) is BS.
std::string folded(const std::string& sent) {
    std::string out;
    bool after_cr = false;
    for (char c : sent) {
        if (c == DEL) c = BS;
        if (after_cr && (c == '\n' || c == '\0')) {
            after_cr = false;
            continue;
        }
        after_cr = c == '\r';
        out += c;
    }
    return out;
}

}  // namespace

// One input: the chunks played in order on a fresh filter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto inner = std::make_unique<machine::LoopbackLine>();
    machine::LoopbackLine* caller = inner.get();
    host::TelnetLine telnet(std::move(inner));
    std::string door_input;
    std::string caller_sent;
    size_t at = 0;
    while (at < size) {
        const uint8_t header = data[at++];
        size_t n = header & LENGTH_MASK;
        if (n > size - at) n = size - at;
        if ((header & FROM_DOOR) != 0) {
            if (!telnet.clear_to_send()) abort();  // a loopback peer always reads
            const size_t before = caller->from_door.size();
            telnet.send(data + at, n);
            if (caller->from_door.compare(before, std::string::npos, escaped(data + at, n)) != 0) abort();
        } else {
            caller->to_door.insert(caller->to_door.end(), data + at, data + at + n);
            caller_sent.append(reinterpret_cast<const char*>(data + at), n);
            drain(telnet, door_input);
        }
        at += n;
    }
    drain(telnet, door_input);
    if (door_input.size() > caller_sent.size()) abort();
    if (caller_sent.find(static_cast<char>(IAC)) == std::string::npos && door_input != folded(caller_sent))
        abort();
    return 0;
}
