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
constexpr int64_t NS_PER_MS = 1000000;
// Unread messages close() takes at most before the last screen: more than a
// full socket holds, so that only a client still sending keys is left with
// some, and the door's exit does not wait on it.
constexpr int UNREAD_AT_CLOSE_LIMIT = 4096;

// True when the peer on fd runs as this process's user or as root.
bool peer_allowed(int fd) {
    uid_t uid = 0;
    return peer_uid(fd, &uid) && (uid == geteuid() || uid == ROOT_UID);
}

}  // namespace

// Looks with lstat, and probes a socket found there.
SocketPlace socket_place(const std::string& path, std::string* why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return SocketPlace::Free;
    if (!S_ISSOCK(st.st_mode)) {
        *why = path + " exists and is not a socket";
        return SocketPlace::Taken;
    }
    int probe = connect_to(path);  // never waits: a listener that never accepts cannot hold the door up
    if (probe >= 0 || errno == EAGAIN) {  // EAGAIN: a listener whose queue is full
        if (probe >= 0) ::close(probe);
        *why = "another door is listening on " + path;
        return SocketPlace::Taken;
    }
    if (errno != ECONNREFUSED) {
        *why = "cannot use " + path + ": " + std::strerror(errno);
        return SocketPlace::Taken;
    }
    if (st.st_uid != geteuid()) {  // not ours to remove, listener or not
        *why = path + " is another user's socket";
        return SocketPlace::Taken;
    }
    return SocketPlace::Stale;
}

// Removes the stale socket of ours at path, if it is still a socket of
// ours when looked at again (a name can only be unlinked by name).
static void remove_stale_socket(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) unlink(path.c_str());
}

