// The session log's writers: an appended file, or syslog.
#include "host/session_log_writer.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace host {

namespace {

// Mode of a log file that the door creates (the umask applies).
constexpr mode_t LOG_FILE_MODE = 0644;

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
        if (fd_ < 0)
            fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, LOG_FILE_MODE);
        if (fd_ < 0) return fail(why);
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
