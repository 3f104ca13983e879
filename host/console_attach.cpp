// The attach client: `pendrel --attach PATH`, the sysop's side of a door's
// console socket.
#include "host/console_attach.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/console_wire.h"
#include "host/curses_terminal.h"
#include "host/fatal_signals.h"
#include "host/key_decoder.h"
#include "platform/machine/dos_paths.h"

namespace host {

namespace {

constexpr int FIRST_MESSAGE_TIMEOUT_MS = 5000;
constexpr int ATTACH_POLL_MS = 250;
// How often an attach client whose door has gone looks for the next one.
constexpr int ATTACH_RETRY_MS = 500;
// Ctrl-C typed at the attach client's terminal (raw: no signal).
constexpr uint8_t CTRL_C_BYTE = 0x03;

// What stands for a byte of outside text that is no printable ASCII.
constexpr char UNPRINTABLE_MARK = '?';

}  // namespace

// Printable ASCII kept, every other byte (the controls that start escape
// sequences, DEL, the C1 controls alone or inside UTF-8) shown as
// UNPRINTABLE_MARK.
std::string printable(const uint8_t* text, size_t length) {
    std::string shown(reinterpret_cast<const char*>(text), length);
    for (char& c : shown) {
        if (c < ' ' || c > '~') c = UNPRINTABLE_MARK;
    }
    return shown;
}

// Why the door listening at the other end of fd, at path, may not be sent
// this sysop's keys; empty when it may. A sysop attaches to a door of their
// own user or root's. Root attaches to another user's door only when that
// user also owns the socket file and the directory holding it can be
// written by nobody but that user and root: a socket that another user
// planted in a shared directory such as /tmp is not taken for the door's.
std::string attach_refusal(int fd, const std::string& path) {
    uid_t door = 0;
    if (!peer_uid(fd, &door)) return "pendrel: cannot tell who serves " + path;
    const uid_t me = geteuid();
    if (door == me || door == ROOT_UID) return "";
    if (me != ROOT_UID) return "pendrel: " + path + " is not a door console of this user";
    const std::string door_user = "uid " + std::to_string(door);
    struct stat socket_file {};
    if (lstat(path.c_str(), &socket_file) != 0 || !S_ISSOCK(socket_file.st_mode))
        return "pendrel: refusing " + path + ": it is not a socket file (a link, or gone)";
    if (socket_file.st_uid != door)
        return "pendrel: refusing " + path + ": it is served by " + door_user +
               " but the socket file belongs to uid " + std::to_string(socket_file.st_uid);
    const std::string directory = machine::host_directory_of(path);
    const std::string refusal = shared_directory_refusal(directory, door);
    if (refusal.empty()) return "";
    return "pendrel: refusing " + path + ": its directory " + directory + " " + refusal;
}

namespace {

volatile sig_atomic_t attach_hangup = 0;

// The attach client's terminal went away or it was told to stop.
void on_attach_hangup(int) { attach_hangup = 1; }

// What ended an attach session.
enum class AttachEnd { Detached, DoorEnded, Reattached, Refused, Failed };

// Waits for the door's first message on fd; returns its length, 0 for none.
ssize_t first_message(int fd, uint8_t* buf, size_t size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, FIRST_MESSAGE_TIMEOUT_MS) <= 0) return 0;
    ssize_t n = recv(fd, buf, size, 0);
    return n < 0 ? 0 : n;
}

// Opens the terminal the client draws on: the controlling one, else stdin.
int open_attach_terminal() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (isatty(STDIN_FILENO)) return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return -1;
}

// Handles one message from the door (a screen is only decoded); sets end and
// message when it ends the session.
void handle_door_message(const uint8_t* buf, ssize_t n, CursesTerminal& terminal, machine::TextScreen& screen,
                         AttachEnd& end, std::string& message) {
    if (n <= 0) {
        end = AttachEnd::DoorEnded;
        return;
    }
    if (buf[0] == MSG_SCREEN) {
        decode_screen(buf, static_cast<size_t>(n), screen);  // drawn once the queue is read
    } else if (buf[0] == MSG_BELL) {
        terminal.beep();
    } else if (buf[0] == MSG_REFUSED) {
        message = printable(buf + 1, static_cast<size_t>(n - 1));
        end = AttachEnd::Refused;
    }
}

// Sends typed keys to the door; returns true when the detach key was typed.
bool send_keys(int fd, const std::deque<uint16_t>& keys) {
    for (uint16_t key : keys) {
        if ((key & 0xFF) == DETACH_BYTE) return true;
        uint8_t message[KEY_MESSAGE_SIZE] = {MSG_KEY, static_cast<uint8_t>(key & 0xFF),
                                             static_cast<uint8_t>(key >> 8)};
        ssize_t ignored = send(fd, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)ignored;  // a key the door cannot take now is lost, as on a full keyboard buffer
    }
    return false;
}

// Shows the door's screen and types keys until something ends it.
AttachEnd attach_loop(int sock, CursesTerminal& terminal, machine::TextScreen& screen, std::string& message) {
    AttachEnd end = AttachEnd::Detached;
    uint8_t buf[RECEIVE_BUFFER];
    while (!attach_hangup) {
        pollfd fds[2] = {{sock, POLLIN, 0}, {terminal.fd(), POLLIN, 0}};
        if (poll(fds, 2, ATTACH_POLL_MS) < 0 && errno != EINTR) return AttachEnd::Failed;
        while (fds[0].revents != 0) {  // every waiting message; only the last screen is drawn
            ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
            // A door that exits with keys of ours unread reports a reset
            // ahead of its last messages, which are still there to read.
            if (n < 0 && errno == ECONNRESET) continue;
            handle_door_message(buf, n, terminal, screen, end, message);
            if (end != AttachEnd::Detached) return end;
        }
        std::deque<uint16_t> keys;
        if (!terminal.read_keys(keys)) return AttachEnd::Detached;  // the terminal closed
        for (int n = take_ctrl_breaks(); n > 0; --n) keys.push_back(KEY_WORD_CTRL_BREAK);
        if (send_keys(sock, keys)) return AttachEnd::Detached;
        terminal.draw(screen);  // redraws after a resize or a resume
    }
    return AttachEnd::Detached;
}

