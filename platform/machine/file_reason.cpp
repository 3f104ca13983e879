// Opening a host file to read it, and the reasons it cannot be read.
#include "platform/machine/file_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace machine {

namespace {

// The words for a file that is not a regular one.
std::string not_regular_reason(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return file_error_reason(EISDIR);
    return std::string("not a regular file but ") + file_kind(st);
}

}  // namespace

int open_without_waiting(const std::string& host_path) {
    int fd;
    do {
        fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Blocking again, when its flags can be read (-1 would set them all,
    // O_DIRECT among them, and then every read fails).
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int open_regular_for_reading(const std::string& host_path, std::string* reason, struct stat* status) {
    int fd = open_without_waiting(host_path);
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        // A socket cannot be opened at all (ENXIO): say what stands there.
        bool special = error == ENXIO && ::stat(host_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        *reason = special ? not_regular_reason(st) : file_error_reason(error);
        errno = special ? EINVAL : error;
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        *reason = file_error_reason(error);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        *reason = not_regular_reason(st);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    if (status != nullptr) *status = st;
    return fd;
}

std::string unreadable_reason(const std::string& host_path) {
    std::string reason;
    int fd = open_regular_for_reading(host_path, &reason);
    if (fd >= 0) ::close(fd);
    return reason;
}

std::string file_error_reason(int error) {
    const char* text = ::strerrordesc_np(error);  // English, whatever the locale
    return text != nullptr ? text : "Unknown error " + std::to_string(error);
}

// The kinds a stat can tell apart.
const char* file_kind(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "a special file";
}

}  // namespace machine
