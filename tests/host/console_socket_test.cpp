// The sysop's console on a Unix-domain socket, and the attach client.
#include "host/console_socket.h"
#include "host/console_attach.h"
#include "host/console_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/bell_pace.h"
#include "host/fatal_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// The room a poll_keys call is given: the machine's type-ahead, empty.
constexpr size_t ROOM = 4096;

// A screen with some text, cursor and a given generation (below).
machine::TextScreen screen_with(const char* text, uint32_t generation);

// A temporary directory for the socket, removed afterwards.
class ConsoleSocket : public ::testing::Test {
protected:
    std::string dir;
    std::string path;

    void SetUp() override {
        char pattern[] = "/tmp/pendrel-console-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/node3.sock";
    }
    void TearDown() override {
        unlink(path.c_str());
        rmdir(dir.c_str());
        host::remove_fatal_signals();
    }

    // A raw client connected to the console socket (-1 when refused).
    int connect_client() const {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // A raw client attached to console, its screen shown (-1 when it was
    // not taken).
    int attach_sysop(host::SocketConsole& console) const {
        console.present(screen_with("ATTACHED", 1));
        const int fd = connect_client();
        std::deque<uint16_t> none;
        console.poll_keys(none, ROOM);
        return fd >= 0 && console.attended() ? fd : -1;
    }

    // What an attach client run in a child did within 3 s: whether it ended,
    // its wait status and the first line it wrote to standard error. pump
    // runs while it goes on (the door's side, when the test plays one); a
    // client still running then is killed.
    struct Attach {
        bool ended = false;
        int status = -1;
        std::string first_line;
    };
    Attach attach_in_child(const std::function<void()>& pump) const {
        const std::string err_path = dir + "/err";
        pid_t child = fork();
        if (child == 0) {
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            _exit(host::attach_main(path.c_str()));
        }
        Attach attach;
        auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!attach.ended && Clock::now() < deadline) {
            attach.ended = waitpid(child, &attach.status, WNOHANG) == child;
            if (!attach.ended) {
                pump();
                usleep(2000);
            }
        }
        if (!attach.ended) {
            kill(child, SIGKILL);
            waitpid(child, &attach.status, 0);
        }
        std::ifstream err(err_path);
        std::getline(err, attach.first_line);
        unlink(err_path.c_str());
        return attach;
    }

    // Someone else's socket at the path whose queue is full: one connection
    // waits in it and nobody accepts. Sets *listener and *queued.
    void full_listener(int* listener, int* queued) const {
        *listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(*listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(*listener, 0), 0);
        *queued = connect_client();
        ASSERT_GE(*queued, 0);
    }
};

