// The sysop's console over a Unix-domain socket, and the attach client.
#include "platform/host/console_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/host/fatal_signals.h"
#include "platform/host/host_state.h"
#include "platform/host/key_decoder.h"
#include "platform/host/terminal_console.h"

namespace host {

namespace {

constexpr mode_t OWNER_ONLY = 0600;
constexpr mode_t UMASK_OWNER_ONLY = 0177;
constexpr int LISTEN_BACKLOG = 4;
constexpr size_t RECEIVE_BUFFER = 8192;
constexpr int FIRST_MESSAGE_TIMEOUT_MS = 5000;
constexpr int ATTACH_POLL_MS = 250;
// How often an attach client whose door has gone looks for the next one.
constexpr int ATTACH_RETRY_MS = 500;
// Ctrl-C typed at the attach client's terminal (raw: no signal).
constexpr uint8_t CTRL_C_BYTE = 0x03;
constexpr uid_t ROOT_UID = 0;
// Cursor shapes the attach client gives its copy of the screen: the usual
// underline, or bit 5 of the start line set (no cursor).
constexpr uint16_t CURSOR_SHAPE_SHOWN = 0x0607;
constexpr uint16_t CURSOR_SHAPE_HIDDEN = 0x2000;

// Fills a Unix socket address for path; false when the path is too long.
bool socket_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A new packet socket, closed on exec.
int packet_socket(bool nonblocking) {
    int flags = SOCK_SEQPACKET | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0);
    return socket(AF_UNIX, flags, 0);
}

// Connects a blocking packet socket to path; returns it, or -1 with errno.
int connect_to(const std::string& path) {
    sockaddr_un address;
    if (!socket_address(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = packet_socket(false);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The uid of the process at the other end of fd; false when unknown.
bool peer_uid(int fd, uid_t* uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    *uid = credentials.uid;
    return true;
}

// True when the peer on fd runs as this process's user or as root.
bool peer_allowed(int fd) {
    uid_t uid = 0;
    return peer_uid(fd, &uid) && (uid == geteuid() || uid == ROOT_UID);
}

// The directory that holds path ("." for a bare name).
std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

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
        return "pendrel: refusing " + path + ": it is served by " + door_user + " but the socket file belongs to uid " +
               std::to_string(socket_file.st_uid);
    const std::string directory = directory_of(path);
    struct stat dir {};
    if (stat(directory.c_str(), &dir) != 0) return "pendrel: cannot check " + directory + ": " + std::strerror(errno);
    if ((dir.st_uid != door && dir.st_uid != ROOT_UID) || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "pendrel: refusing " + path + ": its directory " + directory + " can be written by users other than " +
               door_user + " and root";
    return "";
}

// The screen message for screen.
std::vector<uint8_t> encode_screen(const machine::TextScreen& screen) {
    std::vector<uint8_t> message;
    message.reserve(SCREEN_MESSAGE_SIZE);
    message.push_back(MSG_SCREEN);
    for (const auto& row : screen.cells) {
        for (const auto& cell : row) {
            message.push_back(cell.ch);
            message.push_back(cell.attr);
        }
    }
    message.push_back(screen.cursor_row);
    message.push_back(screen.cursor_col);
    message.push_back(screen.cursor_visible() ? 1 : 0);
    return message;
}

// Decodes a screen message.
bool decode_screen(const uint8_t* message, size_t length, machine::TextScreen& screen) {
    if (length != SCREEN_MESSAGE_SIZE || message[0] != MSG_SCREEN) return false;
    const uint8_t* p = message + 1;
    for (auto& row : screen.cells) {
        for (auto& cell : row) {
            cell.ch = *p++;
            cell.attr = *p++;
        }
    }
    uint8_t row = p[0], col = p[1];
    if (row >= machine::TEXT_ROWS || col >= machine::TEXT_COLUMNS) return false;
    screen.cursor_row = row;
    screen.cursor_col = col;
    screen.cursor_shape = p[2] ? CURSOR_SHAPE_SHOWN : CURSOR_SHAPE_HIDDEN;
    screen.generation++;
    return true;
}

// Starts listening on path.
SocketConsole::SocketConsole(const std::string& path, int frame_interval_ms)
    : path_(path), frame_interval_ms_(frame_interval_ms) {
    install_fatal_signals();
    if (!listen_on(path)) {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

// Hangs up and removes the socket.
SocketConsole::~SocketConsole() { close(); }

// Creates the socket file, its owner's only, after clearing a stale one.
bool SocketConsole::listen_on(const std::string& path) {
    sockaddr_un address;
    if (!socket_address(path, address)) {
        error_ = "console socket path is empty or too long: " + path;
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error_ = path + " exists and is not a socket";
            return false;
        }
        int probe = connect_to(path);
        if (probe >= 0) {
            ::close(probe);
            error_ = "another door is listening on " + path;
            return false;
        }
        if (errno != ECONNREFUSED) {
            error_ = "cannot use " + path + ": " + std::strerror(errno);
            return false;
        }
        unlink(path.c_str());  // stale: its listener is gone
    }
    listen_fd_ = packet_socket(true);
    if (listen_fd_ < 0) {
        error_ = std::string("cannot make the console socket: ") + std::strerror(errno);
        return false;
    }
    mode_t old_mask = umask(UMASK_OWNER_ONLY);
    int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int bind_errno = errno;
    umask(old_mask);
    if (bound != 0) {
        error_ = "cannot listen on " + path + ": " + std::strerror(bind_errno);
        return false;
    }
    if (chmod(path.c_str(), OWNER_ONLY) != 0 || listen(listen_fd_, LISTEN_BACKLOG) != 0 ||
        lstat(path.c_str(), &st) != 0) {
        error_ = "cannot listen on " + path + ": " + std::strerror(errno);
        unlink(path.c_str());
        return false;
    }
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
    return true;
}

// Takes every sysop waiting to attach: the first allowed one is kept.
void SocketConsole::accept_waiting() {
    if (listen_fd_ < 0) return;
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!peer_allowed(fd)) {
            refuse(fd, "pendrel: permission denied for " + path_);
        } else if (client_ >= 0) {
            refuse(fd, "pendrel: another sysop is attached to " + path_);
        } else {
            client_ = fd;
            frame_owed_ = true;
        }
    }
}

// Tells a sysop why the door will not take them, and hangs up.
void SocketConsole::refuse(int fd, const std::string& message) {
    std::string packet = static_cast<char>(MSG_REFUSED) + message;
    ssize_t ignored = send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
    ::close(fd);
}

// Sends one message without waiting; a sysop who cannot take it is dropped.
bool SocketConsole::send_to_client(const uint8_t* data, size_t n) {
    if (client_ < 0) return false;
    ssize_t sent = send(client_, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(n)) return true;
    drop_client();
    return false;
}

// Hangs up on the attached sysop.
void SocketConsole::drop_client() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    frame_owed_ = false;
}

// Sends the screen to the attached sysop when it changed.
void SocketConsole::present(const machine::TextScreen& screen) {
    screen_ = screen;
    have_screen_ = true;
    accept_waiting();
    send_screen_if_due();
}

// Sends the kept screen when the sysop has not seen it and the frame
// interval has passed (at once for a sysop just attached).
void SocketConsole::send_screen_if_due() {
    if (client_ < 0 || !have_screen_) return;
    if (!frame_owed_ && screen_.generation == sent_generation_) return;
    int64_t now = monotonic_ns();
    if (!frame_owed_ && now - last_frame_ns_ < static_cast<int64_t>(frame_interval_ms_) * 1000000) return;
    std::vector<uint8_t> message = encode_screen(screen_);
    if (!send_to_client(message.data(), message.size())) return;
    frame_owed_ = false;
    sent_generation_ = screen_.generation;
    last_frame_ns_ = now;
}

// Takes the keys the sysop typed.
void SocketConsole::poll_keys(std::deque<uint16_t>& keys) {
    accept_waiting();
    while (client_ >= 0) {
        uint8_t message[RECEIVE_BUFFER];
        ssize_t n = recv(client_, message, sizeof message, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        if (n <= 0) {  // the sysop detached
            drop_client();
            break;
        }
        if (n == static_cast<ssize_t>(KEY_MESSAGE_SIZE) && message[0] == MSG_KEY)
            keys.push_back(static_cast<uint16_t>(message[1] | message[2] << 8));
    }
    for (int n = take_ctrl_breaks(); n > 0; --n) keys.push_back(KEY_WORD_CTRL_BREAK);
    send_screen_if_due();
}

// The descriptors to wait on: a sysop attaching, a sysop typing.
void SocketConsole::wait_fds(std::vector<pollfd>& fds) {
    if (listen_fd_ >= 0) fds.push_back(pollfd{listen_fd_, POLLIN, 0});
    if (client_ >= 0) fds.push_back(pollfd{client_, POLLIN, 0});
}

// Rings the sysop's bell.
void SocketConsole::bell() {
    uint8_t message = MSG_BELL;
    send_to_client(&message, 1);
}

// Stops listening and removes the socket file if it is still ours.
void SocketConsole::close() {
    drop_client();
    if (listen_fd_ < 0) return;
    ::close(listen_fd_);
    listen_fd_ = -1;
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == socket_dev_ && st.st_ino == socket_ino_)
        unlink(path_.c_str());
}

// ---- The attach client ----------------------------------------------------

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
void handle_door_message(const uint8_t* buf, ssize_t n, CursesTerminal& terminal,
                         machine::TextScreen& screen, AttachEnd& end, std::string& message) {
    if (n <= 0) {
        end = AttachEnd::DoorEnded;
        return;
    }
    if (buf[0] == MSG_SCREEN) {
        decode_screen(buf, static_cast<size_t>(n), screen);  // drawn once the queue is read
    } else if (buf[0] == MSG_BELL) {
        terminal.beep();
    } else if (buf[0] == MSG_REFUSED) {
        message.assign(reinterpret_cast<const char*>(buf + 1), static_cast<size_t>(n - 1));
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
        why->assign(reinterpret_cast<const char*>(buf + 1), static_cast<size_t>(n - 1));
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
        const uint8_t ascii = key & 0xFF;
        if (ascii == DETACH_BYTE || ascii == CTRL_C_BYTE) return true;
    }
    return false;
}

// After the door closed its console: shows the last screen with a note and
// waits for the node's next door on the same path, looking again every
// ATTACH_RETRY_MS (and at once after a key), until the sysop detaches or
// interrupts. Returns Detached with *sock set to the new door's connection
// and screen its screen, or how the wait ended otherwise (sock -1).
AttachEnd wait_for_next_door(const char* path, CursesTerminal& terminal, machine::TextScreen& screen, int* sock,
                             std::string& message) {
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
    struct sigaction action {}, old_hup {}, old_term {};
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
