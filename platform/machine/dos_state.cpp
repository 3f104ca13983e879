// The DOS state of the virtual PC and its bindings to the host's file system.
#include "platform/machine/dos_state.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/machine/machine.h"

namespace machine {

namespace {

// The host's current directory, or "" when it cannot be read (removed, or
// longer than PATH_MAX): never a stand-in, so that nothing meant for the
// current directory lands anywhere else.
std::string host_cwd() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return "";
    return buf;
}

// True when a host path names something that exists.
bool host_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Reads the names in a host directory; false when it cannot be read.
bool host_list_dir(const std::string& dir, std::vector<std::string>& names) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    while (struct dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return true;
}

// A drive root made absolute, clean and, when it exists, free of symlinks;
// "" (no drive) for a relative one while the current directory cannot be
// read.
std::string resolve_root(const std::string& dir) {
    std::string cwd = dir[0] == '/' ? "/" : host_cwd();
    if (cwd.empty()) return "";
    std::string clean = normalise_host_dir(dir, cwd);
    char real[PATH_MAX];
    if (::realpath(clean.c_str(), real) != nullptr) return real;
    return clean;
}

// The temporary file of the COPY in progress; a plain global, so a signal
// handler never meets a guarded static initialiser.
DosCopyTemporary copy_temporary;

}  // namespace

DosState::DosState() {
    drive_root[2] = "/";
    host_fd.fill(-1);
}

// The handles the door left open go with their machine.
DosState::~DosState() {
    for (int fd : host_fd) {
        if (fd >= 0) ::close(fd);
    }
}

DosState& dos_state() { return current().dos(); }

void dos_configure(DosState& state, const std::string drive_root[26], std::function<int()> command_shell) {
    for (int i = 0; i < 26; ++i)
        state.drive_root[i] = drive_root[i].empty() ? "" : resolve_root(drive_root[i]);
    if (drive_root[2].empty()) state.drive_root[2] = "/";
    state.current_drive = 2;
    state.command_shell = std::move(command_shell);
}

DosPathContext dos_path_context() {
    DosState& state = dos_state();
    DosPathContext context;
    context.drive_root = state.drive_root;
    context.current_drive = state.current_drive;
    context.host_cwd = host_cwd();
    context.exists = host_exists;
    context.list_dir = host_list_dir;
    return context;
}

MappedPath map_dos_path_on_host(const char* dos_path) {
    return map_dos_path(dos_path ? dos_path : "", dos_path_context());
}

MappedPath map_dos_new_path_on_host(const char* dos_path) {
    return map_dos_new_path(dos_path ? dos_path : "", dos_path_context());
}

DosCopyTemporary& dos_copy_temporary() { return copy_temporary; }

void dos_remove_copy_temporary() {
    if (!copy_temporary.armed.exchange(false)) return;
    ::unlink(copy_temporary.path);
}

void dos_fail_next_allocations(int count) { dos_state().failing_allocations = count > 0 ? count : 0; }

void dos_set_console_hook(std::function<void(uint8_t)> hook) { dos_state().console_hook = std::move(hook); }

void dos_message(const char* text) {
    DosState& state = dos_state();
    for (const char* p = text; *p; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (state.console_hook) state.console_hook(c);
        else dos_console_out(c);
    }
}

}  // namespace machine
