// The DOS side of the virtual PC: its drives, current drive, open handles,
// the sysop's command shell, and the test hooks of the DOS services in
// platform/dos.h (files, directories, programs, memory).
//
// Index
//   DosState                 the state the DOS services share; each machine
//                            has its own (Machine::dos()), so a boot starts
//                            from nothing
//   dos_configure            drive roots and the command shell, at boot
//   dos_path_context         the host facts map_dos_path needs, right now
//   map_dos_path_on_host             a DOS path mapped on the real host
//   map_dos_new_path_on_host         the same, the last component kept as written
//   DosCopyTemporary / dos_copy_temporary()  the file a COPY is writing
//   dos_remove_copy_temporary  removes it; safe in a signal handler
//   dos_fail_next_allocations  test hook: make dos_malloc fail
//   dos_set_console_hook     test hook: where COPY's messages go
//   DosState::old_target_looked_at  test hook: between COPY's look at an
//                            old target and what it does to it
//
// A machine whose configuration names no drive has one, C:, standing for
// the host's "/", and no command shell.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/machine/dos_paths.h"

namespace machine {

// Handles dos_open gives out: DOS numbers 5 and up (0 to 4 are the standard
// devices), as many as DOS's usual FILES=20 allows.
constexpr int DOS_FIRST_HANDLE = 5;
constexpr int DOS_HANDLE_COUNT = 15;

// The state the DOS services share: one machine's, made with it. Handles
// still open when the machine goes are closed with it.
struct DosState {
    std::array<std::string, 26> drive_root;     // normalised host directories; "" absent
    int current_drive = 2;                      // 0 = A:
    std::function<int()> command_shell;         // "COMMAND"; nullptr: none
    std::array<int, DOS_HANDLE_COUNT> host_fd;  // per handle: host descriptor, -1 free
    int failing_allocations = 0;                // dos_malloc calls still to fail
    std::function<void(uint8_t)> console_hook;  // COPY's messages; nullptr: dos_console_out
    // The last file service that failed (dos_extended_error): its DOS
    // error code (0 before any), the DOS path it was given, and why.
    int error_code = 0;
    std::string error_path;
    std::string error_reason;
    // Test hook: called with the host path of an old target (or another
    // spelling of it) after COPY has looked at it and before it acts on it,
    // so a test can swap the file in between as another user could.
    std::function<void(const std::string&)> old_target_looked_at;
    DosState();
    ~DosState();
    DosState(const DosState&) = delete;
    DosState& operator=(const DosState&) = delete;
};

// Sets the host directory of each drive of state (drive_root[0] is A:; ""
// means absent, except C: which then stands for "/") and the function that
// runs the sysop's interactive shell for "COMMAND" (nullptr: none).
// Relative roots are taken against the host's current directory (a
// relative root while that cannot be read leaves its drive absent, C:
// too); existing roots are resolved through symbolic links. Makes C: the
// current drive.
void dos_configure(DosState& state, const std::string drive_root[26], std::function<int()> command_shell);

// The DOS state of the booted machine.
DosState& dos_state();

// The path context of the real host: drive roots, current drive, the host's
// current directory, and lookups through stat() and readdir().
DosPathContext dos_path_context();

// Maps a DOS path on the real host (map_dos_path over dos_path_context()).
MappedPath map_dos_path_on_host(const char* dos_path);

// Maps a DOS path on the real host, keeping its last component as written
// (map_dos_new_path over dos_path_context()): where a file is to be made.
MappedPath map_dos_new_path_on_host(const char* dos_path);

// Room for a temporary file's host path, its terminating zero included.
constexpr size_t DOS_TEMPORARY_PATH_SIZE = 4096 + 64;

// The temporary file a COPY is writing, kept in fixed storage so that a
// signal that ends the process can remove it. path holds the name while
// armed is true; COPY arms it only with signals blocked, once the file
// exists, and disarms it before it renames or removes the file.
struct DosCopyTemporary {
    char path[DOS_TEMPORARY_PATH_SIZE] = {};
    std::atomic<bool> armed{false};
};

// The one record of the temporary file a COPY is writing.
DosCopyTemporary& dos_copy_temporary();

// Removes the temporary file a COPY is writing, if there is one, and
// disarms the record. Async-signal-safe (unlink only): the fatal-signal
// handlers call it before the process ends.
void dos_remove_copy_temporary();

// Test hook: the next count calls of dos_malloc return nullptr (0 stops it).
void dos_fail_next_allocations(int count);

// Test hook: the DOS command interpreter's messages (COPY's "1 file(s)
// copied", "Bad command or file name") go to hook, one byte at a time,
// instead of dos_console_out. nullptr puts dos_console_out back.
void dos_set_console_hook(std::function<void(uint8_t)> hook);

// Writes text through the console hook (or dos_console_out), byte by byte.
void dos_message(const char* text);

}  // namespace machine
