// Standard output of a scenario's child, captured in a temporary file.
#include "tests/harness/stdout_capture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace harness {

// Everything the body printed on the host's standard output (fd 1 is an
// unlinked temporary file from capture_stdout).
std::string captured_stdout() {
    fflush(stdout);
    std::string out;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(STDOUT_FILENO, buf, sizeof buf, at);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

// Standard output of the child goes to an unlinked temporary file (outside
// the scenario directory) that the results carry back.
void capture_stdout() {
    fflush(stdout);
    std::string path = (std::filesystem::temp_directory_path() / "pendrel-stdout-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return;
    unlink(path.c_str());
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

}  // namespace harness
