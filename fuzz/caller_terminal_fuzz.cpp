// Fuzzes the caller's terminal stage of every line in both directions over
// a loopback line, on a clock the input moves. The input is a run of
// chunks: a header byte (its top two bits: 01 the door sends, 10 time
// passes, else the caller sends; the low 6 bits the length, or for time
// the tenths of the stage's wait) and that many bytes. Checked: the door
// never receives more than the caller sent, and exactly what was sent when
// it holds no ESC, however the chunks and receives split it and whenever
// time passes; the caller never receives a NUL, and what the door sends
// reaches it unchanged while the door has sent no ESC or NUL. Build with
// -DPENDREL_FUZZ=ON and clang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/caller_terminal_line.h"
#include "platform/ascii.h"
#include "platform/machine/line.h"

namespace {

using ascii::ESC, ascii::NUL;
constexpr uint8_t KIND_MASK = 0xC0, FROM_DOOR = 0x40, TIME_PASSES = 0x80;  // else the caller's
constexpr uint8_t LENGTH_MASK = 0x3F;
// How much the door asks for in one receive (the UART takes small bites).
constexpr size_t RECEIVE_BITE = 16;

int64_t fuzz_now = 0;
int64_t now() { return fuzz_now; }

// Receives everything waiting into door_input, in small bites.
void drain(host::CallerTerminalLine& line, std::string& door_input) {
    uint8_t buf[RECEIVE_BITE];
    while (line.input_buffered()) {
        const size_t n = line.receive(buf, sizeof buf);
        if (n > sizeof buf) abort();
        if (n == 0 && !line.input_buffered()) return;
        door_input.append(reinterpret_cast<const char*>(buf), n);
    }
}

}  // namespace

// One input: the chunks played in order on a fresh stage.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_now = 0;
    auto inner = std::make_unique<machine::LoopbackLine>();
    machine::LoopbackLine* caller = inner.get();
    host::CallerTerminalLine line(std::move(inner), now);
    std::string door_input, caller_sent;
    bool door_plain = true;  // the door has sent no ESC and no NUL yet
    size_t at = 0;
    while (at < size) {
        const uint8_t header = data[at++];
        size_t n = header & LENGTH_MASK;
        const uint8_t kind = header & KIND_MASK;
        if (kind == TIME_PASSES) {
            fuzz_now += static_cast<int64_t>(n) * host::CallerTerminalLine::KEY_SEQUENCE_WAIT_NS / 10;
            drain(line, door_input);
            continue;
        }
        if (n > size - at) n = size - at;
        const std::string chunk(reinterpret_cast<const char*>(data + at), n);
        at += n;
        if (kind == FROM_DOOR) {
            const size_t before = caller->from_door.size();
            line.send(data + at - n, n);
            const std::string sent = caller->from_door.substr(before);
            if (sent.find(static_cast<char>(NUL)) != std::string::npos) abort();
            door_plain = door_plain && chunk.find_first_of(std::string("\x1b\0", 2)) == std::string::npos;
            if (door_plain && sent != chunk) abort();
        } else {
            caller->to_door.insert(caller->to_door.end(), chunk.begin(), chunk.end());
            caller_sent += chunk;
            drain(line, door_input);
        }
    }
    drain(line, door_input);
    if (door_input.size() > caller_sent.size()) abort();
    if (caller_sent.find(static_cast<char>(ESC)) == std::string::npos && door_input != caller_sent) abort();
    return 0;
}
