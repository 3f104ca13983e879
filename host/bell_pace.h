// How often the sysop's bell may sound. A caller can send BEL as fast as the
// line carries it (a flood in a chat writes every byte to the local screen);
// the sysop's terminal, the socket to an attached sysop and the attach
// client's terminal each ring at most once per BELL_INTERVAL_MS, and a bell
// asked for within the interval after a ring is merged into that ring.
//
// Index
//   BELL_INTERVAL_MS   the least time between two rings
//   BellPace           decides, per bell asked for, whether it sounds now
#pragma once
#include <cstdint>

namespace host {

// The least time between two rings of the sysop's bell: at most four a second.
constexpr int BELL_INTERVAL_MS = 250;

// Paces one bell: the first bell asked for rings, and so does each one asked
// for at least BELL_INTERVAL_MS after the last ring; the rest are merged.
class BellPace {
public:
    // True when a bell asked for at now_ns (monotonic) should sound; it then
    // counts as the last ring.
    bool ring_now(int64_t now_ns) {
        if (rung_ && now_ns - last_ring_ns_ < INTERVAL_NS) return false;
        rung_ = true;
        last_ring_ns_ = now_ns;
        return true;
    }

    // Forgets the last ring: the next bell sounds whenever it comes (a new
    // sysop attached, who has heard none).
    void reset() { rung_ = false; }

private:
    static constexpr int64_t INTERVAL_NS = static_cast<int64_t>(BELL_INTERVAL_MS) * 1000000;
    bool rung_ = false;
    int64_t last_ring_ns_ = 0;
};

}  // namespace host
