// The sysop's side of a door's console socket: `pendrel --attach PATH` from
// any terminal shows the door's local screen live and types on its local
// keyboard.
//
// Index
//   DETACH_KEY_NAME  the key that detaches
//   attach_refusal   whether the door at the other end may be trusted
//   attach_main      the client itself
//   printable        outside text made safe for the sysop's terminal
//
// Rules: the client talks only to a door run by its own user or root
// (root's client also to another user's door whose socket file and
// directory only that user and root control). Detaching leaves the door
// running; a later attach gets the current screen. The wire is in
// console_wire.h, the door's side in console_socket.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// The key that detaches `pendrel --attach`: Ctrl-] (1Dh).
constexpr const char* DETACH_KEY_NAME = "Ctrl-]";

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
// no terminal. A refusal's text comes from the door: it is printed with
// every byte that is not printable ASCII shown as '?', so that no escape
// sequence of the door's reaches the sysop's terminal.
int attach_main(const char* path);

// Text from outside (a door's refusal, a file's contents) as it may be
// printed on the sysop's terminal: printable ASCII kept, every other byte
// shown as '?', so that no escape sequence reaches the terminal.
std::string printable(const uint8_t* text, size_t length);

}  // namespace host
