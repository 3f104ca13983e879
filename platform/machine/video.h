// The video BIOS on interrupt 10h for the 80 x 25 colour text screen, page 0
// (requests for other pages are ignored). One small handler per service
// (their numbers and registers are listed in platform/bios.h):
//   01h cursor shape   02h set cursor   03h read cursor   06h scroll up
//   07h scroll down    08h read char/attr 09h write char and attribute   0Ah write char
//   0Eh teletype       0Fh video mode
// Teletype works as the original PC BIOS does: it reads the cursor (03h),
// writes the character (0Ah), and moves the cursor (02h) or scrolls the
// whole screen (06h) through INT_VIDEO itself, so a hook on the vector sees
// each of those steps. Unknown services do nothing.
#pragma once
#include "platform/bios.h"
#include "platform/pc.h"

namespace machine {

// The default handler of vector 10h.
void video_bios(Regs& regs);

}  // namespace machine