// Starts listening on path.
SocketConsole::SocketConsole(const std::string& path, int frame_interval_ms)
    : path_(path), frame_interval_ms_(frame_interval_ms) {
    install_fatal_signals();
    if (!listen_on(path)) {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
        return;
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
    switch (socket_place(path, &error_)) {
    case SocketPlace::Taken: return false;
    case SocketPlace::Stale: remove_stale_socket(path); break;  // its listener is gone
    case SocketPlace::Free: break;
    }
    listen_fd_ = packet_socket(true);
    if (listen_fd_ < 0) {
        error_ = std::string("cannot make the console socket: ") + std::strerror(errno);
        return false;
    }
    // The file bind() makes takes its mode from the socket's own inode less
    // the umask: both are set beforehand, so the name is never acted on.
    mode_t old_mask = umask(UMASK_OWNER_ONLY);
    int bound = fchmod(listen_fd_, OWNER_ONLY) == 0
                    ? bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address)
                    : -1;
    int bind_errno = errno;
    umask(old_mask);
    if (bound != 0) {
        error_ = "cannot listen on " + path + ": " + std::strerror(bind_errno);
        return false;
    }
    if (listen(listen_fd_, LISTEN_BACKLOG) != 0) {
        error_ = "cannot listen on " + path + ": " + std::strerror(errno);
        // The name bind() made goes again, if it is still a socket of ours.
        if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid())
            unlink(path.c_str());
        return false;
    }
    if (lstat(path.c_str(), &st) != 0) {
        error_ = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {  // replaced since bind: not ours to remove
        error_ = path + " was replaced while the console socket was being made";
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
            waiting_for_room_ = false;
            bell_pace_.reset();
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

// True when the sysop's socket can take a message now. The kernel says so
// only while its queue is at most a quarter full, so the messages sent
// through this gate always leave room for the last screen at close.
bool SocketConsole::client_has_room() {
    if (client_ < 0) return false;
    pollfd p{client_, POLLOUT, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

// Sends one message without waiting. NoRoom: the sysop's socket is full;
// Gone: the sysop detached (and is dropped).
SocketConsole::Sent SocketConsole::send_to_client(const uint8_t* data, size_t n) {
    if (client_ < 0) return Sent::Gone;
    for (;;) {
        ssize_t sent = send(client_, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(n)) return Sent::Yes;
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) return Sent::NoRoom;
        keep_unread_keys();
        drop_client();
        return Sent::Gone;
    }
}

// Keeps the keys still unread on a sysop's socket that a send found gone
// (a client that typed and hung up at once): they are the sysop's last
// keys, and poll_keys hands them out (at most UNREAD_AT_CLOSE_LIMIT).
void SocketConsole::keep_unread_keys() {
    uint8_t message[RECEIVE_BUFFER];
    for (int n = 0; n < UNREAD_AT_CLOSE_LIMIT && client_ >= 0; ++n) {
        const ssize_t got = recv(client_, message, sizeof message, MSG_DONTWAIT);
        if (got < 0 && errno == ECONNRESET) continue;  // told once, ahead of the keys
        if (got <= 0) return;
        if (got == static_cast<ssize_t>(KEY_MESSAGE_SIZE) && message[0] == MSG_KEY)
            left_keys_.push_back(static_cast<uint16_t>(message[1] | message[2] << 8));
    }
}

// Hangs up on the attached sysop.
void SocketConsole::drop_client() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    frame_owed_ = false;
    waiting_for_room_ = false;
    keys_held_ = false;
}

// Sends the screen to the attached sysop when it changed.
void SocketConsole::present(const machine::TextScreen& screen) {
    screen_ = screen;
    have_screen_ = true;
    accept_waiting();
    send_screen_if_due();
}

// True when the attached sysop has not been sent the latest screen.
bool SocketConsole::screen_owed() const {
    return client_ >= 0 && have_screen_ && (frame_owed_ || screen_.generation != sent_generation_);
}

// Sends the latest screen now; when the socket is full it stays owed.
SocketConsole::Sent SocketConsole::send_screen() {
    std::vector<uint8_t> message = encode_screen(screen_);
    Sent sent = send_to_client(message.data(), message.size());
    waiting_for_room_ = sent == Sent::NoRoom;
    if (sent != Sent::Yes) return sent;
    frame_owed_ = false;
    sent_generation_ = screen_.generation;
    last_frame_ns_ = monotonic_ns();
    return sent;
}

// Sends the kept screen when the sysop has not seen it, the frame interval
// has passed (at once for a sysop just attached) and the sysop's socket has
// room; a screen held back by the interval is due later (due_ns bounds the
// machine's idle wait), one held back for room waits for the socket to be
// writable (wait_fds).
void SocketConsole::send_screen_if_due() {
    if (!screen_owed()) return;
    const int64_t due = last_frame_ns_ + static_cast<int64_t>(frame_interval_ms_) * NS_PER_MS;
    if (!frame_owed_ && monotonic_ns() < due) return;
    if (!client_has_room()) {
        waiting_for_room_ = client_ >= 0;
        return;
    }
    send_screen();
}

// A screen owed to the attached sysop is due at once, or when the frame
// interval since the last one is over; the key poll after the wait sends it.
int64_t SocketConsole::due_ns() {
    if (!left_keys_.empty() && !keys_held_) return 0;  // a gone sysop's last keys, to be taken
    if (client_ < 0 || !have_screen_) return -1;
    if (frame_owed_) return 0;
    if (screen_.generation == sent_generation_) return -1;
    const int64_t left =
        last_frame_ns_ + static_cast<int64_t>(frame_interval_ms_) * NS_PER_MS - monotonic_ns();
    return left > 0 ? left : 0;
}

// Takes the keys the sysop typed while there is room for them; the rest
// wait in the socket.
void SocketConsole::poll_keys(std::deque<uint16_t>& keys, size_t room) {
    accept_waiting();
    keys_held_ = false;
    for (; room > 0 && !left_keys_.empty(); --room) {
        keys.push_back(left_keys_.front());
        left_keys_.pop_front();
    }
    if (!left_keys_.empty()) keys_held_ = true;
    for (size_t read = 0; client_ >= 0 && read < KEY_MESSAGES_PER_POLL; ++read) {
        if (room == 0) {
            keys_held_ = true;
            break;
        }
        uint8_t message[RECEIVE_BUFFER];
        ssize_t n = recv(client_, message, sizeof message, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        // A sysop who hung up with a screen unread is told as ECONNRESET,
        // once, ahead of the keys they sent before: those are read on.
        if (n < 0 && errno == ECONNRESET) continue;
        if (n <= 0) {  // the sysop detached
            drop_client();
            break;
        }
        if (n == static_cast<ssize_t>(KEY_MESSAGE_SIZE) && message[0] == MSG_KEY) {
            keys.push_back(static_cast<uint16_t>(message[1] | message[2] << 8));
            --room;
        }
    }
    for (int n = take_ctrl_breaks(); n > 0; --n) keys.push_back(KEY_WORD_CTRL_BREAK);
    send_screen_if_due();
}

// The descriptors to wait on: a sysop attaching, a sysop typing (unless
// keys are held for want of room), room for a kept screen (a screen held
// back by the frame interval is due_ns's). A connection with nothing to
// wait for is left out: its hang-up is read with the keys it sent first.
void SocketConsole::wait_fds(std::vector<pollfd>& fds) {
    if (listen_fd_ >= 0) fds.push_back(pollfd{listen_fd_, POLLIN, 0});
    const short events = static_cast<short>((keys_held_ ? 0 : POLLIN) | (waiting_for_room_ ? POLLOUT : 0));
    if (client_ >= 0 && events != 0) fds.push_back(pollfd{client_, events, 0});
}

// Rings the sysop's bell, paced, and only when the socket has room.
void SocketConsole::bell() {
    if (client_ < 0 || !bell_pace_.ring_now(monotonic_ns()) || !client_has_room()) return;
    uint8_t message = MSG_BELL;
    send_to_client(&message, 1);
}

// The latest screen, if the sysop has not had it, whatever the frame
// interval; a full socket is given up to CLOSE_SEND_MS to make room. The
// keys the sysop typed that nobody will read are taken first (up to
// UNREAD_AT_CLOSE_LIMIT of them): a socket closed with unread messages
// would report an error to the sysop's side ahead of the screen.
void SocketConsole::send_last_screen() {
    uint8_t unread[RECEIVE_BUFFER];
    for (int n = 0; n < UNREAD_AT_CLOSE_LIMIT && client_ >= 0; ++n)
        if (recv(client_, unread, sizeof unread, MSG_DONTWAIT) <= 0) break;
    if (!screen_owed() || send_screen() != Sent::NoRoom) return;
    const int64_t until = monotonic_ns() + static_cast<int64_t>(CLOSE_SEND_MS) * NS_PER_MS;
    for (int64_t now = monotonic_ns(); now < until; now = monotonic_ns()) {
        pollfd p{client_, POLLOUT, 0};
        const int ms = static_cast<int>((until - now + NS_PER_MS - 1) / NS_PER_MS);
        if (poll(&p, 1, ms) < 0 && errno != EINTR) return;
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
        if ((p.revents & POLLOUT) != 0 && send_screen() != Sent::NoRoom) return;
    }
}

// Hands the sysop the last screen, hangs up, stops listening and removes
// the socket file if it is still ours.
void SocketConsole::close() {
    send_last_screen();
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
