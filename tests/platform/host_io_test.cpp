// write_all: every byte of a buffer, in order, through short writes.
#include "platform/machine/host_io.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Does nothing: the signal is there to cut a blocked write() short.
void interrupt(int) {}

// Bytes waiting in the pipe whose read end is fd.
int queued(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// A pipe that holds less than the buffer: the writer blocks with the pipe
// full, a signal then makes write() return the part it wrote, and the rest
// must follow it, not the start again.
TEST(WriteAll, GoesOnWithTheRestAfterAShortWrite) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const int capacity = ::fcntl(p[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    std::string data(static_cast<size_t>(capacity) * 3, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i * 7 % 26);

    struct sigaction cut {
    }, old{};
    cut.sa_handler = interrupt;  // no SA_RESTART
    sigemptyset(&cut.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &cut, &old), 0);
    bool ok = false;
    std::thread writer([&] { ok = machine::write_all(p[1], data.data(), data.size()); });
    // The pipe full: the first write() has put in what fits and waits for
    // room with the rest, so the signal ends it short.
    for (int i = 0; i < 5000 && queued(p[0]) < capacity; ++i) ::usleep(1000);
    ASSERT_EQ(queued(p[0]), capacity);
    ::pthread_kill(writer.native_handle(), SIGUSR1);

    std::string got;
    char buf[1024];
    while (got.size() < data.size()) {
        pollfd pf{p[0], POLLIN, 0};
        if (::poll(&pf, 1, 5000) <= 0) break;
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    writer.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_TRUE(ok);
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "the bytes after the short write are not the rest of the buffer";
}

}  // namespace
