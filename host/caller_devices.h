// Which terminals and files carry the caller, so that the sysop's console
// is never one of them. Every check compares the devices themselves (the
// device number of a terminal, the one behind /dev/tty included; device
// and inode of anything else), never their names or the settings that
// named them.
//
// Index
//   DeviceIdentity        what an open file or path is, for comparing
//   identify_descriptor   the identity of an open descriptor
//   note_caller_descriptor  the caller's line uses it
//   carries_caller        true for a device some caller's line uses
//   watch_caller_devices  a call after every new device noted (the console
//                         lets go of a terminal that turned out to be the
//                         caller's)
#pragma once
#include <sys/types.h>

#include <string>

namespace host {

// An open file or path as a thing: a terminal or other character device by
// its device number, anything else by file system device and inode.
struct DeviceIdentity {
    bool character = false;  // a character device: only rdev counts
    dev_t rdev = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    // The same device, or the same file.
    bool same_as(const DeviceIdentity& other) const;
};

// The identity of the file open on fd; false when fd is not open. For a
// terminal it is the terminal behind the descriptor (TIOCGDEV), so /dev/tty
// opened by a process is the very pty it stands for.
bool identify_descriptor(int fd, DeviceIdentity* out);

// Notes the file open on fd as one the caller's line uses.
void note_caller_descriptor(int fd);

// True when identity is a device or file noted as the caller's.
bool carries_caller(const DeviceIdentity& identity);

// Calls watch(context) after every device noted from now on, until
// unwatch_caller_devices(context).
void watch_caller_devices(void (*watch)(void* context), void* context);
void unwatch_caller_devices(void* context);

// Forgets every device noted and every watch (tests).
void reset_caller_devices();

}  // namespace host
