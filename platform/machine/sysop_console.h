// The host side of the local screen and keyboard: the sysop's terminal (an
// ncursesw renderer and key decoder), an attachable socket, or nothing.
// The machine shows its screen through present() and takes keys as BIOS key
// words (scan code << 8 | ASCII) from poll_keys().
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/machine/screen.h"

namespace machine {

class SysopConsole {
public:
    virtual ~SysopConsole() = default;

    // Shows the screen as it is now. Called at flush points (before any idle
    // wait, at least every tick, and at exit); cheap when nothing changed.
    virtual void present(const TextScreen& screen) = 0;

    // Appends the keys the sysop has typed since the last call, decoded to
    // BIOS key words (Backspace 0E08, Enter 1C0D, F5 3F00, ...), without blocking.
    // room is how many more the caller of this can keep now: a console whose
    // keys can wait where they are (a socket, where the sysop's client is
    // then held up) appends no more than that and leaves the rest for later,
    // so a flood of keys is neither lost nor piled up in memory.
    virtual void poll_keys(std::deque<uint16_t>& keys, size_t room) = 0;

    // Adds the descriptors an idle machine should wait on for keys.
    virtual void wait_fds(std::vector<pollfd>& fds) { (void)fds; }

    // Sounds the bell (the BIOS teletype's BEL, the speaker gate).
    virtual void bell() {}

    // Takes the pre-session messages, which must stay in view once the console is
    // put away (why the door could not start). Returns true when close()
    // will leave them on a terminal the sysop reads, below the door's last
    // lines; false when this console has none (headless, a socket), and the
    // machine writes them to the host itself.
    virtual bool keep_pre_session_messages(const std::string& text) {
        (void)text;
        return false;
    }

    // Puts the host terminal back exactly as it was found.
    virtual void close() {}

    // True while somebody can see and type at this console (a terminal is
    // drawn on, a sysop is attached); false when headless. The sysop shell
    // needs one, and an idle machine wakes for the status clock only then.
    virtual bool attended() const { return true; }

    // Nanoseconds from now until the console has something to do by itself
    // (a frame it held back, a terminal it is still to take), which an idle
    // machine wakes for; -1 when it has nothing. Being attached, typed at
    // or hung up on comes on wait_fds and needs no time.
    virtual int64_t due_ns() { return -1; }
};

// No terminal: the screen exists only in memory and no key ever arrives.
class HeadlessConsole : public SysopConsole {
public:
    void present(const TextScreen&) override {}
    void poll_keys(std::deque<uint16_t>&, size_t) override {}
    bool attended() const override { return false; }
};

// A console for tests: keys are pushed by the test; the last screen presented
// is kept.
class ScriptedConsole : public SysopConsole {
public:
    std::deque<uint16_t> pending;  // keys the sysop "types", delivered on poll
    int bells = 0;
    void present(const TextScreen&) override {}
    void poll_keys(std::deque<uint16_t>& keys, size_t room) override {
        for (; room > 0 && !pending.empty(); --room) {
            keys.push_back(pending.front());
            pending.pop_front();
        }
    }
    void bell() override { ++bells; }
};

}  // namespace machine
