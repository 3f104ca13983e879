// Helpers for the serial driver's tests inside a harness body (remote
// scenario, COM1 on a loopback line at 3F8h, IRQ 4): the caller's line, and
// direct access to the UART's registers that bypasses the bus, so that no
// safe point runs and no interrupt is delivered while a test looks.
#pragma once
#include <cstdint>

#include "platform/machine/machine.h"
#include "platform/machine/uart.h"
#include "platform/ports.h"
#include "serial/serial_port.h"
#include "session/door_session.h"

namespace serial_rig {

// The mask register as the machine's BIOS leaves it.
constexpr uint8_t INITIAL_PIC_MASK = 0xB8;

// COM1's UART.
inline machine::Uart& uart() { return *machine::current().uart(0); }

// The line the harness plays the caller on.
inline machine::LoopbackLine* caller_line() { return dynamic_cast<machine::LoopbackLine*>(uart().line()); }

// The divisor latch, read with DLAB set and LCR put back.
inline uint16_t divisor() {
    machine::Uart& u = uart();
    uint8_t lcr = u.read(uart::LCR);
    u.write(uart::LCR, lcr | uart::LCR_DLAB);
    uint16_t value = static_cast<uint16_t>(u.read(uart::DLL) | (u.read(uart::DLM) << 8));
    u.write(uart::LCR, lcr);
    return value;
}

// Sets the divisor latch and LCR directly.
inline void program(uint16_t divisor_value, uint8_t lcr) {
    machine::Uart& u = uart();
    u.write(uart::LCR, uart::LCR_DLAB);
    u.write(uart::DLL, static_cast<uint8_t>(divisor_value & 0xFF));
    u.write(uart::DLM, static_cast<uint8_t>(divisor_value >> 8));
    u.write(uart::LCR, lcr);
}

// Opens COM1 at 2400 bps, 8N1; returns serial_open's result.
inline int16_t open_com1() {
    door_session.com_port_index = 0;
    door_session.port_baud = 2400;
    int16_t result = serial_open(1200, 0, 0);
    serial_set_line(0, 8);
    return result;
}

}  // namespace serial_rig
