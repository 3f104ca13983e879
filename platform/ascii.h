// The ASCII control bytes the door, the machine and the host bindings act
// on, by their standard names. Plain constants with no dependencies, so any
// layer may include this.
#pragma once
#include <cstdint>

namespace ascii {

constexpr uint8_t NUL = 0x00;
constexpr uint8_t ETX = 0x03;  // Ctrl-C
constexpr uint8_t BEL = 0x07;
constexpr uint8_t BS = 0x08;
constexpr uint8_t TAB = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t VT = 0x0B;
constexpr uint8_t FF = 0x0C;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1A;
constexpr uint8_t CTRL_Z = SUB;  // the end-of-text mark of DOS text files
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t DEL = 0x7F;

}  // namespace ascii
