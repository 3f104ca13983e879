// Host line endpoints on real descriptors: a socketpair, a pty standing in
// for a serial device, a loopback TCP caller; and the hang-up signals.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/host_state.h"
#include "host/line_fd.h"
#include "host/line_listen.h"
#include "host/line_tty.h"
#include "platform/machine/uart.h"
#include "platform/ports.h"

using host::FdLine;

namespace {

// Everything the peer can read now (non-blocking).
std::string drain(int fd) {
    std::string got;
    char buf[65536];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Bytes the line has for the door, waiting briefly for them to arrive.
std::string receive_all(machine::LineEndpoint& line) {
    std::string got;
    for (int tries = 0; tries < 50; ++tries) {
        uint8_t buf[256];
        size_t n = line.receive(buf, sizeof buf);
        if (n == 0) {
            if (!got.empty()) break;
            poll(nullptr, 0, 5);
            continue;
        }
        got.append(reinterpret_cast<char*>(buf), n);
    }
    return got;
}

// Writes text from the peer's side.
void put(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }

// A connected pair: the door's end in an FdLine, the caller's end kept.
struct SocketPair : ::testing::Test {
    int fds[2] = {-1, -1};
    std::unique_ptr<FdLine> line;
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        line = std::make_unique<FdLine>(fds[0], fds[0], true);
    }
    void TearDown() override {
        line.reset();
        if (fds[1] >= 0) close(fds[1]);
    }
    void send(const std::string& s) { line->send(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
};

TEST_F(SocketPair, BytesBothWays) {
    ASSERT_TRUE(line->carrier());
    put(fds[1], std::string("hi\xff\x00", 4));
    EXPECT_EQ(receive_all(*line), std::string("hi\xff\x00", 4));
    send("\r\nBye\xb0");
    EXPECT_EQ(line->queued(), 6u);
    line->flush(0);
    EXPECT_EQ(line->queued(), 0u);
    EXPECT_EQ(drain(fds[1]), "\r\nBye\xb0");
}

// What is still queued when the line closes reaches the caller before the
// descriptor is closed.
TEST_F(SocketPair, CloseWritesWhatIsQueued) {
    ASSERT_TRUE(line->carrier());
    send("Goodbye!\r\n");
    line->close();
    EXPECT_EQ(drain(fds[1]), "Goodbye!\r\n");
}

TEST_F(SocketPair, PeerCloseIsCarrierLossAndDeadLineNeverBlocks) {
    ASSERT_TRUE(line->carrier());
    close(fds[1]);
    fds[1] = -1;
    uint8_t b;
    EXPECT_EQ(line->receive(&b, 1), 0u);
    EXPECT_FALSE(line->carrier());
    EXPECT_TRUE(line->clear_to_send());
    send(std::string(200000, 'x'));
    EXPECT_EQ(line->queued(), 0u) << "sends to a dead line are dropped";
    std::vector<pollfd> fds_out;
    line->wait_fds(fds_out);
    EXPECT_TRUE(fds_out.empty()) << "nothing to wait on once dead";
}

TEST_F(SocketPair, WriteToResetPeerIsCarrierLoss) {
    ASSERT_TRUE(line->carrier());
    close(fds[1]);
    fds[1] = -1;
    send("hello");
    line->flush(0);  // EPIPE, without a SIGPIPE killing the test
    EXPECT_FALSE(line->carrier());
}

TEST_F(SocketPair, FullQueueIsNotClearToSendUntilThePeerReads) {
    ASSERT_TRUE(line->carrier());
    // Fill the socket buffer and then the queue while the caller reads nothing.
    std::string chunk(4096, 'a');
    size_t total = 0;
    for (int round = 0; round < 1000; ++round) {
        while (line->clear_to_send()) {
            send(chunk);
            total += chunk.size();
        }
        size_t before = line->queued();
        line->flush(0);
        if (line->queued() == before) break;  // the peer takes no more
    }
    EXPECT_FALSE(line->clear_to_send());
    EXPECT_GE(line->queued(), FdLine::OUTPUT_QUEUE_LIMIT);
    std::vector<pollfd> w;
    line->wait_fds(w);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].events, POLLIN | POLLOUT) << "an idle machine waits for room";
    std::string got;
    for (int i = 0; i < 1000 && got.size() < total; ++i) {
        got += drain(fds[1]);
        line->flush(10);
    }
    EXPECT_TRUE(line->clear_to_send()) << "room again once the caller reads";
    EXPECT_EQ(got.size(), total) << "nothing lost";
}

// Once full, the queue takes more only after the caller has read it down to
// half: a caller who reads a little at a time does not cost a wait per byte.
// (A pipe frees its buffer a page at a time, so the steps are exact.)
TEST(FdLine, AFullQueueWaitsUntilHalfOfItIsTaken) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    FdLine line(in[0], out[1], false);
    ASSERT_TRUE(line.carrier());
    const std::string chunk(4096, 'a');
    for (int round = 0; round < 1000 && line.clear_to_send(); ++round) {
        while (line.clear_to_send()) line.send(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        line.flush(0);
    }
    ASSERT_FALSE(line.clear_to_send());
    char page[4096];
    for (int i = 0; i < 100 && line.queued() >= FdLine::OUTPUT_QUEUE_LIMIT; ++i) {
        ASSERT_EQ(read(out[0], page, sizeof page), ssize_t(sizeof page));
        line.flush(0);
    }
    ASSERT_LT(line.queued(), FdLine::OUTPUT_QUEUE_LIMIT);
    ASSERT_GT(line.queued(), FdLine::OUTPUT_QUEUE_RESUME);
    EXPECT_FALSE(line.clear_to_send()) << "more than half still queued";
    while (line.queued() > FdLine::OUTPUT_QUEUE_RESUME) {
        ASSERT_EQ(read(out[0], page, sizeof page), ssize_t(sizeof page));
        line.flush(0);
    }
    EXPECT_TRUE(line.clear_to_send()) << "half taken: room again";
    line.close();
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// Input read ahead from the descriptor is taken by a pump even when a wait
// has just found the descriptor quiet.
TEST_F(SocketPair, AQuietPumpStillTakesInputReadAhead) {
    machine::Uart uart(std::move(line));
    uart.write(uart::FCR, uart::FCR_ENABLE_FIFO);
    put(fds[1], std::string(40, 'k'));
    uart.pump(true);
    std::string got;
    while (uart.read(uart::LSR) & uart::LSR_DR) got += static_cast<char>(uart.read(uart::RBR));
    uart.pump(false);
    while (uart.read(uart::LSR) & uart::LSR_DR) got += static_cast<char>(uart.read(uart::RBR));
    EXPECT_EQ(got.size(), 32u) << "two FIFO loads, the second from the line's read-ahead";
}

TEST(FdLine, EndOfFileOnAPipeIsCarrierLossAndFlagsComeBack) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int flags = fcntl(p[0], F_GETFL);
    {
        FdLine line(p[0], p[0], false);
        ASSERT_TRUE(line.carrier());
        EXPECT_TRUE(fcntl(p[0], F_GETFL) & O_NONBLOCK);
        uint8_t b;
        EXPECT_EQ(line.receive(&b, 1), 0u);
        EXPECT_TRUE(line.carrier()) << "nothing yet is not a hang-up";
        close(p[1]);
        EXPECT_EQ(line.receive(&b, 1), 0u);
        EXPECT_FALSE(line.carrier());
        line.close();
        EXPECT_EQ(fcntl(p[0], F_GETFL), flags);
    }
    close(p[0]);
}

// SIGHUP and SIGTERM: in a child, so the flag does not outlive the test.
TEST(HangupSignals, SighupAndSigtermDropTheCarrier) {
    for (int sig : {SIGHUP, SIGTERM}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(10);
            FdLine line(fds[0], fds[0], false);
            host::install_hangup_signals();
            if (!line.carrier()) _exit(11);
            raise(sig);
            if (!host::hangup_signalled()) _exit(12);
            if (line.carrier()) _exit(13);
            raise(SIGPIPE);  // ignored
            host::restore_hangup_signals();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << sig;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << sig;
    }
}

// A pty stands in for a serial device: no modem lines, so carrier and CTS
// count as present.
TEST(TtyLine, PtyAsDeviceFormatAndHangup) {
    int master, slave;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    struct termios before;
    tcgetattr(slave, &before);
    std::string error;
    auto line = host::TtyLine::open(name, &error);
    ASSERT_TRUE(line) << error;
    line->refresh();
    ASSERT_TRUE(line->carrier());
    EXPECT_TRUE(line->clear_to_send());
    struct termios raw;
    tcgetattr(slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_cflag & CRTSCTS, 0u);

    put(master, "ATZ\r");
    EXPECT_EQ(receive_all(*line), "ATZ\r");
    line->send(reinterpret_cast<const uint8_t*>("OK\r\n"), 4);
    line->flush(100);
    EXPECT_EQ(drain(master), "OK\r\n");

    line->set_format(2400, 0x07);  // 8 bits, 2 stop bits
    struct termios t;
    tcgetattr(slave, &t);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
    EXPECT_TRUE(t.c_cflag & CSTOPB);

    line->close();
    tcgetattr(slave, &t);
    EXPECT_EQ(t.c_lflag, before.c_lflag) << "device settings restored";
    EXPECT_EQ(t.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before));

