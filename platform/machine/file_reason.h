// Opening a host file to read it, and why a file cannot be read, in a few
// words for the sysop. The DOS file services (platform/dos_files.cpp), the
// command interpreter's COPY and the set-up check open files this one way,
// so that all of them give the same reasons.
//
//   open_without_waiting(host_path)        open for reading, never waiting on
//                                          a FIFO or a device
//   open_regular_for_reading(host_path, &reason)
//                                          the same, and only a regular file;
//                                          why not in reason
//   unreadable_reason(host_path)           "" when the file opens as a regular
//                                          file for reading; else why not
//   file_error_reason(error)               an errno value as those words
//
// The reasons: the C library's English text of the error with its first
// letter in lower case ("permission denied", "too many open files", "no such
// file or directory", "input/output error"), "is a directory", or what the
// file is instead of a regular one ("a FIFO, not a regular file", "a socket,
// ...", "a device, ..."). Nothing in them comes from the file's contents.
#pragma once
#include <string>

struct stat;

namespace machine {

// Opens a host file for reading without waiting for a FIFO's writer or a
// device's line (O_NONBLOCK, never as a controlling terminal), then makes
// its reads block again. Returns the descriptor, or -1 with errno set. An
// open that a signal interrupted is tried again.
int open_without_waiting(const std::string& host_path);

// Opens a host file as open_without_waiting does and keeps it only when the
// descriptor shows a regular file, whose status then goes to *status (when
// given). Returns the descriptor, or -1 with errno set (EISDIR for a
// directory, EINVAL for another file that is not regular) and *reason the
// words for the sysop.
int open_regular_for_reading(const std::string& host_path, std::string* reason,
                             struct stat* status = nullptr);

// Why the file at host_path cannot be read as a regular file; "" when it
// can. It is opened as above and closed again at once; nothing is read.
std::string unreadable_reason(const std::string& host_path);

// The words for an errno value: its English text, first letter in lower case.
std::string file_error_reason(int error);

}  // namespace machine