// Receives one message within a second ("" when none, or the peer hung up).
std::string receive(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return "";
    char buf[8192];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Sends a key word as the attach client does.
void send_key(int fd, uint16_t key) {
    uint8_t message[3] = {host::MSG_KEY, static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
    ASSERT_EQ(send(fd, message, sizeof message, 0), 3);
}

// Polls the console until it has count keys or a second has passed.
std::deque<uint16_t> keys_from(host::SocketConsole& console, size_t count) {
    std::deque<uint16_t> keys;
    auto deadline = Clock::now() + std::chrono::seconds(1);
    while (keys.size() < count && Clock::now() < deadline) {
        console.poll_keys(keys, ROOM);
        usleep(2000);
    }
    return keys;
}

// A screen with some text, cursor and a given generation.
machine::TextScreen screen_with(const char* text, uint32_t generation) {
    machine::TextScreen screen;
    for (int i = 0; text[i]; ++i) screen.cells[3][i] = {static_cast<uint8_t>(text[i]), 0x1E};
    screen.cells[24][0] = {0xC9, 0x70};
    screen.cursor_row = 3;
    screen.cursor_col = static_cast<uint8_t>(std::strlen(text));
    screen.generation = generation;
    return screen;
}

// The text at row 3 of a screen message.
std::string row3(const std::string& message) {
    machine::TextScreen screen;
    if (!host::decode_screen(reinterpret_cast<const uint8_t*>(message.data()), message.size(), screen))
        return "<bad>";
    std::string text;
    for (int c = 0; c < machine::TEXT_COLUMNS && screen.cells[3][c].ch != ' '; ++c)
        text += char(screen.cells[3][c].ch);
    return text;
}

TEST(ConsoleSocketWire, ScreenMessageRoundTrips) {
    machine::TextScreen screen = screen_with("HELLO", 7);
    screen.cursor_shape = 0x2000;
    std::vector<uint8_t> message = host::encode_screen(screen);
    ASSERT_EQ(message.size(), host::SCREEN_MESSAGE_SIZE);
    machine::TextScreen copy;
    ASSERT_TRUE(host::decode_screen(message.data(), message.size(), copy));
    EXPECT_TRUE(std::equal(&screen.cells[0][0], &screen.cells[0][0] + 25 * 80, &copy.cells[0][0]));
    EXPECT_EQ(copy.cursor_row, 3);
    EXPECT_EQ(copy.cursor_col, 5);
    EXPECT_FALSE(copy.cursor_visible());
    message[message.size() - 3] = 25;  // a cursor row off the screen
    EXPECT_FALSE(host::decode_screen(message.data(), message.size(), copy));
    EXPECT_FALSE(host::decode_screen(message.data(), message.size() - 1, copy));
}

TEST_F(ConsoleSocket, ListensForItsOwnerOnlyAndRemovesTheSocketAtClose) {
    host::SocketConsole console(path);
    ASSERT_EQ(console.error(), "");
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(console.attended());
    console.close();
    EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST_F(ConsoleSocket, SysopSeesTheScreenTypesKeysAndASecondIsRefused) {
    host::SocketConsole console(path, 0);
    ASSERT_EQ(console.error(), "");
    console.present(screen_with("FIRST", 1));
    int sysop = connect_client();
    ASSERT_GE(sysop, 0);
    std::deque<uint16_t> none;
    console.poll_keys(none, ROOM);  // takes the sysop and sends the current screen
    EXPECT_TRUE(console.attended());
    EXPECT_EQ(row3(receive(sysop)), "FIRST");

    console.present(screen_with("SECOND", 2));
    EXPECT_EQ(row3(receive(sysop)), "SECOND");
    console.present(screen_with("SECOND", 2));  // unchanged: nothing sent
    console.bell();
    EXPECT_EQ(receive(sysop), "B");

    send_key(sysop, 0x3F00);
    send_key(sysop, 0x1C0D);
    EXPECT_EQ(keys_from(console, 2), (std::deque<uint16_t>{0x3F00, 0x1C0D}));

    int second = connect_client();
    ASSERT_GE(second, 0);
    console.poll_keys(none, ROOM);
    EXPECT_EQ(receive(second), "Rpendrel: another sysop is attached to " + path);
    EXPECT_EQ(receive(second), "") << "then hung up";
    close(second);
    EXPECT_TRUE(console.attended()) << "the first sysop stays";

    close(sysop);  // detach
    console.poll_keys(none, ROOM);
    EXPECT_FALSE(console.attended());
    int again = connect_client();
    ASSERT_GE(again, 0);
    console.poll_keys(none, ROOM);
    EXPECT_EQ(row3(receive(again)), "SECOND") << "a later attach sees the current screen";
    close(again);
}

// The bell's pace is the attached sysop's: a sysop who attaches just after
// the one before heard a bell hears the next bell at once.
TEST_F(ConsoleSocket, ASysopWhoAttachesJustAfterABellHearsTheNextOne) {
    host::SocketConsole console(path, 0);
    ASSERT_EQ(console.error(), "");
    console.present(screen_with("MENU", 1));
    std::deque<uint16_t> none;
    int first = connect_client();
    ASSERT_GE(first, 0);
    console.poll_keys(none, ROOM);
    ASSERT_EQ(row3(receive(first)), "MENU");
    console.bell();
    ASSERT_EQ(receive(first), "B");
    const auto rang = Clock::now();
    close(first);
    console.poll_keys(none, ROOM);  // the first sysop is gone
    int second = connect_client();
    ASSERT_GE(second, 0);
    console.poll_keys(none, ROOM);
    ASSERT_EQ(row3(receive(second)), "MENU");
    console.bell();
    const auto elapsed = Clock::now() - rang;
    EXPECT_EQ(receive(second), "B") << "the new sysop missed the bell";
    if (elapsed >= std::chrono::milliseconds(host::BELL_INTERVAL_MS))
        std::cout << "  (the machine took longer than the bell interval: this run shows nothing)\n";
    close(second);
}

// A sysop's client that types and hangs up at once: the keys typed before
// the hang-up still reach the door, whether the door next sends a screen
// (and finds the sysop gone) or reads (and is first told that the sysop
// hung up with a screen unread).
TEST_F(ConsoleSocket, KeysTypedJustBeforeTheSysopHangsUpStillArrive) {
    for (bool screen_left_unread : {false, true}) {
        SCOPED_TRACE(screen_left_unread ? "a screen left unread" : "a screen sent after the hang-up");
        unlink(path.c_str());
        host::SocketConsole console(path, 0);
        ASSERT_EQ(console.error(), "");
        console.present(screen_with("MENU", 1));
        int sysop = connect_client();
        ASSERT_GE(sysop, 0);
        std::deque<uint16_t> keys;
        console.poll_keys(keys, 16);
        ASSERT_EQ(row3(receive(sysop)), "MENU");
        send_key(sysop, 0x5000);  // Down
        send_key(sysop, 0x4800);  // Up
        if (screen_left_unread) console.present(screen_with("CLOCK", 2));
        close(sysop);
        if (!screen_left_unread) console.present(screen_with("CLOCK", 2));
        console.poll_keys(keys, 1);
        EXPECT_EQ(keys, (std::deque<uint16_t>{0x5000})) << "as much as there is room for";
        console.poll_keys(keys, 16);
        EXPECT_EQ(keys, (std::deque<uint16_t>{0x5000, 0x4800}));
        EXPECT_FALSE(console.attended());
        console.close();
    }
}

TEST_F(ConsoleSocket, FramesAreRateLimitedButTheLastOneArrives) {
    constexpr auto INTERVAL = std::chrono::milliseconds(200);
    host::SocketConsole console(path, static_cast<int>(INTERVAL.count()));
    int sysop = connect_client();
    std::deque<uint16_t> none;
    const auto before_one = Clock::now();
    console.present(screen_with("ONE", 1));
    EXPECT_EQ(row3(receive(sysop)), "ONE");
    // Within the interval the frame is held back, and it goes out when the
    // machine pumps after it: never sooner than the interval after ONE was
    // sent (a slow machine only makes that later), and within 5 seconds.
    console.present(screen_with("TWO", 2));
    pollfd p{sysop, POLLIN, 0};
    const auto deadline = before_one + std::chrono::seconds(5);
    while (poll(&p, 1, 2) == 0 && Clock::now() < deadline) console.poll_keys(none, ROOM);
    const auto arrived = Clock::now() - before_one;
    EXPECT_EQ(row3(receive(sysop)), "TWO");
    EXPECT_GE(arrived, INTERVAL) << "the second frame came "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(arrived).count()
                                 << " ms after the first";
    close(sysop);
}

// Every message waiting for the sysop, up to the door's hang-up: the
// screens' row 3 texts in order, the number of bells, and whether the
// hang-up came (a receive error before it counts as none).
struct Received {
    std::vector<std::string> screens;
    int bells = 0;
    bool hung_up = false;
    int error = 0;
};
Received receive_all(int fd) {
    Received got;
    char buf[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) return got;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) {
            got.error = errno;
            return got;
        }
        if (n == 0) {
            got.hung_up = true;
            return got;
        }
        if (buf[0] == host::MSG_BELL) ++got.bells;
        else got.screens.push_back(row3(std::string(buf, static_cast<size_t>(n))));
    }
}

TEST_F(ConsoleSocket, AClientThatStopsReadingKeepsItsPlaceAndGetsTheLatestScreen) {
    // A caller's flood of BEL in a chat: every byte changes the screen and
    // rings the bell, while the sysop's client reads nothing.
    host::SocketConsole console(path, 0);
    int sysop = connect_client();
    std::deque<uint16_t> none;
    console.poll_keys(none, ROOM);
    ASSERT_TRUE(console.attended());
    auto slowest = Clock::duration::zero();
    const auto flood_start = Clock::now();
    constexpr uint32_t FRAMES = 5000, BELLS_PER_FRAME = 40;
    for (uint32_t g = 1; g <= FRAMES; ++g) {
        auto start = Clock::now();
        console.present(screen_with(("F" + std::to_string(g)).c_str(), g));
        for (uint32_t b = 0; b < BELLS_PER_FRAME; ++b) console.bell();
        slowest = std::max(slowest, Clock::now() - start);
    }
    const auto flood_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - flood_start).count();
    EXPECT_TRUE(console.attended()) << "a sysop is never dropped for the amount of output";
    EXPECT_LT(slowest, std::chrono::milliseconds(100)) << "the door never waits for the sysop";

    // Idle, the door waits on its descriptors: nothing wakes it while the
    // client reads nothing, the client's reading does.
    std::vector<pollfd> fds;
    console.wait_fds(fds);
    EXPECT_EQ(poll(fds.data(), fds.size(), 0), 0) << "no wake-up while the sysop is behind";
    Received first = receive_all(sysop);
    EXPECT_GT(poll(fds.data(), fds.size(), 1000), 0) << "the sysop's reading wakes the idle door";
    console.poll_keys(none, ROOM);
    Received then = receive_all(sysop);
    ASSERT_FALSE(first.screens.empty());
    EXPECT_LT(first.screens.size(), 200u) << "screens are kept, not queued";
    ASSERT_EQ(then.screens.size(), 1u);
    EXPECT_EQ(then.screens[0], "F5000") << "the latest screen, once the sysop has read";
    const int bells = first.bells + then.bells;
    EXPECT_GE(bells, 1);
    EXPECT_LE(bells, flood_ms / host::BELL_INTERVAL_MS + 1)
        << FRAMES * BELLS_PER_FRAME << " bells in " << flood_ms << " ms";
    close(sysop);
}

