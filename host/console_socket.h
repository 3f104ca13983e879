// The sysop's console as a Unix-domain socket, for a door whose standard
// input and output are the caller's: PENDREL_CONSOLE=socket:PATH makes the
// door listen on PATH, and `pendrel --attach PATH` (console_attach.h) from
// any terminal shows the door's local screen live and types on its local
// keyboard.
//
// Index
//   DEFAULT_FRAME_INTERVAL_MS   the least time between two screen messages
//   KEY_MESSAGES_PER_POLL       key messages one poll_keys() reads at most
//   CLOSE_SEND_MS    how long close() may wait to hand over the last screen
//   SocketConsole    the door's side: listens, takes one sysop at a time
//   socket_place     what is at the path before it listens there
//
// Rules: the socket is its owner's only (mode 0600, and a peer of another
// user, root excepted, is refused); at most one sysop is attached and a
// second is refused with a message; the door never waits for the sysop,
// and never drops one for the amount of output: while the sysop's client
// is behind (its socket can take no more now), screens are not queued but
// kept, only the latest, and sent once it has read; bells then, and bells
// within BELL_INTERVAL_MS of the last one sent, are merged into that one
// (bell_pace.h). The sysop's keys are read only as fast as the door takes
// them: what it has no room for stays in the socket, whose full queue holds
// the sysop's client up, so a flood of keys is neither lost nor piled up in
// the door's memory. At close the latest screen is sent before the sysop is
// hung up, whatever the frame interval. Detaching leaves the door running;
// a later attach gets the current screen. The socket file is removed at
// close(), and on a fatal signal too. The messages are in console_wire.h.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/bell_pace.h"
#include "platform/machine/screen.h"
#include "platform/machine/sysop_console.h"

namespace host {

// The least time between two screen messages to an attached sysop.
constexpr int DEFAULT_FRAME_INTERVAL_MS = 50;

// Key messages one poll_keys() reads at most, whatever the room: a client
// that floods keys costs the door a bounded time per call.
constexpr size_t KEY_MESSAGES_PER_POLL = 64;

// How long close() waits at most for room to send the last screen, when
// the sysop's client is so far behind that its socket is full.
constexpr int CLOSE_SEND_MS = 500;

// What is at a console socket's path: nothing, a socket whose door is gone
// (the door removes it and listens there), or something the door will not
// touch (not a socket, another door listening, a socket it cannot use,
// another user's socket).
enum class SocketPlace { Free, Stale, Taken };

// Looks at path with lstat and, when a socket is there, probes it with a
// connect that never waits; *why is set for Taken. SocketConsole starts
// this way; the set-up check calls it alone.
SocketPlace socket_place(const std::string& path, std::string* why);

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
    // one message per frame interval, and only while the sysop's socket
    // has room), or in full to a sysop just attached.
    void present(const machine::TextScreen& screen) override;

    // Takes a waiting sysop and appends the keys the sysop typed, at most
    // room of them (and KEY_MESSAGES_PER_POLL messages); a Ctrl-Break
    // (0000h) for each SIGINT. Sends a screen that is owed (to a sysop just
    // attached, held back by the frame interval, or kept while the sysop's
    // client was behind).
    void poll_keys(std::deque<uint16_t>& keys, size_t room) override;

    // Adds the listening socket and the sysop's connection: for keys (not
    // while the last poll_keys had no room left for them: the door cannot
    // take them yet) and for room to write, while a screen waits for it.
    void wait_fds(std::vector<pollfd>& fds) override;

    // Sends a bell message to the sysop, unless one went less than
    // BELL_INTERVAL_MS ago or the sysop's socket has no room now.
    void bell() override;

    // Sends the latest screen to the sysop if it has not been sent (waiting
    // up to CLOSE_SEND_MS for room), hangs up, stops listening and removes
    // the socket file.
    void close() override;

    // True while a sysop is attached: they see the screen.
    bool attended() const override { return client_ >= 0; }

    // Until a screen the attached sysop has not seen may be sent (0 for a
    // sysop just attached); -1 when they have seen the last one.
    int64_t due_ns() override;

private:
    // What became of a message sent to the sysop.
    enum class Sent { Yes, NoRoom, Gone };

    bool listen_on(const std::string& path);
    void accept_waiting();
    void refuse(int fd, const std::string& message);
    bool client_has_room();
    Sent send_to_client(const uint8_t* data, size_t n);
    void keep_unread_keys();
    void drop_client();
    bool screen_owed() const;
    Sent send_screen();
    void send_screen_if_due();
    void send_last_screen();
    // A fatal signal's clean-up: removes the socket file (signal-safe).
    static void remove_from_signal(void* self);

    std::string path_;
    std::string error_;
    int listen_fd_ = -1;
    int client_ = -1;
    dev_t socket_dev_ = 0;
    ino_t socket_ino_ = 0;
    int restorer_slot_ = -1;  // remove_from_signal's slot while listening
    int frame_interval_ms_;
    bool frame_owed_ = false;     // a newly attached sysop has had no screen yet
    machine::TextScreen screen_;  // the screen as last presented
    bool have_screen_ = false;
    uint32_t sent_generation_ = 0;
    int64_t last_frame_ns_ = 0;
    bool waiting_for_room_ = false;  // a screen is kept until the sysop's socket has room
    bool keys_held_ = false;         // the last poll_keys filled its room: keys may wait in the socket
    // Keys a sysop sent before hanging up, read when a send found the
    // sysop gone; handed out by poll_keys before any others.
    std::deque<uint16_t> left_keys_;
    BellPace bell_pace_;
};

}  // namespace host