// The one-line reason a connect to path failed.
std::string connect_error(const char* path, int error) {
    if (error == ENOENT) return std::string("pendrel: no door console at ") + path;
    if (error == ECONNREFUSED) return std::string("pendrel: no door is listening at ") + path;
    if (error == EAGAIN)
        return std::string("pendrel: the socket at ") + path + " takes no attach (its queue is full)";
    return std::string("pendrel: cannot attach to ") + path + ": " + std::strerror(error);
}

// How opening a door's console went.
enum class DoorOpen { Open, Absent, Refused };

// Connects to the door at path, checks that it may be trusted and takes its
// first screen. Open: *sock is the connection and screen the door's screen.
// Absent: nobody listens there (yet). Refused: *why says why not.
DoorOpen open_door(const char* path, int* sock, machine::TextScreen& screen, std::string* why) {
    int fd = connect_to(path);
    if (fd < 0) {
        *why = connect_error(path, errno);
        return errno == ENOENT || errno == ECONNREFUSED ? DoorOpen::Absent : DoorOpen::Refused;
    }
    *why = attach_refusal(fd, path);  // someone else's socket in its place: show it nothing, type nothing
    if (!why->empty()) {
        ::close(fd);
        return DoorOpen::Refused;
    }
    uint8_t buf[RECEIVE_BUFFER];
    ssize_t n = first_message(fd, buf, sizeof buf);
    if (n > 0 && buf[0] == MSG_REFUSED) {
        *why = printable(buf + 1, static_cast<size_t>(n - 1));
        ::close(fd);
        return DoorOpen::Refused;
    }
    if (!decode_screen(buf, static_cast<size_t>(n), screen)) {
        *why = std::string("pendrel: the door at ") + path + " does not answer";
        ::close(fd);
        return DoorOpen::Refused;
    }
    *sock = fd;
    return DoorOpen::Open;
}

// True when the keys hold the detach key or Ctrl-C: while no door is
// attached, either ends the wait.
bool ends_wait(const std::deque<uint16_t>& keys) {
    for (uint16_t key : keys) {
        const uint8_t ascii = static_cast<uint8_t>(key & 0xFF);
        if (ascii == DETACH_BYTE || ascii == CTRL_C_BYTE) return true;
    }
    return false;
}

// After the door closed its console: shows the last screen with a note and
// waits for the node's next door on the same path, looking again every
// ATTACH_RETRY_MS (and at once after a key), until the sysop detaches or
// interrupts. Returns Detached with *sock set to the new door's connection
// and screen its screen, or how the wait ended otherwise (sock -1).
AttachEnd wait_for_next_door(const char* path, CursesTerminal& terminal, machine::TextScreen& screen,
                             int* sock, std::string& message) {
    *sock = -1;
    terminal.set_note(std::string(" Waiting for the next door (") + DETACH_KEY_NAME +
                          " detaches): the door closed its console at " + path + " ",
                      0);
    while (!attach_hangup) {
        terminal.draw(screen);
        pollfd p{terminal.fd(), POLLIN, 0};
        if (poll(&p, 1, ATTACH_RETRY_MS) < 0 && errno != EINTR) return AttachEnd::Failed;
        std::deque<uint16_t> keys;
        if (!terminal.read_keys(keys)) return AttachEnd::Detached;  // the terminal closed
        if (take_ctrl_breaks() > 0 || ends_wait(keys)) return AttachEnd::Detached;
        machine::TextScreen next;
        std::string why;
        DoorOpen opened = open_door(path, sock, next, &why);
        if (opened == DoorOpen::Absent) continue;
        if (opened == DoorOpen::Refused) {
            message = why;
            return AttachEnd::Refused;
        }
        terminal.clear_note();
        screen = next;
        return AttachEnd::Reattached;
    }
    return AttachEnd::Detached;
}

}  // namespace

// `pendrel --attach PATH`.
int attach_main(const char* path) {
    int sock = -1;
    machine::TextScreen screen;
    std::string why;
    if (open_door(path, &sock, screen, &why) != DoorOpen::Open) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    int tty = open_attach_terminal();
    CursesTerminal terminal;
    if (tty < 0 || !terminal.open(tty, &why)) {
        std::fprintf(stderr, "pendrel: --attach needs a terminal\n");
        if (tty >= 0) ::close(tty);
        ::close(sock);
        return 1;
    }
    struct sigaction action {
    }, old_hup{}, old_term{};
    action.sa_handler = on_attach_hangup;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, &old_hup);
    sigaction(SIGTERM, &action, &old_term);
    attach_hangup = 0;

    terminal.draw(screen);
    std::string message;
    AttachEnd end = AttachEnd::Reattached;
    while (end == AttachEnd::Reattached) {
        end = attach_loop(sock, terminal, screen, message);
        ::close(sock);
        sock = -1;
        if (end == AttachEnd::DoorEnded) end = wait_for_next_door(path, terminal, screen, &sock, message);
    }
    terminal.close();
    ::close(tty);
    sigaction(SIGHUP, &old_hup, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    remove_fatal_signals();

    if (end == AttachEnd::Refused) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    if (end == AttachEnd::Failed) {
        std::fprintf(stderr, "pendrel: lost the connection to %s\n", path);
        return 1;
    }
    std::printf("pendrel: detached\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace host
