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
#include "platform/machine/file_reason.h"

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

// Notes a failed file service for dos_extended_error.
void note_failure(int code, const char* dos_path, const std::string& reason) {
    machine::DosState& state = machine::dos_state();
    state.error_code = code;
    state.error_path = dos_path != nullptr ? dos_path : "";
    state.error_reason = reason;
}

// Opens a mapped DOS path as a regular host file for reading; -1 when it is
// missing, not a regular file, or unreadable, with the failure noted.
int open_regular_file(const char* dos_path) {
    machine::MappedPath mapped = machine::map_dos_path_on_host(dos_path);
    if (mapped.error != 0) {
        note_failure(mapped.error, dos_path, machine::file_error_reason(ENOENT));
        errno = ENOENT;
        return -1;
    }
    std::string reason;
    int fd = machine::open_regular_for_reading(mapped.host_path, &reason);
    if (fd < 0) {
        const int error = errno;
        note_failure(dos_error_of(error, mapped.host_path), dos_path, reason);
        errno = error;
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

// Opens a DOS text-mode stream over the translated contents of fd (closed
// here), the file dos_path names; nullptr with the failure noted when it
// cannot be read.
FILE* open_text_stream(int fd, const char* dos_path) {
    std::string raw;
    bool ok = read_whole_file(fd, raw, TEXT_FILE_LIMIT);
    int saved = errno;
    ::close(fd);
    if (!ok) {
        note_failure(saved == EFBIG ? DOS_ERROR_NOT_ENOUGH_MEMORY : DOS_ERROR_READ_FAULT, dos_path,
                     machine::file_error_reason(saved));
        errno = saved;
        return nullptr;
    }
    TextCookie* cookie = new TextCookie{dos_text_of(raw), 0};
    cookie_io_functions_t functions{text_read, nullptr, text_seek, text_close};
    FILE* stream = ::fopencookie(cookie, "r", functions);
    if (stream == nullptr) {
        note_failure(DOS_ERROR_NOT_ENOUGH_MEMORY, dos_path, machine::file_error_reason(errno));
        delete cookie;
    }
    return stream;
}

// A read-only stream over a host file that reads as it goes; a read that
// fails is noted for dos_extended_error.
struct FileCookie {
    int fd;
    std::string dos_path;
};

// Stream read: the next bytes of the file; one that a signal interrupted is
// tried again.
ssize_t file_read(void* cookie, char* buf, size_t size) {
    FileCookie* f = static_cast<FileCookie*>(cookie);
    ssize_t n;
    do {
        n = ::read(f->fd, buf, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int error = errno;
        note_failure(DOS_ERROR_READ_FAULT, f->dos_path.c_str(), machine::file_error_reason(error));
        errno = error;
    }
    return n;
}

// Stream seek: the file's own offset.
int file_seek(void* cookie, off64_t* offset, int whence) {
    off64_t at = ::lseek64(static_cast<FileCookie*>(cookie)->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

// Stream close: the descriptor (released even when a signal interrupted the
// close) and the record.
int file_close(void* cookie) {
    FileCookie* f = static_cast<FileCookie*>(cookie);
    int result = ::close(f->fd) == 0 || errno == EINTR ? 0 : -1;
    delete f;
    return result;
}

// Opens a binary stream over fd (closed here when that fails), the file
// dos_path names.
FILE* open_binary_stream(int fd, const char* dos_path) {
    FileCookie* cookie = new FileCookie{fd, dos_path};
    cookie_io_functions_t functions{file_read, nullptr, file_seek, file_close};
    FILE* stream = ::fopencookie(cookie, "r", functions);
    if (stream == nullptr) {
        note_failure(DOS_ERROR_NOT_ENOUGH_MEMORY, dos_path, machine::file_error_reason(errno));
        ::close(fd);
        delete cookie;
    }
    return stream;
}

}  // namespace

int dos_open(const char* path, uint8_t mode, int* handle) {
    (void)mode;  // every open is for reading; sharing modes mean nothing here
    machine::MappedPath mapped = machine::map_dos_path_on_host(path);
    if (mapped.error != 0) {
        note_failure(mapped.error, path, machine::file_error_reason(ENOENT));
        return mapped.error;
    }
    machine::DosState& state = machine::dos_state();
    int slot = 0;
    while (slot < machine::DOS_HANDLE_COUNT && state.host_fd[slot] >= 0) ++slot;
    if (slot == machine::DOS_HANDLE_COUNT) {
        note_failure(DOS_ERROR_TOO_MANY_FILES, path, machine::file_error_reason(EMFILE));
        return DOS_ERROR_TOO_MANY_FILES;
    }
    int fd = machine::open_without_waiting(mapped.host_path);
    if (fd < 0) {
        const int error = errno;
        const int code = dos_error_of(error, mapped.host_path);
        note_failure(code, path, machine::file_error_reason(error));
        return code;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        note_failure(DOS_ERROR_ACCESS_DENIED, path, machine::file_error_reason(EISDIR));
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
    return text ? open_text_stream(fd, path) : open_binary_stream(fd, path);
}

DosExtendedError dos_extended_error() {
    const machine::DosState& state = machine::dos_state();
    return DosExtendedError{state.error_code, state.error_path.c_str(), state.error_reason.c_str()};
}
