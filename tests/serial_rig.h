// A rig for the serial driver's tests: inside a harness body, boots a fresh
// machine of its own with 16550 UARTs on loopback lines at chosen places,
// so that ports other than COM1 can be tried, and gives direct access to the
// UARTs' registers without going through the bus (no safe point, so no
// interrupt is delivered while a test looks).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/uart.h"
#include "platform/ports.h"

namespace serial_rig {

// Where a test puts a UART: COM slot (0-3), base address and IRQ.
struct Place {
    int slot;
    uint16_t base;
    int irq;
};

// Boots a machine with a virtual clock, a scripted console and a UART on a
// loopback line at each place; returns the lines by slot (nullptr: none).
inline std::vector<machine::LoopbackLine*> boot(const std::vector<Place>& places) {
    machine::MachineConfig config;
    config.clock = std::make_unique<machine::VirtualClock>();
    config.console = std::make_unique<machine::ScriptedConsole>();
    std::vector<machine::LoopbackLine*> lines(4, nullptr);
    for (const Place& place : places) {
        auto line = std::make_unique<machine::LoopbackLine>();
        lines[place.slot] = line.get();
        config.com[place.slot].base = place.base;
        config.com[place.slot].irq = place.irq;
        config.com[place.slot].line = std::move(line);
    }
    machine::set_idle_hook(nullptr);
    machine::boot(std::move(config));
    return lines;
}

// The UART of a slot.
inline machine::Uart& uart(int slot) { return *machine::current().uart(slot); }

// The divisor latch of a slot's UART, read with DLAB set and LCR put back.
inline uint16_t divisor(int slot) {
    machine::Uart& u = uart(slot);
    uint8_t lcr = u.read(uart::LCR);
    u.write(uart::LCR, lcr | uart::LCR_DLAB);
    uint16_t value = static_cast<uint16_t>(u.read(uart::DLL) | (u.read(uart::DLM) << 8));
    u.write(uart::LCR, lcr);
    return value;
}

// Sets the divisor latch and LCR of a slot's UART directly.
inline void program(int slot, uint16_t divisor_value, uint8_t lcr) {
    machine::Uart& u = uart(slot);
    u.write(uart::LCR, uart::LCR_DLAB);
    u.write(uart::DLL, static_cast<uint8_t>(divisor_value & 0xFF));
    u.write(uart::DLM, static_cast<uint8_t>(divisor_value >> 8));
    u.write(uart::LCR, lcr);
}

}  // namespace serial_rig
