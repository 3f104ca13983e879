// The console socket's wire: packet sockets between the door and the attach
// client, and the messages they carry.
#include "host/console_wire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// Cursor shapes the attach client gives its copy of the screen: the usual
// underline, or bit 5 of the start line set (no cursor).
constexpr uint16_t CURSOR_SHAPE_SHOWN = 0x0607;
constexpr uint16_t CURSOR_SHAPE_HIDDEN = 0x2000;

}  // namespace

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

// Connects a packet socket to path without waiting (a listener whose queue
// is full, one that never accepts, gives EAGAIN at once instead of holding
// the caller up); returns it made blocking, or -1 with errno.
int connect_to(const std::string& path) {
    sockaddr_un address;
    if (!socket_address(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = packet_socket(true);
    if (fd < 0) return -1;
    const int flags =
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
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

// Owner and mode of the directory, by stat.
std::string shared_directory_refusal(const std::string& directory, uid_t owner) {
    struct stat dir {};
    if (stat(directory.c_str(), &dir) != 0)
        return std::string("cannot be looked at: ") + std::strerror(errno);
    const std::string who = owner == ROOT_UID ? "root" : "uid " + std::to_string(owner) + " and root";
    if ((dir.st_uid != owner && dir.st_uid != ROOT_UID) || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "can be written by users other than " + who;
    return "";
}

}  // namespace host
