// The one way the tests and the fuzz targets boot a machine. A test fills in
// a MachineConfig with the devices it needs (test_machine::scripted_console
// and test_machine::on_com1 make the usual ones) and boots it here; what it
// leaves empty gets the test defaults: a virtual clock at TEST_START, and an
// exit that throws DoorExit, so the test catches the end of the "process".
// Nothing else boots a machine, and a platform call before a boot aborts.
// Free of the test framework, so that the fuzz targets include it too.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/machine/line.h"
#include "platform/machine/machine.h"
#include "platform/machine/sysop_console.h"
#include "platform/ports.h"

namespace test_machine {

// 2026-12-22 00:00 UTC: the wall time a test machine starts at.
constexpr int64_t TEST_START = 1797897600;
// COM1's IRQ line.
constexpr int COM1_IRQ = 4;

// The exit of a test machine: throws DoorExit with the code.
[[noreturn]] inline void throw_door_exit(int code) { throw machine::DoorExit{code}; }

// A scripted console for config, returned for the test to type on.
inline machine::ScriptedConsole* scripted_console(machine::MachineConfig& config) {
    auto console = std::make_unique<machine::ScriptedConsole>();
    machine::ScriptedConsole* keys = console.get();
    config.console = std::move(console);
    return keys;
}

// Puts line on COM1 (base 3F8h, IRQ 4) and returns it for the test to drive.
template <typename Line>
Line* on_com1(machine::MachineConfig& config, std::unique_ptr<Line> line) {
    Line* endpoint = line.get();
    config.com[0].base = COM1_BASE;
    config.com[0].irq = COM1_IRQ;
    config.com[0].line = std::move(line);
    return endpoint;
}

// Boots config with the test defaults filled in where it has nothing.
inline machine::Machine& boot(machine::MachineConfig config = {}) {
    if (!config.clock) config.clock = std::make_unique<machine::VirtualClock>(TEST_START);
    if (!config.exit_hook) config.exit_hook = throw_door_exit;
    return machine::boot(std::move(config));
}

}  // namespace test_machine
