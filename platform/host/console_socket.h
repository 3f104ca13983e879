// The sysop's console as a Unix-domain socket, for a door whose standard
// input and output are the caller's: PENDREL_CONSOLE=socket:PATH makes the
// door listen on PATH, and `pendrel --attach PATH` from any terminal shows
// the door's local screen live and types on its local keyboard.
//
// Index
//   Wire format      one message per packet (SOCK_SEQPACKET), type byte first
//   encode_screen / decode_screen   the screen message
//   SocketConsole    the door's side: listens, takes one sysop at a time
//   attach_main      the sysop's side: `pendrel --attach PATH`
//
// Rules: the socket is its owner's only (mode 0600, and a peer of another
// user, root excepted, is refused); the attach client in turn talks only to
// a door run by its own user or root (root's client also to another user's
// door whose socket file and directory only that user and root control); at most
// one sysop is attached and a second is refused with a message; the door
// never waits for the sysop: a client that cannot take a message at once is
// dropped, the door goes on.
// Detaching leaves the door running; a later attach gets the current screen.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/machine/console.h"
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

// The least time between two screen messages to an attached sysop.
constexpr int DEFAULT_FRAME_INTERVAL_MS = 50;

// The key that detaches `pendrel --attach`: Ctrl-] (1Dh).
constexpr const char* DETACH_KEY_NAME = "Ctrl-]";

// Encodes the screen as a screen message.
std::vector<uint8_t> encode_screen(const machine::TextScreen& screen);

// Decodes a screen message into screen (cells and cursor; the generation is
// bumped). False when it is not a well-formed screen message.
bool decode_screen(const uint8_t* message, size_t length, machine::TextScreen& screen);

// The door's side of socket:PATH.
class SocketConsole : public machine::SysopConsole {
public:
    // Listens on path. A stale socket left there by a door that is gone is
    // removed; anything else at path is left alone and the console does not
    // start (see error()).
    explicit SocketConsole(const std::string& path, int frame_interval_ms = DEFAULT_FRAME_INTERVAL_MS);
    ~SocketConsole() override;

    // Empty when listening; otherwise a one-line reason.
    const std::string& error() const { return error_; }

    // Takes a waiting sysop, and sends the screen when it changed (at most
    // one message per frame interval), or in full to a sysop just attached.
    void present(const machine::TextScreen& screen) override;

    // Takes a waiting sysop and appends the keys the sysop typed; a
    // Ctrl-Break (0000h) for each SIGINT. Sends a screen that is owed (to a
    // sysop just attached, or held back by the frame interval).
    void poll_keys(std::deque<uint16_t>& keys) override;

    // Adds the listening socket and the sysop's connection.
    void wait_fds(std::vector<pollfd>& fds) override;

    // Sends a bell message to the sysop.
    void bell() override;

    // Hangs up on the sysop, stops listening and removes the socket file.
    void close() override;

    // True while a sysop is attached.
    bool attended() const override { return client_ >= 0; }

private:
    bool listen_on(const std::string& path);
    void accept_waiting();
    void refuse(int fd, const std::string& message);
    bool send_to_client(const uint8_t* data, size_t n);
    void drop_client();
    void send_screen_if_due();

    std::string path_;
    std::string error_;
    int listen_fd_ = -1;
    int client_ = -1;
    dev_t socket_dev_ = 0;
    ino_t socket_ino_ = 0;
    int frame_interval_ms_;
    bool frame_owed_ = false;     // a newly attached sysop has had no screen yet
    machine::TextScreen screen_;  // the screen as last presented
    bool have_screen_ = false;
    uint32_t sent_generation_ = 0;
    int64_t last_frame_ns_ = 0;
};

// Why the door listening at the other end of the connected socket fd, at
// path, may not be shown this sysop's screen and keys: a one-line message,
// empty when it may. A door of this user or of root may. Root may attach
// to another user's door only when that user owns the socket file and the
// directory holding it can be written by nobody but that user and root.
std::string attach_refusal(int fd, const std::string& path);

// `pendrel --attach PATH`: shows the local screen of the door listening on
// path in this terminal and sends the keys typed here. When the door
// closes its console (the caller went into a door, or left), the last
// screen stays with a note and the client waits for the node's next door
// on the same path and attaches to it. It ends at Ctrl-], and while
// waiting also at Ctrl-C or SIGINT ("pendrel: detached", 0), or when the
// terminal closes (0). Prints a one-line error and returns 1 when there is
// no door at path at the start, the door is not one this sysop may trust
// (see attach_refusal), it refuses (another sysop is attached), or this is
// no terminal.
int attach_main(const char* path);

}  // namespace host
