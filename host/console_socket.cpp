// The door's side of the console socket: listens, takes one sysop at a time.
#include "host/console_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/console_wire.h"
#include "host/fatal_signals.h"
#include "host/host_state.h"
#include "host/key_decoder.h"

namespace host {

namespace {

constexpr mode_t OWNER_ONLY = 0600;
constexpr mode_t UMASK_OWNER_ONLY = 0177;
constexpr int LISTEN_BACKLOG = 4;

// True when the peer on fd runs as this process's user or as root.
bool peer_allowed(int fd) {
    uid_t uid = 0;
    return peer_uid(fd, &uid) && (uid == geteuid() || uid == ROOT_UID);
}

}  // namespace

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
    restorer_slot_ = add_terminal_restorer(remove_from_signal, this);
    return true;
}

// From a fatal signal: the socket file goes if it is still the one made
// (signal-safe: lstat and unlink on the path kept since listen_on).
void SocketConsole::remove_from_signal(void* self) {
    auto* console = static_cast<SocketConsole*>(self);
    struct stat st {};
    if (lstat(console->path_.c_str(), &st) == 0 && st.st_dev == console->socket_dev_ &&
        st.st_ino == console->socket_ino_)
        unlink(console->path_.c_str());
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
    remove_terminal_restorer(restorer_slot_);
    restorer_slot_ = -1;
    ::close(listen_fd_);
    listen_fd_ = -1;
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == socket_dev_ && st.st_ino == socket_ino_)
        unlink(path_.c_str());
}

}  // namespace host
