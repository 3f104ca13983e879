// Why a host file cannot be read, in a few words for the sysop.
//
//   unreadable_reason(host_path)   "" when the file opens for reading as a
//                                  regular file; else why not ("Permission
//                                  denied", "not a regular file but a FIFO",
//                                  "Too many open files", ...)
//   file_kind(st)                  "a regular file", "a FIFO", "a device" ...
//
// The file is opened the way the DOS services open a file to read (see
// platform/dos_files.cpp): without waiting, so a FIFO or a device without
// its other end never holds the caller up, and looked at through the
// descriptor. It is closed again at once; nothing is read or written.
#pragma once
#include <sys/stat.h>

#include <string>

namespace machine {

// What kind of file st describes, for a message: "a regular file", "a
// directory", "a FIFO", "a socket", "a device" or "a special file".
const char* file_kind(const struct stat& st);

// Why the file at host_path cannot be read as a regular file; "" when it can.
std::string unreadable_reason(const std::string& host_path);

}  // namespace machine
