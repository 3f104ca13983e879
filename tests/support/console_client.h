// The sysop's end of a console socket in a test: the next screen message.
#pragma once
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>

#include "host/console_wire.h"
#include "platform/machine/screen.h"

namespace console_client {

// The next screen message on fd within seconds (real time), decoded into
// screen; false when none came.
inline bool next_screen(int fd, double seconds, machine::TextScreen& screen) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        uint8_t message[host::RECEIVE_BUFFER];
        const ssize_t n = recv(fd, message, sizeof message, 0);
        if (n > 0 && message[0] == host::MSG_SCREEN && host::decode_screen(message, size_t(n), screen))
            return true;
    }
    return false;
}

}  // namespace console_client
