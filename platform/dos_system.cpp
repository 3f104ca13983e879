// The command interpreter of the virtual PC. It knows two commands: COPY,
// done here as a binary copy that replaces the target in one rename (so the
// target is whole or absent, whatever happens mid-copy; a failed write
// leaves it absent, never old), and COMMAND, the sysop's interactive shell,
// run by the function dos_configure was given.
// File names never reach a host shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine/dos_state.h"

namespace {

// COPY's closing lines.
constexpr const char* COPIED_NONE = "        0 file(s) copied\r\n";
constexpr const char* COPIED_ONE = "        1 file(s) copied\r\n";

// Splits a command line at spaces and tabs.
std::vector<std::string> split_words(const char* command) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = command; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The word in upper case (ASCII letters only).
std::string upper(std::string word) {
    for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return word;
}

// True for a COPY switch such as /B, /A, /V, /Y or /-Y (a short word after
// one slash, so that a path written with forward slashes is not one).
bool is_switch(const std::string& word) {
    if (word.size() < 2 || word.size() > 3 || word[0] != '/') return false;
    for (size_t i = 1; i < word.size(); ++i)
        if (word[i] == '/' || word[i] == '\\' || word[i] == '.') return false;
    return true;
}

// Prints a message and the "0 file(s) copied" line; COPY's failure result.
int copy_failed(const std::string& message) {
    machine::dos_message(message.c_str());
    machine::dos_message(COPIED_NONE);
    return 1;
}

// The last component of a host path.
std::string host_base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory of a host path.
std::string host_dir_name(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all of data to fd; false on an error.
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

// Copies every byte from one descriptor to the other; false on an error.
bool copy_bytes(int from, int to) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write_all(to, buf, static_cast<size_t>(n))) return false;
    }
}

// The process's file creation mask (read without changing it for long).
mode_t current_umask() {
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Flushes a directory's entries to disk, so a rename in it survives a crash.
void sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Removes the old target of a copy that failed part way, so that an older
// file of that name is never taken for the new copy (a batch file that
// runs DOOR.BAT would otherwise run the previous door). Where the directory
// refuses the removal too, the old file is emptied instead. A directory in
// the target's place is left alone.
void remove_old_target(const std::string& target, const std::string& dir) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    if (::unlink(target.c_str()) == 0) {
        sync_directory(dir);
        return;
    }
    if (S_ISREG(st.st_mode) && ::truncate(target.c_str(), 0) == 0) {
        int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

// Writes the source's bytes to a new file beside target and renames it over
// target. Returns "" or the message that tells what failed; after a failure
// neither the new file nor an older target is left.
std::string replace_file(int source_fd, mode_t source_mode, const std::string& target,
                         const std::string& target_name) {
    struct stat existing;
    bool target_exists = ::stat(target.c_str(), &existing) == 0;
    mode_t mode = target_exists ? (existing.st_mode & 07777) : (source_mode & 0777 & ~current_umask());
    std::string dir = host_dir_name(target);
    std::string temp = dir + "/." + host_base_name(target) + ".XXXXXX";
    std::vector<char> temp_name(temp.begin(), temp.end());
    temp_name.push_back('\0');
    int out = ::mkostemp(temp_name.data(), O_CLOEXEC);
    if (out < 0) {
        remove_old_target(target, dir);
        return "File creation error - " + target_name + "\r\n";
    }
    bool ok = copy_bytes(source_fd, out) && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    if (ok && ::rename(temp_name.data(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp_name.data());
        remove_old_target(target, dir);
        return "Insufficient disk space\r\n";
    }
    sync_directory(dir);
    return "";
}

// COPY source target: a binary copy of one file. Returns 0 when copied, 1 when not.
int copy_command(const std::vector<std::string>& words) {
    std::vector<std::string> names;
    for (size_t i = 1; i < words.size(); ++i)
        if (!is_switch(words[i])) names.push_back(words[i]);
    if (names.empty()) return copy_failed("Required parameter missing\r\n");
    if (names.size() > 2) return copy_failed("Too many parameters - " + names[2] + "\r\n");
    if (names.size() == 1) names.push_back(".");  // DOS copies into the current directory

    machine::MappedPath source = machine::dos_map_path(names[0].c_str());
    machine::MappedPath target = machine::dos_map_path(names[1].c_str());
    if (source.error != 0) return copy_failed("File not found - " + names[0] + "\r\n");
    if (target.error != 0) return copy_failed("Invalid directory\r\n");

    int in = ::open(source.host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) {
        bool missing = errno == ENOENT || errno == ENOTDIR;
        return copy_failed((missing ? "File not found - " : "Access denied - ") + names[0] + "\r\n");
    }
    struct stat source_stat;
    if (::fstat(in, &source_stat) != 0 || !S_ISREG(source_stat.st_mode)) {
        ::close(in);
        return copy_failed("File not found - " + names[0] + "\r\n");
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);

    // A directory as target receives the file under its own name.
    struct stat target_stat;
    std::string target_path = target.host_path;
    if (::stat(target_path.c_str(), &target_stat) == 0 && S_ISDIR(target_stat.st_mode)) {
        std::string base = host_base_name(source.host_path);
        target_path = machine::dos_map_path((names[1] + "\\" + base).c_str()).host_path;
    }
    if (::stat(target_path.c_str(), &target_stat) == 0 && target_stat.st_dev == source_stat.st_dev &&
        target_stat.st_ino == source_stat.st_ino) {
        ::close(in);
        return copy_failed("File cannot be copied onto itself\r\n");
    }

    std::string failure = replace_file(in, source_stat.st_mode, target_path, names[1]);
    ::close(in);
    if (!failure.empty()) return copy_failed(failure);
    machine::dos_message(COPIED_ONE);
    return 0;
}

// COMMAND (or COMMAND.COM) with no arguments: the sysop's interactive shell.
int command_command(const std::vector<std::string>& words) {
    if (words.size() != 1) {
        machine::dos_message("Bad command or file name\r\n");
        return -1;
    }
    const std::function<int()>& shell = machine::dos_state().command_shell;
    return shell ? shell() : -1;
}

}  // namespace

// Runs a command line: COPY and COMMAND are known, anything else is a bad
// command. A blank line does nothing and succeeds; nullptr asks whether an
// interpreter exists (always).
int dos_system(const char* command) {
    if (command == nullptr) return 1;
    std::vector<std::string> words = split_words(command);
    if (words.empty()) return 0;
    std::string verb = upper(words[0]);
    if (verb == "COPY") return copy_command(words);
    if (verb == "COMMAND" || verb == "COMMAND.COM") return command_command(words);
    machine::dos_message("Bad command or file name\r\n");
    return -1;
}
