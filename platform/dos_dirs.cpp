// DOS drive and directory services (19h, 0Eh, 47h, 3Bh) over the host's
// current directory. The current drive's current directory is the host's
// current directory; any other drive's current directory is its root.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/machine/dos_state.h"

// The current drive, 0 for A:.
int dos_getdisk() { return machine::dos_state().current_drive; }

// Selecting a drive that has no root does nothing, as on DOS. When the host's
// current directory is not on the new drive, the host moves to its root,
// so that relative paths on the new drive stay on it.
void dos_setdisk(int drive) {
    machine::DosState& state = machine::dos_state();
    if (drive < 0 || drive >= 26 || state.drive_root[drive].empty()) return;
    if (drive == state.current_drive) return;
    machine::DosPathContext context = machine::dos_path_context();
    const std::string& root = state.drive_root[drive];
    if (!machine::host_path_within(context.host_cwd, root) && ::chdir(root.c_str()) != 0) return;
    state.current_drive = drive;
}

// The current directory in its DOS form, when it can be read and fits in
// size bytes.
char* dos_getcwd(char* buf, int size) {
    std::string text = machine::dos_cwd_text(machine::dos_path_context());
    if (text.empty() || buf == nullptr || size <= 0 || text.size() + 1 > static_cast<size_t>(size))
        return nullptr;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return buf;
}

// The DOS error for a failed host lookup or change of directory.
int directory_error(int error) {
    return error == EACCES ? DOS_ERROR_ACCESS_DENIED : DOS_ERROR_PATH_NOT_FOUND;
}

// Only the current drive has a current directory of its own, so a path on
// another drive is checked (it must be a directory) but changes nothing.
// The current drive's directory is opened once, as a directory, and the
// host moves to what was opened (fchdir), so the directory checked is the
// one moved to.
int dos_chdir(const char* path) {
    machine::MappedPath mapped = machine::map_dos_path_on_host(path);
    if (mapped.error != 0) return DOS_ERROR_PATH_NOT_FOUND;
    int fd = ::open(mapped.host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return directory_error(errno);
    int current = machine::dos_state().current_drive;
    int result = 0;
    if (machine::dos_path_drive(path, current) == current && ::fchdir(fd) != 0)
        result = directory_error(errno);
    ::close(fd);
    return result;
}