    line = host::TtyLine::open(name, &error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(line->carrier());
    close(master);  // the far end goes away: EIO
    uint8_t b;
    line->receive(&b, 1);
    EXPECT_FALSE(line->carrier());
    line->close();
    close(slave);
}

// LCR to termios (a pty forces 8 bits, no parity, so this is checked on a
// termios record).
TEST(TtyLine, LineControlToTermios) {
    struct Case {
        uint8_t lcr;
        tcflag_t size;
        bool stop2, parity, odd, stick;
    } cases[] = {
        {0x03, CS8, false, false, false, false},
        {0x1A, CS7, false, true, false, false},  // 7E1, what the door writes for parity
        {0x0A, CS7, false, true, true, false},   // 7O1
        {0x07, CS8, true, false, false, false},  // 8N2
        {0x38, CS5, false, true, false, true},   // stick parity
    };
    for (const auto& c : cases) {
        struct termios t = {};
        t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CREAD;
        host::tty_apply_format(t, 9600, c.lcr);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << int(c.lcr);
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.stop2) << int(c.lcr);
        EXPECT_EQ(bool(t.c_cflag & PARENB), c.parity) << int(c.lcr);
        EXPECT_EQ(bool(t.c_cflag & PARODD), c.odd) << int(c.lcr);
        EXPECT_EQ(bool(t.c_cflag & CMSPAR), c.stick) << int(c.lcr);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    }
}

