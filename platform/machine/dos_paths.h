// DOS paths on the host file system: the pure mapping from a DOS path
// ("C:\BBS\DOOR.SYS", "menus/main.txt", "..\DOORS") to a host path, and
// back from the host's current directory to its DOS form. Nothing here
// touches the host: the directory lookups come in through DosPathContext,
// so the rules can be tested on a made-up file tree.
//
// Index
//   DosPathContext     drive roots, current drive, host current directory,
//                      and the two lookups (exists, list_dir)
//   map_dos_path       DOS path -> host path, or a DOS error code
//   map_dos_new_path   the same, with the last component kept as written
//   dos_path_is_directory_form  "C:", "OUT\", "..": written as a directory
//   dos_names_match    two names equal without regard to ASCII case
//   dos_path_drive     the drive a DOS path names (or the current one)
//   dos_cwd_text       host current directory -> "C:\BBS\DOORS"
//   normalise_host_dir a host directory made absolute and lexically clean
//   host_path_within   whether a host path lies at or below a directory
//   host_directory_of  the directory part of a host path
//
// The rules:
//   - "\" and "/" both separate components; empty components and "." are
//     dropped; ".." goes up one, but never above the drive's root.
//   - "X:" (any letter, either case) at the start selects drive X. A drive
//     with no root is absent: every path on it is "path not found".
//   - After the drive, a path starting with a separator starts at the
//     drive's root. A relative path on the current drive starts at the
//     host's current directory; on any other drive at the drive's root.
//   - When the host's current directory is not below the current drive's
//     root, relative paths on that drive start at the current directory
//     and may go up to the host's "/" (the same view dos_cwd_text gives).
//   - When the host's current directory cannot be read, a relative path on
//     the current drive is "path not found": it has no place to start.
//   - Each component is looked up in its directory: the exact name when it
//     exists, otherwise the first name in sorted (byte) order that matches
//     without regard to ASCII case, otherwise the name as written (so a
//     file can be created under it).
//   - An empty path is "file not found".
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace machine {

// Everything map_dos_path needs to know about the host.
struct DosPathContext {
    // Host directory per drive (0 = A:): absolute and normalised; "" = absent.
    std::array<std::string, 26> drive_root;
    // The current drive (0 = A:, 2 = C:).
    int current_drive = 2;
    // The host's current directory, absolute and normalised; "" when it
    // cannot be read (removed while the door ran, or longer than the host
    // allows a path to be).
    std::string host_cwd = "/";
    // True when a host path names an existing file or directory.
    std::function<bool(const std::string& host_path)> exists;
    // Fills names with the entries of a host directory (not "." or "..");
    // false when the directory cannot be read.
    std::function<bool(const std::string& host_dir, std::vector<std::string>& names)> list_dir;
};

// The result of a mapping: error 0 and a host path, or a DOS error code
// (2 file not found for an empty path, 3 path not found for an absent drive
// or a relative path while the current directory cannot be read).
struct MappedPath {
    int error = 0;
    std::string host_path;
};

// Maps a DOS path to a host path by the rules above.
MappedPath map_dos_path(const std::string& dos_path, const DosPathContext& context);

// Maps a DOS path by the same rules, except that the last component is
// kept as written: the name a file is to be made under, which no name of
// another case in its directory may stand in for. ("." and ".." at the end
// keep their meaning.)
MappedPath map_dos_new_path(const std::string& dos_path, const DosPathContext& context);

// True when a DOS path is written as a directory: nothing after the drive,
// a separator at the end, or "." or ".." as its last component.
bool dos_path_is_directory_form(const std::string& dos_path);

// True when two names are equal without regard to ASCII case.
bool dos_names_match(const std::string& a, const std::string& b);

// The drive a DOS path is on: its "X:" prefix, else the current drive.
int dos_path_drive(const std::string& dos_path, int current_drive);

// The DOS form of the host's current directory on the current drive:
// "C:\" and the components below the drive's root joined by "\", host case
// kept. When the directory is not below the root, its whole host path is
// shown below the current drive's letter ("C:\home\sysop"), which is where
// relative paths on that drive go, though an absolute DOS path of that form
// would map below the drive's root instead. "" when the host's current
// directory cannot be read.
std::string dos_cwd_text(const DosPathContext& context);

// Makes a host directory absolute (against cwd) and lexically clean: no
// "." or ".." components, no doubled or trailing "/" (except "/" itself).
std::string normalise_host_dir(const std::string& dir, const std::string& cwd);

// True when path is dir itself or lies below it (both normalised).
bool host_path_within(const std::string& path, const std::string& dir);

// The part of a host path before its last "/": "/" for a name in the root,
// "." for a bare name.
std::string host_directory_of(const std::string& path);

}  // namespace machine
