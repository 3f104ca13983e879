// The virtual PC: the devices behind platform/pc.h, bios.h and dos.h, and
// the one place where they advance ("safe points") and where an idle machine
// waits. Host bindings (platform/host) and tests build a MachineConfig, boot
// the machine, and then run the door on it.
//
// Index
//   MachineConfig          clock, console, line endpoints per COM port, drives
//   boot(config)           builds the devices and installs the BIOS vectors
//   current()              the booted machine
//   Machine::safe_point()  advances devices; called by every platform call
//   Machine::idle_poll()   a poll that found nothing; enough of them in a row
//                          make the machine wait (idle_wait)
//   Machine::idle_wait()   flush output, present the screen, wait at most one
//                          tick for host input (or advance a virtual clock)
//   set_exit_hook          what dos_exit finally does (tests throw)
//   set_idle_hook          called on every idle wait (tests feed input there)
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/machine/line.h"
#include "platform/machine/screen.h"

namespace machine {

// A UART's place on the bus: base address and IRQ line, and what its line
// side is connected to (nullptr: no UART there, the ports read FFh).
struct SerialSlot {
    uint16_t base = 0;
    int irq = 0;
    std::unique_ptr<LineEndpoint> line;
};

struct MachineConfig {
    std::unique_ptr<Clock> clock;             // required
    std::unique_ptr<SysopConsole> console;    // nullptr: headless
    SerialSlot com[4];                        // COM1..COM4
    std::string drive_root[26];               // host directory per drive letter; "" = "/" for C:, absent otherwise
    std::function<int()> command_shell;       // runs "COMMAND", the sysop's shell; nullptr: cannot be run
    std::function<void()> host_restore;       // extra host clean-up before exit (signals, ...)
};

class Machine;

// Builds the machine from config, replacing any machine booted before.
Machine& boot(MachineConfig config);

// The booted machine.
Machine& current();

// What dos_exit does after the machine has flushed and restored the host.
// The default ends the process with code & 0xFF.
// Tests install one that throws DoorExit.
void set_exit_hook(std::function<void(int code)> hook);

// Called at every idle wait, before waiting; tests feed scripted input here.
void set_idle_hook(std::function<void()> hook);

// Thrown by the test exit hook.
struct DoorExit {
    int code;  // the full code given to dos_exit; the process would see code & 0xFF
};

}  // namespace machine
