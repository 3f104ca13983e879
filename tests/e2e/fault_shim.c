/* A disk that misbehaves for one file, for the end-to-end fault tests.
 * Preloaded into the door (LD_PRELOAD), it makes chosen calls on the files
 * whose last path component is FAULT_SHIM_NAME (compared without regard to
 * case; temporary names that contain it count too) fail with an error:
 *
 *   FAULT_SHIM_NAME   the file name, e.g. DOOR.BAT
 *   FAULT_SHIM_OPS    comma-separated: open, create, write, fsync, rename, read,
 *                     getfl, signal
 *   FAULT_SHIM_ERRNO  ENOSPC (default), EIO, EACCES, EROFS or EBADF
 *   FAULT_SHIM_SIGNAL the signal number for the signal op
 *
 * open     open() and openat() of the file fail (an unreadable file, even
 *          for root)
 * create   mkstemp() and mkostemp() of a name that contains it fail
 * write    write() to a descriptor open on it fails
 * fsync    fsync() and fdatasync() of it fail
 * rename   rename() onto it fails
 * read     read() of it fails
 * getfl    fcntl(F_GETFL) of a descriptor open on it fails (its flags
 *          cannot be read)
 * signal   write() to a descriptor open on it first raises FAULT_SHIM_SIGNAL
 *          (a signal that arrives in the middle of writing the file), then
 *          goes on as usual if the process is still there
 *
 * Every other call goes to the C library unchanged. Root is not stopped
 * by permissions, which is why the tests need this to refuse a file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

/* The settings, read once. */
static const char* fault_name;
static char fault_ops[128];
static int fault_errno = ENOSPC;
static int fault_signal;
static int fault_ready;

/* Reads the settings from the environment. */
static void load_settings(void) {
    if (fault_ready) return;
    fault_ready = 1;
    fault_name = getenv("FAULT_SHIM_NAME");
    const char* ops = getenv("FAULT_SHIM_OPS");
    snprintf(fault_ops, sizeof fault_ops, ",%s,", ops ? ops : "");
    const char* e = getenv("FAULT_SHIM_ERRNO");
    if (e == NULL || strcmp(e, "ENOSPC") == 0) fault_errno = ENOSPC;
    else if (strcmp(e, "EIO") == 0) fault_errno = EIO;
    else if (strcmp(e, "EACCES") == 0) fault_errno = EACCES;
    else if (strcmp(e, "EROFS") == 0) fault_errno = EROFS;
    else if (strcmp(e, "EBADF") == 0) fault_errno = EBADF;
    const char* sig = getenv("FAULT_SHIM_SIGNAL");
    fault_signal = sig ? atoi(sig) : 0;
}

/* True when op is one of the calls to fail. */
static int op_enabled(const char* op) {
    char needle[32];
    load_settings();
    if (fault_name == NULL || *fault_name == '\0') return 0;
    snprintf(needle, sizeof needle, ",%s,", op);
    return strstr(fault_ops, needle) != NULL;
}

/* True when the path's last component is the file (exact, any case). */
static int names_file(const char* path) {
    if (path == NULL) return 0;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    return strcasecmp(base, fault_name) == 0;
}

/* True when the last component contains the file's name (a temporary file
 * made for it, such as .DOOR.BAT.abc123). */
static int names_file_or_temporary(const char* path) {
    if (path == NULL) return 0;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    return strcasestr(base, fault_name) != NULL;
}

/* True when fd is a regular file whose name contains the file's name. */
static int fd_is_file(int fd) {
    struct stat st;
    char link[64], path[4096];
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return names_file_or_temporary(path);
}

/* The C library's own function of that name. */
static void* real(const char* name) { return dlsym(RTLD_NEXT, name); }

/* The mode argument of an open that creates a file. */
// A table laid out by hand: the formatter leaves it as it is.
// clang-format off
#define OPEN_MODE(flags, mode)                         \
    do {                                               \
        if ((flags) & (O_CREAT | O_TMPFILE)) {         \
            va_list ap;                                \
            va_start(ap, flags);                       \
            mode = va_arg(ap, int);                    \
            va_end(ap);                                \
        }                                              \
    } while (0)
