// Writes to host descriptors.
#include "platform/machine/host_io.h"

#include <unistd.h>

#include <cerrno>

namespace machine {

// Short writes go on; EINTR is retried.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace machine