TEST(TtyLine, RateTableAndOpenErrors) {
    EXPECT_EQ(host::tty_speed_for(300), speed_t(B300));
    EXPECT_EQ(host::tty_speed_for(57600), speed_t(B57600));
    EXPECT_EQ(host::tty_speed_for(115200 / 7), speed_t(B19200));  // 16457: nearest
    std::string error;
    EXPECT_FALSE(host::TtyLine::open("/nonexistent/ttyS9", &error));
    EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos) << error;
    EXPECT_FALSE(host::TtyLine::open("/dev/null", &error));
    EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
}

// A client socket connected to the loopback port of a listening socket's
// "127.0.0.1:PORT".
int connect_to(const std::string& where) {
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(where.substr(where.rfind(':') + 1))));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return client;
}

// A loopback caller on an ephemeral port, accepted when the line is first used.
TEST(ListenLine, AcceptsOneLoopbackCallerAtFirstUse) {
    std::string where, error;
    int lfd = host::listen_socket("127.0.0.1", 0, &where, &error);
    ASSERT_GE(lfd, 0) << error;
    ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u) << where;
    host::ListenLine line(lfd);
    EXPECT_NE(fcntl(lfd, F_GETFD), -1) << "still listening before first use";

    int client = connect_to(where);
    put(client, "hello");
    EXPECT_TRUE(line.carrier());
    EXPECT_EQ(fcntl(lfd, F_GETFD), -1) << "the listening socket is closed";
    EXPECT_EQ(receive_all(line), "hello");
    line.send(reinterpret_cast<const uint8_t*>("door"), 4);
    line.flush(100);
    EXPECT_EQ(drain(client), "door");
    close(client);
    uint8_t b;
    line.receive(&b, 1);
    EXPECT_FALSE(line.carrier());
}

// Connections closed or reset before they sent a byte are passed over; the
// caller after them is taken, with what it sent already.
TEST(ListenLine, ProbesThatCloseAtOnceAreNotTheCaller) {
    std::string where, error;
    int lfd = host::listen_socket("127.0.0.1", 0, &where, &error);
    ASSERT_GE(lfd, 0) << error;
    close(connect_to(where));  // FIN
    int reset = connect_to(where);
    linger hard = {1, 0};
    setsockopt(reset, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(reset);  // RST
    int caller = connect_to(where);
    put(caller, "2\r");

    int fd = host::accept_caller(lfd, &error);
    ASSERT_GE(fd, 0) << error;
    FdLine line(fd, fd, true);
    EXPECT_TRUE(line.carrier());
    EXPECT_EQ(receive_all(line), "2\r");
    line.send(reinterpret_cast<const uint8_t*>("menu"), 4);
    line.flush(100);
    EXPECT_EQ(drain(caller), "menu");
    close(caller);
    close(lfd);
}

// A caller who sends nothing (a raw client waiting for the menu) is taken
// once the watch is over.
TEST(ListenLine, AQuietCallerIsTheCaller) {
    std::string where, error;
    int lfd = host::listen_socket("127.0.0.1", 0, &where, &error);
    ASSERT_GE(lfd, 0) << error;
    int caller = connect_to(where);
    int fd = host::accept_caller(lfd, &error);
    ASSERT_GE(fd, 0) << error;
    FdLine line(fd, fd, true);
    EXPECT_TRUE(line.carrier());
    line.send(reinterpret_cast<const uint8_t*>("menu"), 4);
    line.flush(100);
    EXPECT_EQ(drain(caller), "menu");
    close(caller);
    close(lfd);
}

// Standard error into a pipe while it lives, read as it comes.
class StderrPipe {
public:
    StderrPipe() {
        EXPECT_EQ(pipe(fds_), 0);
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fds_[1], STDERR_FILENO);
    }
    ~StderrPipe() {
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(fds_[0]);
        close(fds_[1]);
    }
    // Reads until text has come (true), or for at most two seconds.
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 40 && got_.find(text) == std::string::npos; ++i) got_ += drain(fds_[0]);
        return got_.find(text) != std::string::npos;
    }
    // Everything written so far.
    const std::string& text() {
        got_ += drain(fds_[0]);
        return got_;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
    std::string got_;
};