// clang-format on

int open(const char* path, int flags, ...) {
    int mode = 0;
    OPEN_MODE(flags, mode);
    if (op_enabled("open") && names_file(path)) {
        errno = fault_errno;
        return -1;
    }
    return ((int (*)(const char*, int, ...))real("open"))(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    int mode = 0;
    OPEN_MODE(flags, mode);
    if (op_enabled("open") && names_file(path)) {
        errno = fault_errno;
        return -1;
    }
    return ((int (*)(const char*, int, ...))real("open64"))(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    int mode = 0;
    OPEN_MODE(flags, mode);
    if (op_enabled("open") && names_file(path)) {
        errno = fault_errno;
        return -1;
    }
    return ((int (*)(int, const char*, int, ...))real("openat"))(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    int mode = 0;
    OPEN_MODE(flags, mode);
    if (op_enabled("open") && names_file(path)) {
        errno = fault_errno;
        return -1;
    }
    return ((int (*)(int, const char*, int, ...))real("openat64"))(dirfd, path, flags, mode);
}

int mkstemp(char* template) {
    if (op_enabled("create") && names_file_or_temporary(template)) {
        errno = fault_errno;
        return -1;
    }
    return ((int (*)(char*))real("mkstemp"))(template);
}

int mkostemp(char* template, int flags) {
    if (op_enabled("create") && names_file_or_temporary(template)) {
        errno = fault_errno;
        return -1;
    }
    return ((int (*)(char*, int))real("mkostemp"))(template, flags);
}

ssize_t write(int fd, const void* buf, size_t n) {
    if (op_enabled("signal") && fault_signal > 0 && fd_is_file(fd)) raise(fault_signal);
    if (op_enabled("write") && fd_is_file(fd)) {
        errno = fault_errno;
        return -1;
    }
    return ((ssize_t(*)(int, const void*, size_t))real("write"))(fd, buf, n);
}

ssize_t read(int fd, void* buf, size_t n) {
    if (op_enabled("read") && fd_is_file(fd)) {
        errno = fault_errno;
        return -1;
    }
    return ((ssize_t(*)(int, void*, size_t))real("read"))(fd, buf, n);
}

int fsync(int fd) {
    if (op_enabled("fsync") && fd_is_file(fd)) {
        errno = fault_errno;
        return -1;
    }
    return ((int (*)(int))real("fsync"))(fd);
}

int fdatasync(int fd) {
    if (op_enabled("fsync") && fd_is_file(fd)) {
        errno = fault_errno;
        return -1;
    }
    return ((int (*)(int))real("fdatasync"))(fd);
}

int rename(const char* from, const char* to) {
    if (op_enabled("rename") && names_file(to)) {
        errno = fault_errno;
        return -1;
    }
    return ((int (*)(const char*, const char*))real("rename"))(from, to);
}

/* fcntl's third argument, whatever its type (an int or a pointer). */
#define FCNTL_ARG(cmd, arg)      \
    do {                         \
        va_list ap;              \
        va_start(ap, cmd);       \
        arg = va_arg(ap, void*); \
        va_end(ap);              \
    } while (0)

/* True (errno set) when this fcntl is an F_GETFL to fail. */
static int getfl_fails(int fd, int cmd) {
    if (cmd != F_GETFL || !op_enabled("getfl") || !fd_is_file(fd)) return 0;
    errno = fault_errno;
    return 1;
}

int fcntl(int fd, int cmd, ...) {
    void* arg;
    FCNTL_ARG(cmd, arg);
    if (getfl_fails(fd, cmd)) return -1;
    return ((int (*)(int, int, ...))real("fcntl"))(fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
    void* arg;
    FCNTL_ARG(cmd, arg);
    if (getfl_fails(fd, cmd)) return -1;
    return ((int (*)(int, int, ...))real("fcntl64"))(fd, cmd, arg);
}
