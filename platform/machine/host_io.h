// Writes to host descriptors that the machine and the host bindings share.
//   write_all   every byte of a buffer, through short writes and signals
#pragma once
#include <cstddef>

namespace machine {

// Writes all of data to fd, going on after short writes and retrying after
// signals (EINTR); false on any other error.
bool write_all(int fd, const char* data, size_t size);

}  // namespace machine
