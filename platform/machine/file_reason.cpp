// Why a host file cannot be read.
#include "platform/machine/file_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace machine {

// The kinds a stat can tell apart.
const char* file_kind(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "a special file";
}

// Opens without waiting, looks through the descriptor, closes.
std::string unreadable_reason(const std::string& host_path) {
    int fd;
    do {
        fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A directory opens for reading; a socket does not (ENXIO): say what it is.
        struct stat st {};
        if (errno == ENXIO && ::stat(host_path.c_str(), &st) == 0)
            return std::string("not a regular file but ") + file_kind(st);
        return std::strerror(errno);
    }
    struct stat st {};
    std::string reason;
    if (::fstat(fd, &st) != 0) reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode)) reason = std::string("not a regular file but ") + file_kind(st);
    ::close(fd);
    return reason;
}

}  // namespace machine