// A connection closed (FIN) before it sent a byte: a probe.
void probe(const std::string& where) { close(connect_to(where)); }

// Lines of text that contain part.
int lines_with(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The first probe is told at once; those after it within the report
// interval are counted and told in one line when the caller comes.
TEST(ListenLine, ProbesAfterTheFirstAreToldTogetherWithACount) {
    std::string where, error;
    int lfd = host::listen_socket("127.0.0.1", 0, &where, &error);
    ASSERT_GE(lfd, 0) << error;
    for (int i = 0; i < 6; ++i) probe(where);  // the caller after them fits in the backlog too
    int caller = connect_to(where);
    put(caller, "1");
    int fd;
    std::string told;
    {
        StderrPipe err;
        fd = host::accept_caller(lfd, &error);
        told = err.text();
    }
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(lines_with(told, "\n"), 3) << told;
    EXPECT_EQ(lines_with(told, "closed the connection at once; still waiting\n"), 1) << told;
    EXPECT_EQ(lines_with(told, "pendrel: 5 more connections closed at once (the last from 127.0.0.1:"), 1)
        << told;
    EXPECT_EQ(lines_with(told, "; still waiting"), 1) << told << "the caller had come";
    EXPECT_LT(told.find("more connections"), told.find("caller connected from")) << told;
    close(fd);
    close(caller);
    close(lfd);
}

// The probes standard error has told of: one for each first-probe line,
// and N for each "N more" line.
int probes_told(const std::string& text) {
    int n = lines_with(text, "closed the connection at once;");
    static const std::regex more(
        "pendrel: ([0-9]+) more connections? closed at once \\(the last from 127\\.0\\.0\\.1:");
    for (std::sregex_iterator it(text.begin(), text.end(), more), end; it != end; ++it)
        n += std::stoi((*it)[1]);
    return n;
}

// Probes not yet told are told when the interval is over, though no more
// come, and the wait goes on.
TEST(ListenLine, ProbesNotYetToldAreToldWhenTheIntervalIsOver) {
    std::string where, error;
    int lfd = host::listen_socket("127.0.0.1", 0, &where, &error);
    ASSERT_GE(lfd, 0) << error;
    constexpr int64_t INTERVAL_NS = 250 * 1000000;
    StderrPipe err;
    int fd = -1;
    std::thread waiting([&] { fd = host::accept_caller(lfd, &error, INTERVAL_NS); });
    for (int i = 0; i < 3; ++i) probe(where);
    EXPECT_TRUE(err.wait_for("2 more connections closed at once (the last from 127.0.0.1:")) << err.text();
    EXPECT_EQ(probes_told(err.text()), 3) << err.text();
    EXPECT_EQ(lines_with(err.text(), "; still waiting\n"), lines_with(err.text(), "\n")) << err.text();
    probe(where);
    int caller = connect_to(where);
    waiting.join();
    ASSERT_GE(fd, 0) << error;
    const std::string told = err.text();
    EXPECT_EQ(probes_told(told), 4) << told;
    EXPECT_NE(told.find("pendrel: 1 more connection closed at once (the last from 127.0.0.1:"),
              std::string::npos)
        << told;
    EXPECT_EQ(lines_with(told, "caller connected from"), 1) << told;
    close(fd);
    close(caller);
    close(lfd);
}

TEST(ListenLine, BadAddressIsAnError) {
    std::string where, error;
    EXPECT_EQ(host::listen_socket("example.org", 2323, &where, &error), -1);
    EXPECT_NE(error.find("numeric"), std::string::npos) << error;
}

}  // namespace
