// The session log's writers: an appended file, or syslog.
#include "host/session_log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/machine/dos_paths.h"

namespace host {

namespace {

// Mode of a log file that the door creates (the umask applies).
constexpr mode_t LOG_FILE_MODE = 0644;

// How the log file is opened: appended to, created when absent, never
// through a symbolic link, never waiting (a FIFO without a reader fails at
// once), never becoming the controlling terminal, closed on exec.
constexpr int LOG_OPEN_FLAGS = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The uid of root, whose files a door of any user may append to.
constexpr uid_t ROOT_UID = 0;

// Why the file open on fd may not be the log, or "" when it may: it must
// be a regular file of one name only, owned by the door's effective user
// or root, so that nothing another user put in the log's place (a FIFO, a
// device, a hard link to one of the door user's files) is written to.
std::string refusal_of(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return "a symbolic link";  // only an O_PATH look sees the link itself
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid() && st.st_uid != ROOT_UID) return "owned by another user";
    if (st.st_nlink != 1) return "a file with other links";
    return "";
}

// One line to a file opened at first use and kept open; the whole line in
// one write() on an O_APPEND descriptor.
class FileLog {
public:
    explicit FileLog(std::string path) : path_(std::move(path)) {}
    ~FileLog() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

    // Writes "time text\n"; false with *why on failure.
    bool write(const std::string& time, const std::string& text, std::string* why) {
        if (fd_ < 0 && !open_log(why)) return false;
        const std::string line = time + " " + text + "\n";
        ssize_t n;
        do {
            n = ::write(fd_, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return fail(why);
        if (static_cast<size_t>(n) != line.size()) {
            *why = path_ + ": the line was cut short (disk full?)";
            return false;
        }
        return true;
    }

private:
    // Opens the log file and checks it through its descriptor; false with
    // *why when it cannot be opened or is not a file the door may write.
    // (O_NONBLOCK stays set: it changes nothing for a regular file.)
    bool open_log(std::string* why) {
        int fd = ::open(path_.c_str(), LOG_OPEN_FLAGS, LOG_FILE_MODE);
        if (fd < 0 && (errno == ELOOP || errno == ENXIO)) {
            // O_NOFOLLOW met a link; O_NONBLOCK met a FIFO with no reader.
            *why = path_ + (errno == ELOOP ? ": a symbolic link" : ": not a regular file");
            return false;
        }
        if (fd < 0) return fail(why);
        std::string refusal = refusal_of(fd);
        if (!refusal.empty()) {
            ::close(fd);
            *why = path_ + ": " + refusal;
            return false;
        }
        fd_ = fd;
        return true;
    }

    // Sets *why from errno; returns false.
    bool fail(std::string* why) const {
        *why = path_ + ": " + std::strerror(errno);
        return false;
    }

    std::string path_;
    int fd_ = -1;
};

// The text to syslog, opened at the first line.
bool syslog_write(const std::string& text) {
    static bool opened = false;
    if (!opened) {
        openlog("pendrel", LOG_PID | LOG_NDELAY, LOG_USER);
        opened = true;
    }
    syslog(LOG_INFO, "%s", text.c_str());
    return true;
}

}  // namespace

// Looks without opening the file for writing: an O_PATH descriptor of the
// name itself (a link is not followed), checked by the writer's own rule.
std::string log_file_refusal(const std::string& path) {
    int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        const std::string directory = machine::host_directory_of(path);
        if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return "cannot be made in " + directory + ": " + std::strerror(errno);
        return "";
    }
    if (fd < 0) return std::strerror(errno);
    std::string refusal = refusal_of(fd);
    ::close(fd);
    if (refusal.empty() && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        refusal = std::strerror(errno);
    return refusal;
}

// A file writer shared by the copies of the function, or syslog.
machine::SessionLogWriter make_session_log_writer(const LogSetting& setting) {
    switch (setting.kind) {
    case LogSetting::Kind::None: return nullptr;
    case LogSetting::Kind::Syslog:
        return [](const std::string&, const std::string& text, std::string*) { return syslog_write(text); };
    case LogSetting::Kind::File: {
        auto log = std::make_shared<FileLog>(setting.path);
        return [log](const std::string& time, const std::string& text, std::string* why) {
            return log->write(time, text, why);
        };
    }
    }
    return nullptr;
}

}  // namespace host
