// Opening a host file to read it, and the reasons it cannot be read.
#include "platform/machine/file_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace machine {

namespace {

// What a file that is neither regular nor a directory is.
const char* kind_of(const struct stat& st) {
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "a special file";
}

// The words for a file that is not a regular one.
std::string not_regular_reason(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return file_error_reason(EISDIR);
    return std::string(kind_of(st)) + ", not a regular file";
}

// True when c is an ASCII upper-case letter.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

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
    std::string reason = text != nullptr ? text : "error " + std::to_string(error);
    // "Permission denied" becomes "permission denied"; a word in capitals stays.
    if (reason.size() > 1 && is_upper(reason[0]) && !is_upper(reason[1]))
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

}  // namespace machine
