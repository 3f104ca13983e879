// The wire between a door's console socket and `pendrel --attach`: a
// Unix-domain packet socket (SOCK_SEQPACKET), one message per packet, type
// byte first.
//
// Index
//   MSG_SCREEN / MSG_BELL / MSG_REFUSED / MSG_KEY   the message types
//   SCREEN_MESSAGE_SIZE / KEY_MESSAGE_SIZE         their fixed sizes
//   encode_screen / decode_screen                  the screen message
//   socket_address / packet_socket / connect_to    the socket itself
//   peer_uid         who is at the other end
//   shared_directory_refusal   the directory holding it
//
// Both ends use these: the door's side in console_socket.h, the sysop's in
// console_attach.h.
#pragma once
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/screen.h"

namespace host {

// Wire format. Door to sysop:
//   'S' screen   80 x 25 cells row by row, each (character, attribute), then
//                cursor row, cursor column, 1 when the cursor is shown
//   'B' bell     nothing more
//   'R' refused  a one-line message to print; the door then hangs up
// Sysop to door:
//   'K' key      a BIOS key word (scan code << 8 | ASCII), low byte first
constexpr uint8_t MSG_SCREEN = 'S';
constexpr uint8_t MSG_BELL = 'B';
constexpr uint8_t MSG_REFUSED = 'R';
constexpr uint8_t MSG_KEY = 'K';
constexpr size_t SCREEN_MESSAGE_SIZE = 1 + machine::TEXT_ROWS * machine::TEXT_COLUMNS * 2 + 3;
constexpr size_t KEY_MESSAGE_SIZE = 3;

// Room for any one message either end receives.
constexpr size_t RECEIVE_BUFFER = 8192;

// The user whose door and whose attach client every user may talk to.
constexpr uid_t ROOT_UID = 0;

// Encodes the screen as a screen message.
std::vector<uint8_t> encode_screen(const machine::TextScreen& screen);

// Decodes a screen message into screen (cells and cursor; the generation is
// bumped). False when it is not a well-formed screen message.
bool decode_screen(const uint8_t* message, size_t length, machine::TextScreen& screen);

// Fills a Unix socket address for path; false when the path is too long.
bool socket_address(const std::string& path, sockaddr_un& address);

// A new packet socket, closed on exec.
int packet_socket(bool nonblocking);

// Connects a blocking packet socket to path; returns it, or -1 with errno.
int connect_to(const std::string& path);

// The uid of the process at the other end of fd; false when unknown.
bool peer_uid(int fd, uid_t* uid);

// Why the directory may hold a socket that others could replace: "" when
// it belongs to owner or root and nobody else can write to it; else a
// phrase such as "can be written by users other than uid 1000 and root".
// Looked at with stat (the directory is followed through a link, as a
// path through it is).
std::string shared_directory_refusal(const std::string& directory, uid_t owner);

}  // namespace host