TEST_F(ConsoleSocket, AScreenHeldBackByTheFrameIntervalIsDueWhenTheIntervalIsOver) {
    // The console tells the machine when a held-back screen falls due, so
    // that an idle door does not sleep past it; the key poll then sends it.
    constexpr int INTERVAL_MS = 300;
    host::SocketConsole console(path, INTERVAL_MS);
    int sysop = connect_client();
    console.present(screen_with("ONE", 1));
    ASSERT_EQ(row3(receive(sysop)), "ONE");
    EXPECT_EQ(console.due_ns(), -1) << "nothing owed once the screen was sent";
    console.present(screen_with("TWO", 2));  // held back
    const int64_t due = console.due_ns();
    EXPECT_GT(due, 0);
    EXPECT_LE(due, static_cast<int64_t>(INTERVAL_MS) * 1000000);
    std::deque<uint16_t> none;
    console.poll_keys(none, ROOM);  // too soon: still held back
    pollfd p{sysop, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the held-back screen went early";
    std::this_thread::sleep_for(std::chrono::nanoseconds(due));
    EXPECT_EQ(console.due_ns(), 0);
    console.poll_keys(none, ROOM);  // the machine pumps after the wait
    EXPECT_EQ(row3(receive(sysop)), "TWO");
    EXPECT_EQ(console.due_ns(), -1);
    close(sysop);
}

TEST_F(ConsoleSocket, CloseHandsTheSysopTheLastScreenBeforeHangingUp) {
    const struct {
        const char* what;
        int interval_ms;
        bool behind;     // the client read nothing while 3000 screens went by
        int keys_typed;  // key messages of the sysop's the door never read
    } cases[] = {
        {"the last screen held back by the frame interval", 10000, false, 0},
        {"a client far behind", 0, true, 0},
        {"a key left unread at the door", 10000, false, 1},
        {"keys left unread at the door", 10000, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(path.c_str());
        host::SocketConsole console(path, c.interval_ms);
        int sysop = connect_client();
        ASSERT_GE(sysop, 0);
        console.present(screen_with("MENU", 1));
        if (!c.behind) {
            ASSERT_EQ(row3(receive(sysop)), "MENU");
        }
        for (uint32_t g = 2; c.behind && g < 3000; ++g) console.present(screen_with("FLOOD", g));
        for (int k = 0; k < c.keys_typed; ++k) send_key(sysop, 0x1C0D);
        usleep(10000);
        console.present(screen_with("LostCarrier!", 5000));
        console.close();
        Received got = receive_all(sysop);
        EXPECT_EQ(got.error, 0) << std::strerror(got.error);
        EXPECT_EQ(got.screens.empty() ? "<none>" : got.screens.back(), "LostCarrier!");
        EXPECT_TRUE(got.hung_up);
        close(sysop);
    }
}

TEST_F(ConsoleSocket, StaleSocketIsReplacedOtherFilesAreLeftAlone) {
    {  // a socket whose listener is gone
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    {
        host::SocketConsole console(path);
        EXPECT_EQ(console.error(), "");
        host::SocketConsole rival(path);
        EXPECT_NE(rival.error().find("another door is listening"), std::string::npos) << rival.error();
        rival.close();
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << "the rival leaves the live socket alone";
    }
    if (geteuid() == 0) {  // another user's socket whose listener is gone: theirs, left alone
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
        ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
        host::SocketConsole theirs(path);
        EXPECT_NE(theirs.error().find("another user's socket"), std::string::npos) << theirs.error();
        theirs.close();
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << "their socket was removed";
        EXPECT_EQ(st.st_uid, 65534u);
        unlink(path.c_str());
    }
    std::ofstream(path) << "notes";
    host::SocketConsole console(path);
    EXPECT_NE(console.error().find("not a socket"), std::string::npos) << console.error();
    console.close();
    std::ifstream in(path);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "notes");
}

TEST_F(ConsoleSocket, AListenerThatNeverAcceptsDoesNotHoldTheDoorUp) {
    // Someone else's socket at the path, its queue full.
    int listener = -1, queued = -1;
    ASSERT_NO_FATAL_FAILURE(full_listener(&listener, &queued));
    std::string error;
    std::atomic<bool> done{false};
    std::thread door([&] {
        host::SocketConsole console(path);
        error = console.error();
        done = true;
    });
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (!done && Clock::now() < deadline) usleep(10000);
    const bool slow = !done;
    close(listener);  // lets a door stuck in connect() go on
    door.join();
    close(queued);
    EXPECT_FALSE(slow) << "the door waited on a listener that never accepts";
    EXPECT_NE(error.find("another door is listening"), std::string::npos) << error;
}

TEST_F(ConsoleSocket, APeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    host::SocketConsole console(path, 0);
    chmod(dir.c_str(), 0755);  // let the other user reach the socket at all
    chmod(path.c_str(), 0666);
    pid_t child = fork();
    if (child == 0) {
        if (setuid(65534) != 0) _exit(2);
        int fd = connect_client();
        if (fd < 0) _exit(3);
        std::string got = receive(fd);
        _exit(got.rfind("Rpendrel: permission denied", 0) == 0 ? 0 : 4);
    }
    int status = -1;
    auto deadline = Clock::now() + std::chrono::seconds(2);
    std::deque<uint16_t> none;
    while (waitpid(child, &status, WNOHANG) == 0 && Clock::now() < deadline) {
        console.poll_keys(none, ROOM);
        usleep(2000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(console.attended());
}

// Waits for a child until the deadline; kills it by its pid when it is
// still running then. Returns its wait status (-1 when it had to be killed).
int wait_child(pid_t child, std::chrono::seconds limit) {
    int status = -1;
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG) == child) return status;
        usleep(2000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

TEST_F(ConsoleSocket, AttachTalksOnlyToADoorItCanTrust) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the two sides as other users";
    constexpr uid_t ROOT = 0, NOBODY = 65534, OTHER = 65533, SAME = 99999;  // SAME: the listener's
    struct Case {
        const char* what;
        uid_t listener_uid;
        uid_t sysop_uid;
        uid_t dir_uid;
        mode_t dir_mode;
        uid_t socket_uid;  // SAME: left as the listener made it
        const char* message;
    };
    const Case cases[] = {
        // Another user's socket put where the door's would be: no screen is
        // taken from it and no key typed into it.
        {"another user's listener", NOBODY, OTHER, ROOT, 01777, SAME, "is not a door console of this user"},
        // A door of the sysop's own user passes; this test has no terminal.
        {"the sysop's own door", NOBODY, NOBODY, ROOT, 01777, SAME, "--attach needs a terminal"},
        // Root: another user's door only where that user and root alone
        // control the socket file and its directory.
        {"root, a socket in a shared directory", NOBODY, ROOT, ROOT, 01777, SAME,
         "can be written by users other than uid 65534 and root"},
        {"root, a directory its group can write", NOBODY, ROOT, NOBODY, 0770, SAME,
         "can be written by users other than uid 65534 and root"},
        {"root, a socket file of a third user", NOBODY, ROOT, NOBODY, 0700, OTHER, "belongs to uid 65533"},
        {"root, the door user's private directory", NOBODY, ROOT, NOBODY, 0700, SAME,
         "--attach needs a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(path.c_str());
        ASSERT_EQ(chown(dir.c_str(), c.dir_uid, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.dir_mode), 0);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t listener = fork();
        if (listener == 0) {  // a bare listener that offers a screen and counts keys
            close(ready[0]);
            if (setuid(c.listener_uid) != 0) _exit(2);
            int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
                _exit(3);
            chmod(path.c_str(), 0666);
            if (write(ready[1], "r", 1) != 1) _exit(4);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 3000) <= 0) _exit(0);
            int sysop = accept(fd, nullptr, nullptr);
            std::vector<uint8_t> message = host::encode_screen(screen_with("SPOOF", 1));
            send(sysop, message.data(), message.size(), MSG_NOSIGNAL);
            _exit(receive(sysop).empty() ? 0 : 5);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        if (c.socket_uid != SAME) {
            ASSERT_EQ(lchown(path.c_str(), c.socket_uid, static_cast<gid_t>(-1)), 0);
        }
        std::string err_path = dir + "/err";
        pid_t sysop = fork();
        if (sysop == 0) {
            setsid();  // no controlling terminal to draw on
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int none = open("/dev/null", O_RDONLY);
            dup2(none, STDIN_FILENO);
            dup2(err, STDERR_FILENO);
            if (setuid(c.sysop_uid) != 0) _exit(2);
            _exit(host::attach_main(path.c_str()));
        }
        int sysop_status = wait_child(sysop, std::chrono::seconds(5));
        int listener_status = wait_child(listener, std::chrono::seconds(5));
        EXPECT_TRUE(WIFEXITED(sysop_status) && WEXITSTATUS(sysop_status) == 1) << sysop_status;
        EXPECT_TRUE(WIFEXITED(listener_status) && WEXITSTATUS(listener_status) == 0) << listener_status;
        std::ifstream err(err_path);
        std::string line;
        std::getline(err, line);
        EXPECT_NE(line.find(c.message), std::string::npos) << line;
        unlink(err_path.c_str());
    }
}

TEST_F(ConsoleSocket, AttachReportsAMissingOrBusyDoor) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::attach_main(path.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pendrel: no door console at " + path + "\n");

    host::SocketConsole console(path, 0);
    int sysop = connect_client();
    std::deque<uint16_t> none;
    console.poll_keys(none, ROOM);
    const Attach attach = attach_in_child([&] { console.poll_keys(none, ROOM); });
    EXPECT_TRUE(attach.ended && WIFEXITED(attach.status) && WEXITSTATUS(attach.status) == 1);
    EXPECT_EQ(attach.first_line, "pendrel: another sysop is attached to " + path);
    close(sysop);
}

TEST_F(ConsoleSocket, AttachToAListenerThatNeverAcceptsEndsAtOnce) {
    // Someone else's socket at the path, its queue full: the attach client
    // says so and ends instead of waiting in connect() for good.
    int listener = -1, queued = -1;
    ASSERT_NO_FATAL_FAILURE(full_listener(&listener, &queued));
    const Attach attach = attach_in_child([] {});
    close(queued);
    close(listener);
    EXPECT_TRUE(attach.ended) << "the attach client waited on a listener that never accepts";
    EXPECT_TRUE(WIFEXITED(attach.status) && WEXITSTATUS(attach.status) == 1);
    EXPECT_EQ(attach.first_line, "pendrel: the socket at " + path + " takes no attach (its queue is full)");
}

TEST_F(ConsoleSocket, AttachPrintsAHostileDoorsRefusalWithoutItsControls) {
    // A door socket that refuses with a title (OSC 0), a clipboard write
    // (OSC 52), a screen switch and mouse reporting (CSI), a DCS query, an
    // 8-bit CSI and a UTF-8 encoded C1 CSI: the attach client prints it on
    // the sysop's terminal after curses has ended.
    const std::string hostile =
        "pendrel: no\x1b]0;PWNED\x07 \x1b]52;c;ZXZpbA==\x07 \x1b[?1049h\x1b[?1000h \x1bP+q544e\x1b\\ \x9b"
        "31m \xc2\x9b"
        "2J\x7f done";
    setenv("TERM", "xterm-256color", 1);
    for (bool after_screen : {false, true}) {
        SCOPED_TRACE(after_screen ? "refused after a screen" : "refused at once");
        unlink(path.c_str());
        int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        int master = -1;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_t child = forkpty(&master, nullptr, nullptr, &size);
        ASSERT_GE(child, 0);
        if (child == 0) _exit(host::attach_main(path.c_str()));
        fcntl(master, F_SETFL, O_NONBLOCK);
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        int sysop = accept(listener, nullptr, nullptr);
        std::string shown;
        auto read_pty = [&] {
            char buf[4096];
            for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
                shown.append(buf, static_cast<size_t>(n));
        };
        if (after_screen) {
            std::vector<uint8_t> screen = host::encode_screen(screen_with("DRAWN", 1));
            ASSERT_EQ(send(sysop, screen.data(), screen.size(), MSG_NOSIGNAL), ssize_t(screen.size()));
            for (auto until = Clock::now() + std::chrono::seconds(5);
                 shown.find("DRAWN") == std::string::npos && Clock::now() < until; usleep(5000))
                read_pty();
            ASSERT_NE(shown.find("DRAWN"), std::string::npos);
        }
        const std::string refusal = static_cast<char>(host::MSG_REFUSED) + hostile;
        ASSERT_EQ(send(sysop, refusal.data(), refusal.size(), MSG_NOSIGNAL), ssize_t(refusal.size()));
        int status = wait_child(child, std::chrono::seconds(5));
        read_pty();
        close(master);
        close(sysop);
        close(listener);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const size_t from = shown.find("pendrel: no");
        ASSERT_NE(from, std::string::npos) << "the refusal is printed";
        const size_t to = shown.find("done", from);
        ASSERT_NE(to, std::string::npos) << "as one line";
        const std::string line = shown.substr(from, to - from);
        for (unsigned char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " in: " << line;
    }
}

// The sysop's client floods keys until its socket is full: the door reads
// no more than it has room for (and KEY_MESSAGES_PER_POLL at most at a
// time), waits for none of them while it has no room, and in the end has
// every key, in order; the client could send more once the door took some.
TEST_F(ConsoleSocket, AFloodOfKeysIsReadOnlyAsFastAsTheDoorHasRoom) {
    host::SocketConsole console(path, 0);
    const int sysop = attach_sysop(console);
    ASSERT_GE(sysop, 0);
    std::deque<uint16_t> keys;
    fcntl(sysop, F_SETFL, O_NONBLOCK);
    uint16_t sent = 0;
    const auto send_until_full = [&] {
        for (;; ++sent) {
            const uint8_t message[3] = {host::MSG_KEY, static_cast<uint8_t>(sent),
                                        static_cast<uint8_t>(sent >> 8)};
            if (send(sysop, message, sizeof message, 0) != 3) return;
        }
    };
    send_until_full();
    ASSERT_GT(sent, 2 * host::KEY_MESSAGES_PER_POLL) << "the socket took too few messages to tell";
    // Room for ten: ten keys, and the client's socket is not waited on for more.
    console.poll_keys(keys, 10);
    EXPECT_EQ(keys.size(), 10u);
    const auto waited_for_input = [&console] {
        std::vector<pollfd> fds;
        console.wait_fds(fds);
        return std::count_if(fds.begin(), fds.end(),
                             [](const pollfd& p) { return (p.events & POLLIN) != 0; });
    };
    EXPECT_EQ(waited_for_input(), 1) << "the listening socket only, not the sysop's keys it has no room for";
    // Room for all: a bounded number at a time, then the client sends more.
    console.poll_keys(keys, ROOM);
    EXPECT_EQ(keys.size(), 10 + host::KEY_MESSAGES_PER_POLL);
    EXPECT_EQ(waited_for_input(), 2) << "the sysop's keys again";
    const uint16_t before = sent;
    send_until_full();
    EXPECT_GT(sent, before) << "the client is held up until the door takes keys";
    for (int polls = 0; polls < 10000 && keys.size() < sent; ++polls) console.poll_keys(keys, ROOM);
    ASSERT_EQ(keys.size(), sent);
    for (uint16_t i = 0; i < sent; ++i) ASSERT_EQ(keys[i], i) << "key " << i;
    close(sysop);
}

// A client that never stops sending keys does not hold the door's exit:
// close() takes what it finds unread up to a bound, and goes.
TEST_F(ConsoleSocket, CloseDoesNotWaitForAClientStillSendingKeys) {
    host::SocketConsole console(path, 0);
    const int sysop = attach_sysop(console);
    ASSERT_GE(sysop, 0);
    std::deque<uint16_t> keys;
    std::atomic<bool> closed{false}, full{false};
    std::vector<std::thread> flood;  // four senders, as a hostile client has
    for (int i = 0; i < 4; ++i) {
        flood.emplace_back([&] {
            const uint8_t message[3] = {host::MSG_KEY, 'a', 0x1E};
            const auto until = Clock::now() + std::chrono::seconds(4);
            while (!closed && Clock::now() < until) {
                if (send(sysop, message, sizeof message, MSG_DONTWAIT) < 0) full = true;
            }
        });
    }
    while (!full) usleep(1000);  // the socket is full
    const auto start = Clock::now();
    console.close();
    const auto took = Clock::now() - start;
    closed = true;
    for (std::thread& sender : flood) sender.join();
    close(sysop);
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST_F(ConsoleSocket, AttachShowsTheScreenSendsKeysAndDetaches) {
    setenv("TERM", "xterm-256color", 1);
    host::SocketConsole console(path, 0);
    console.present(screen_with("ATTACHED", 1));
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) _exit(host::attach_main(path.c_str()));
    fcntl(master, F_SETFL, O_NONBLOCK);

    std::string shown;
    std::deque<uint16_t> keys;
    bool typed = false, detached = false;
    int status = -1;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        console.poll_keys(keys, ROOM);
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
        if (!typed && shown.find("ATTACHED") != std::string::npos) {
            ASSERT_EQ(write(master, "x\x1bOP", 4), 4);
            typed = true;
        }
        if (!detached && keys.size() >= 2) {
            ASSERT_EQ(write(master, "\x1d", 1), 1);  // Ctrl-]
            detached = true;
        }
        if (waitpid(child, &status, WNOHANG) == child) break;
        usleep(5000);
    }
    char rest[4096];
    for (ssize_t n; (n = read(master, rest, sizeof rest)) > 0;) shown.append(rest, static_cast<size_t>(n));
    close(master);
    EXPECT_NE(shown.find("\xe2\x95\x94"), std::string::npos) << "C9h drawn as U+2554";
    EXPECT_EQ(keys, (std::deque<uint16_t>{0x2D78, 0x3B00}));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(shown.find("pendrel: detached"), std::string::npos);
    console.poll_keys(keys, ROOM);
    EXPECT_FALSE(console.attended()) << "the door goes on without the sysop";
}

}  // namespace
