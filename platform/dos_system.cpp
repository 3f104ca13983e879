// The command interpreter of the virtual PC. It knows two commands: COPY,
// done here as a binary copy that replaces the target in one rename (so the
// target is whole or absent, whatever happens mid-copy; a failed write
// leaves it absent, never old; a link in its place is replaced, not
// followed; the file is made under its name exactly as written), and
// COMMAND, the sysop's interactive shell, run by the function dos_configure
// was given.
// File names never reach a host shell.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine/dos_paths.h"
#include "platform/machine/dos_state.h"
#include "platform/machine/file_reason.h"
#include "platform/machine/host_io.h"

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

// Copies every byte from one descriptor to the other; false on an error.
bool copy_bytes(int from, int to) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!machine::write_all(to, buf, static_cast<size_t>(n))) return false;
    }
}

// The mode a new file is given before the umask: read and write for all.
constexpr mode_t NEW_FILE_MODE = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// What tells one file from another: its device and inode numbers.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
};

// The identity of what st describes.
FileId file_id(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

// True when st describes one of the files in ids.
bool is_one_of(const struct stat& st, const std::vector<FileId>& ids) {
    for (const FileId& id : ids)
        if (id.dev == st.st_dev && id.ino == st.st_ino) return true;
    return false;
}

// The process's file creation mask (read without changing it for long).
mode_t current_umask() {
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// True when a host path is a directory, itself or through a symbolic link.
bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A host directory and a name in it joined into one path.
std::string host_join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Blocks every signal while it lives, so that the COPY record and the file
// it names change together as far as a signal handler can tell.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Flushes a directory's entries to disk, so a rename in it survives a crash.
void sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// How an old target is opened to be emptied: never through a symbolic
// link, never waiting on a FIFO or device, never as a controlling terminal.
constexpr int EMPTY_OPEN_FLAGS = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// True when st is a regular file of the door's (effective) user.
bool is_own_regular_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// Empties the old target that looked describes, through a descriptor
// checked to be that very file: a regular file of the door's user, the
// device and inode that were looked at. A link, another user's file, or
// anything put in its place since the look is left as it is.
void empty_old_target(const std::string& target, const struct stat& looked) {
    if (!is_own_regular_file(looked)) return;
    int fd = ::open(target.c_str(), EMPTY_OPEN_FLAGS);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && is_own_regular_file(st) && is_one_of(st, {file_id(looked)}) &&
        ::ftruncate(fd, 0) == 0)
        ::fsync(fd);
    ::close(fd);
}

// Removes the old target of a copy that failed part way (or another
// spelling of its name), so that an older file of that name is never taken
// for the new copy (a batch file that runs DOOR.BAT would otherwise run the
// previous door). looked is what lstat found there. The name is removed,
// never followed; where the directory refuses that, the door user's own
// file is emptied instead (see empty_old_target). A directory is left alone.
void remove_old_target(const std::string& target, const std::string& dir, const struct stat& looked) {
    if (S_ISDIR(looked.st_mode)) return;
    machine::DosState& state = machine::dos_state();
    if (state.old_target_looked_at) state.old_target_looked_at(target);
    if (::unlink(target.c_str()) == 0) {
        sync_directory(dir);
        return;
    }
    empty_old_target(target, looked);
}

// Looks at the old target and removes it (above), when there is one.
void remove_old_target(const std::string& target, const std::string& dir) {
    struct stat looked;
    if (::lstat(target.c_str(), &looked) == 0) remove_old_target(target, dir, looked);
}

// Removes what stands under the other spellings of the target's name in its
// directory (door.bat beside DOOR.BAT), except directories and the files in
// keep. DOS knows one file per name whatever its case, and a spelling left
// over would hold an older door for whatever looks the name up that way.
void remove_other_spellings(const std::string& target, const std::vector<FileId>& keep) {
    std::string dir = host_dir_name(target);
    std::string name = host_base_name(target);
    std::vector<std::string> names;
    machine::DosPathContext context = machine::dos_path_context();
    if (!context.list_dir || !context.list_dir(dir, names)) return;
    for (const std::string& other : names) {
        if (other == name || !machine::dos_names_match(other, name)) continue;
        std::string path = host_join(dir, other);
        struct stat looked;
        if (::lstat(path.c_str(), &looked) != 0 || is_one_of(looked, keep)) continue;
        remove_old_target(path, dir, looked);
    }
}

// Makes the new, empty temporary file beside target (mode 0600, created
// exclusively, so nothing that stood there is opened) and records it for
// the signal handlers. Returns its descriptor, or -1.
int make_temporary(const std::string& target) {
    std::string pattern = host_join(host_dir_name(target), "." + host_base_name(target) + ".XXXXXX");
    machine::DosCopyTemporary& temporary = machine::dos_copy_temporary();
    if (pattern.size() >= sizeof temporary.path) return -1;
    SignalsBlocked blocked;
    int fd;
    do {  // mkostemp leaves its own name in the pattern: each try starts afresh
        pattern.copy(temporary.path, pattern.size());
        temporary.path[pattern.size()] = '\0';
        fd = ::mkostemp(temporary.path, O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) temporary.armed.store(true);
    return fd;
}

// Renames the recorded temporary file over target; false when refused.
bool rename_temporary(const std::string& target) {
    machine::DosCopyTemporary& temporary = machine::dos_copy_temporary();
    SignalsBlocked blocked;
    if (::rename(temporary.path, target.c_str()) != 0) return false;
    temporary.armed.store(false);
    return true;
}

// Removes the recorded temporary file (after a failed copy).
void discard_temporary() {
    SignalsBlocked blocked;
    machine::dos_remove_copy_temporary();
}

// Writes the source's bytes to a new file beside target and renames it over
// target, which is replaced whatever it was (a symbolic link included; a
// directory refuses). The new file has the mode of any new file, and the
// other spellings of the target's name are removed. Returns "" or the
// message that tells what failed; after a failure neither the new file nor
// an older target is left.
std::string replace_file(int source_fd, FileId source, const std::string& target,
                         const std::string& target_name) {
    std::string dir = host_dir_name(target);
    int out = make_temporary(target);
    if (out < 0) {
        remove_old_target(target, dir);
        remove_other_spellings(target, {source});
        return "File creation error - " + target_name + "\r\n";
    }
    mode_t mode = NEW_FILE_MODE & ~current_umask();
    struct stat made;
    bool ok = copy_bytes(source_fd, out) && ::fchmod(out, mode) == 0 && ::fsync(out) == 0 &&
              ::fstat(out, &made) == 0;
    // A close that a signal interrupted has still released the descriptor
    // (Linux), and the bytes are on the disk already: not a failure.
    ok = (::close(out) == 0 || errno == EINTR) && ok;
    if (!ok || !rename_temporary(target)) {
        discard_temporary();
        remove_old_target(target, dir);
        remove_other_spellings(target, {source});
        return "Insufficient disk space\r\n";
    }
    remove_other_spellings(target, {source, file_id(made)});
    sync_directory(dir);
    return "";
}

// The DOS name a copy goes to: the target as written, or, when the target is
// written as a directory ("OUT\", ".", "C:"), the source's name in it.
std::string target_file_name(const std::string& target, const std::string& source_host_path) {
    if (!machine::dos_path_is_directory_form(target)) return target;
    bool bare_drive = target.size() == 2 && target[1] == ':';
    bool ends_in_separator = !target.empty() && (target.back() == '\\' || target.back() == '/');
    return target + (bare_drive || ends_in_separator ? "" : "\\") + host_base_name(source_host_path);
}

// COPY source target: a binary copy of one file. Returns 0 when copied, 1 when not.
int copy_command(const std::vector<std::string>& words) {
    std::vector<std::string> names;
    for (size_t i = 1; i < words.size(); ++i)
        if (!is_switch(words[i])) names.push_back(words[i]);
    if (names.empty()) return copy_failed("Required parameter missing\r\n");
    if (names.size() > 2) return copy_failed("Too many parameters - " + names[2] + "\r\n");
    if (names.size() == 1) names.push_back(".");  // DOS copies into the current directory

    machine::MappedPath source = machine::map_dos_path_on_host(names[0].c_str());
    if (source.error != 0) return copy_failed("File not found - " + names[0] + "\r\n");
    std::string target_name = target_file_name(names[1], source.host_path);
    machine::MappedPath target = machine::map_dos_new_path_on_host(target_name.c_str());
    if (target.error != 0) return copy_failed("Invalid directory\r\n");

    // The source: a regular file, or the reason it cannot be read.
    std::string why;
    struct stat source_stat;
    int in = machine::open_regular_for_reading(source.host_path, &why, &source_stat);
    if (in < 0 && (errno == ENOENT || errno == ENOTDIR))
        return copy_failed("File not found - " + names[0] + "\r\n");
    if (in < 0) return copy_failed("Access denied - " + names[0] + " (" + why + ")\r\n");

    // The file DOS would take the target's name for, matched without regard
    // to case, must not be the source; a directory in the target's own
    // place (or a link to one) is never written into.
    struct stat target_stat;
    std::string same_name = machine::map_dos_path_on_host(target_name.c_str()).host_path;
    if (::stat(same_name.c_str(), &target_stat) == 0 && is_one_of(target_stat, {file_id(source_stat)})) {
        ::close(in);
        return copy_failed("File cannot be copied onto itself\r\n");
    }
    if (is_directory(target.host_path)) {
        ::close(in);
        return copy_failed("A directory stands in the way - " + target_name + "\r\n");
    }

    std::string failure = replace_file(in, file_id(source_stat), target.host_path, names[1]);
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
