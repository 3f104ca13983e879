// The colours and renditions that SGR sequences (ESC [ ... m) select, as
// ANSI.SYS keeps them, and the PC attribute byte they write text in. The
// console driver (ansi.h) keeps one for the local screen; the caller's line
// follows the door's output with another (host/caller_terminal_line.h).
//
//   0 reset, 1 bold, 5 blink, 7 reverse, 8 concealed, 22 25 27 their ends,
//   30-37 foreground, 39 grey foreground, 40-47 background, 49 black
//   background; any other parameter changes nothing.
#pragma once
#include <cstdint>

#include "platform/machine/screen.h"

namespace machine {

// The ANSI colour numbers (0 black ... 7 white) of the power-on state.
constexpr uint8_t DEFAULT_FOREGROUND = 7, DEFAULT_BACKGROUND = 0;

struct Rendition {
    uint8_t fg = DEFAULT_FOREGROUND, bg = DEFAULT_BACKGROUND;  // ANSI colour numbers 0-7
    bool bold = false, blink = false, reverse = false, concealed = false;

    // Applies one SGR parameter.
    void apply(int parameter);
    // The attribute that text is written in: reverse swaps, concealed hides.
    uint8_t attribute() const;
};

}  // namespace machine
