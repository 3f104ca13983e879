// Code page 437, the PC's character set, against Unicode. One table serves
// the sysop's screen (every byte is a glyph there, 00h to 1Fh included) and
// the ",utf8" option of a caller's line (where control bytes pass unchanged).
#pragma once
#include <cstddef>
#include <cstdint>

namespace machine {

// The Unicode character of the glyph for byte b (00h blank, 01h smiley, ...,
// 7Fh house, 80h C cedilla ... FFh no-break space).
char32_t cp437_glyph(uint8_t b);

// The code page 437 byte for Unicode character u, or -1 when there is none.
// Printable ASCII maps to itself; the glyph characters of 01h-1Fh and 7Fh
// map back to those bytes.
int cp437_from_unicode(char32_t u);

// Writes the UTF-8 encoding of u into out (at least 4 bytes); returns its length.
size_t utf8_encode(char32_t u, char* out);

}  // namespace machine
