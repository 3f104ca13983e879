// The file presence test, the tick delay and the field limits.
#include "session/utility.h"

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "serial/serial_port.h"

// Returns 0 when the file opens (it is closed again at once) or DOS refuses
// it with access denied; 1 for every other failure.
int16_t file_missing(const char* path) {
    int handle = 0;
    int error = dos_open(path, DOS_OPEN_READ | DOS_SHARE_DENY_NONE, &handle);
    if (error == 0) {
        dos_close(handle);
        return 0;
    }
    if (error == DOS_ERROR_ACCESS_DENIED) return 0;
    return 1;
}

// Reads the BIOS tick count and returns its low 16 bits. A midnight flag
// that the read reports (and so clears) is handed on to DOS, which then
// advances its date.
static uint16_t read_ticks() {
    uint8_t midnight = 0;
    const uint32_t ticks = timer_read_ticks(&midnight);
    if (midnight != 0) {
        pokeb(BIOS_DATA_SEGMENT, BIOS_MIDNIGHT_FLAG, 1);
        DosTime now;
        dos_gettime(&now);
    }
    return static_cast<uint16_t>(ticks);
}

// True when the serial line is open and its carrier has dropped. Only
// looks: the door is ended by the next send or receive, as always.
static int caller_gone() { return serial_port.is_open != 0 && serial_carrier() == 0; }

// Busy-waits for n changes of the BIOS tick count; returns 0. The pauses
// are there for the caller to read what was sent, so a wait ends at the
// next tick once the caller has hung up: the door then ends at once, and
// the BBS does not wait up to two seconds for a line nobody is on.
int16_t tick_delay(uint16_t n) {
    uint16_t last = read_ticks();
    uint16_t counted = 0;
    while (counted < n) {
        uint16_t now = read_ticks();
        if (now == last) continue;
        last = now;
        ++counted;
        if (caller_gone()) break;
    }
    return 0;
}

// value, or INT16_MIN or INT16_MAX when it lies beyond them.
int16_t clamp16(long long value) {
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(value);
}

// value, or INT32_MIN or INT32_MAX when it lies beyond them.
int32_t clamp32(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}
