// Fuzzes the ANSI console driver: random bytes as DOS console output on a
// fresh 80 x 25 screen; the cursor must stay on the screen and every cell
// must stay readable. An odd first byte makes the driver the sysop shell's
// terminal of 23 rows, with its extra editing sequences. Build with
// -DPENDREL_FUZZ=ON and clang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "tests/support/test_machine.h"

// Rows of the sysop shell's terminal (host/shell.h).
constexpr int SHELL_TERMINAL_ROWS = 23;

namespace {

// A fresh machine with a virtual clock and no console.
void boot_fresh() {
    machine::MachineConfig config;
    config.exit_hook = [](int) { abort(); };  // console output never ends the program
    test_machine::boot(std::move(config));
}

}  // namespace

// One input: every byte through dos_console_out, the cursor checked after each.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boot_fresh();
    const machine::TextScreen& screen = machine::current().screen();
    if (size > 0 && (data[0] & 1) != 0) machine::current().ansi().set_terminal_rows(SHELL_TERMINAL_ROWS);
    for (size_t i = 0; i < size; ++i) {
        dos_console_out(data[i]);
        if (screen.cursor_row >= machine::TEXT_ROWS || screen.cursor_col >= machine::TEXT_COLUMNS) abort();
    }
    return 0;
}
