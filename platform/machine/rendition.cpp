// SGR parameters and the attribute they make.
#include "platform/machine/rendition.h"

namespace machine {

namespace {

// PC colour number of each ANSI colour number (ANSI orders red before blue).
constexpr uint8_t PC_COLOR[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int BACKGROUND_SHIFT = 4;

}  // namespace

// What ANSI.SYS does with the parameter; the rest are left alone.
void Rendition::apply(int p) {
    if (p == 0) *this = Rendition{};
    else if (p == 1) bold = true;
    else if (p == 5) blink = true;
    else if (p == 7) reverse = true;
    else if (p == 8) concealed = true;
    else if (p == 22) bold = false;
    else if (p == 25) blink = false;
    else if (p == 27) reverse = false;
    else if (p >= 30 && p <= 37) fg = static_cast<uint8_t>(p - 30);
    else if (p == 39) fg = DEFAULT_FOREGROUND;
    else if (p >= 40 && p <= 47) bg = static_cast<uint8_t>(p - 40);
    else if (p == 49) bg = DEFAULT_BACKGROUND;
}

// Foreground in the low bits, background above, then bright and blink.
uint8_t Rendition::attribute() const {
    uint8_t front = PC_COLOR[fg], back = PC_COLOR[bg];
    if (reverse) {
        const uint8_t t = front;
        front = back;
        back = t;
    }
    if (concealed) front = back;
    uint8_t attr = static_cast<uint8_t>(front | (back << BACKGROUND_SHIFT));
    if (bold) attr |= ATTR_BRIGHT;
    if (blink) attr |= ATTR_BLINK;
    return attr;
}

}  // namespace machine
