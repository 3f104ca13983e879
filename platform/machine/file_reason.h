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
//   file_kind(st)                          "a regular file", "a FIFO", "a device" ...
//
// The reasons: the C library's English text of the error ("Permission
// denied", "Too many open files", "No such file or directory", "Is a
// directory", "Input/output error"), or what stands there instead of a
// regular file ("not a regular file but a FIFO", "... but a socket", "...
// but a device"). Nothing in them comes from the file's contents.
#pragma once
#include <sys/stat.h>

#include <string>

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

// The words for an errno value: the C library's English text of it.
std::string file_error_reason(int error);

// What kind of file st describes, for a message: "a regular file", "a
// directory", "a FIFO", "a socket", "a device" or "a special file".
const char* file_kind(const struct stat& st);

}  // namespace machine
