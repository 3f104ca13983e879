// DOS file services: open and close by handle (3Dh, 3Eh), and buffered
// streams in DOS text or binary mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/dos.h"
#include "platform/machine/dos_state.h"

namespace {

// Text files larger than this are refused rather than read into memory.
constexpr off_t TEXT_FILE_LIMIT = 16 * 1024 * 1024;

// DOS text mode's end-of-file byte and carriage return.
using ascii::CTRL_Z;
using ascii::CR;
using ascii::LF;

// The directory part of a host path ("/" for a name in the root).
std::string host_parent(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// True when a host path is an existing directory.
bool is_host_dir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The DOS error code for a failed host open of path.
int dos_error_of(int error, const std::string& path) {
    switch (error) {
    case ENOENT: return is_host_dir(host_parent(path)) ? DOS_ERROR_FILE_NOT_FOUND : DOS_ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DOS_ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_ERROR_TOO_MANY_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return DOS_ERROR_ACCESS_DENIED;
    default: {
        // Something is there but cannot be opened (a socket, a device).
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? DOS_ERROR_ACCESS_DENIED : DOS_ERROR_FILE_NOT_FOUND;
    }
    }
}

// Opens a host file for reading without blocking on a FIFO or device;
// returns the descriptor (blocking again) or -1 with errno set. An open
// that a signal interrupted is tried again.
int open_host_for_reading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Opens a mapped DOS path as a regular host file for reading; -1 with
// errno set when it is missing, not a regular file, or unreadable.
int open_regular_file(const char* dos_path) {
    machine::MappedPath mapped = machine::map_dos_path_on_host(dos_path);
    if (mapped.error != 0) {
        errno = ENOENT;
        return -1;
    }
    int fd = open_host_for_reading(mapped.host_path);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        ::close(fd);
        errno = directory ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

// Reads a whole file of at most limit bytes; false (errno set) on a read
// error or a file over the limit.
bool read_whole_file(int fd, std::string& data, off_t limit) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > limit) {
        errno = EFBIG;
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (static_cast<off_t>(data.size() + n) > limit) {
            errno = EFBIG;
            return false;
        }
        data.append(buf, static_cast<size_t>(n));
    }
}

// DOS text mode: CR LF becomes LF, and the first Ctrl-Z ends the text.
std::string dos_text_of(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == CTRL_Z) break;
        if (c == CR && i + 1 < raw.size() && raw[i + 1] == LF) continue;
        text += c;
    }
    return text;
}

// A read-only stream over text that the stream owns.
struct TextCookie {
    std::string text;
    size_t position = 0;
};

// Stream read: the next bytes of the text.
ssize_t text_read(void* cookie, char* buf, size_t size) {
    TextCookie* t = static_cast<TextCookie*>(cookie);
    size_t n = std::min(size, t->text.size() - t->position);
    std::memcpy(buf, t->text.data() + t->position, n);
    t->position += n;
    return static_cast<ssize_t>(n);
}

// Stream seek within the text (beyond its end is refused).
int text_seek(void* cookie, off64_t* offset, int whence) {
    TextCookie* t = static_cast<TextCookie*>(cookie);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<off64_t>(t->position)
                                        : static_cast<off64_t>(t->text.size());
    off64_t target = base + *offset;
    if (target < 0 || target > static_cast<off64_t>(t->text.size())) {
        errno = EINVAL;
        return -1;
    }
    t->position = static_cast<size_t>(target);
    *offset = target;
    return 0;
}

// Stream close: frees the text.
int text_close(void* cookie) {
    delete static_cast<TextCookie*>(cookie);
    return 0;
}

// Opens a DOS text-mode stream over the translated contents of fd (closed here).
FILE* open_text_stream(int fd) {
    std::string raw;
    bool ok = read_whole_file(fd, raw, TEXT_FILE_LIMIT);
    int saved = errno;
    ::close(fd);
    if (!ok) {
        errno = saved;
        return nullptr;
    }
    TextCookie* cookie = new TextCookie{dos_text_of(raw), 0};
    cookie_io_functions_t functions{text_read, nullptr, text_seek, text_close};
    FILE* stream = ::fopencookie(cookie, "r", functions);
    if (stream == nullptr) delete cookie;
    return stream;
}

}  // namespace

int dos_open(const char* path, uint8_t mode, int* handle) {
    (void)mode;  // every open is for reading; sharing modes mean nothing here
    machine::MappedPath mapped = machine::map_dos_path_on_host(path);
    if (mapped.error != 0) return mapped.error;
    machine::DosState& state = machine::dos_state();
    int slot = 0;
    while (slot < machine::DOS_HANDLE_COUNT && state.host_fd[slot] >= 0) ++slot;
    if (slot == machine::DOS_HANDLE_COUNT) return DOS_ERROR_TOO_MANY_FILES;
    int fd = open_host_for_reading(mapped.host_path);
    if (fd < 0) return dos_error_of(errno, mapped.host_path);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return DOS_ERROR_ACCESS_DENIED;
    }
    state.host_fd[slot] = fd;
    if (handle) *handle = machine::DOS_FIRST_HANDLE + slot;
    return 0;
}

int dos_close(int handle) {
    int slot = handle - machine::DOS_FIRST_HANDLE;
    machine::DosState& state = machine::dos_state();
    if (slot < 0 || slot >= machine::DOS_HANDLE_COUNT || state.host_fd[slot] < 0)
        return DOS_ERROR_INVALID_HANDLE;
    ::close(state.host_fd[slot]);
    state.host_fd[slot] = -1;
    return 0;
}

FILE* dos_fopen(const char* path, const char* mode) {
    std::string m = mode ? mode : "";
    bool binary = m == "rb";
    bool text = m == "r" || m == "rt";
    if (!binary && !text) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = open_regular_file(path);
    if (fd < 0) return nullptr;
    if (text) return open_text_stream(fd);
    FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) ::close(fd);
    return stream;
}
