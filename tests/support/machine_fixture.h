// An in-process machine for the machine's own tests, booted through
// tests/support/test_machine.h: a virtual clock, a scripted console, optional COM1
// on a loopback line, and an exit that throws DoorExit so a test can catch
// the end of the "process".
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/bios.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "tests/harness/harness.h"
#include "tests/support/test_machine.h"

namespace machine_test {

// 2026-12-22 23:59:50 UTC: ten seconds before midnight.
constexpr int64_t BEFORE_MIDNIGHT = 1797983990;

class MachineTest : public ::testing::Test {
protected:
    machine::VirtualClock* clock = nullptr;
    machine::ScriptedConsole* console = nullptr;
    machine::LoopbackLine* line = nullptr;
    int host_restores = 0;

    // Boots a fresh machine starting at wall time start, with COM1 when remote.
    void boot(int64_t start = test_machine::TEST_START, bool remote = false) {
        auto c = std::make_unique<machine::VirtualClock>(start);
        machine::VirtualClock* virtual_clock = c.get();
        boot_on(std::move(c), remote);
        clock = virtual_clock;
    }

    // Boots a fresh machine on the given clock (clock stays null).
    void boot_on(std::unique_ptr<machine::Clock> c, bool remote = false) {
        machine::MachineConfig config;
        clock = nullptr;
        config.clock = std::move(c);
        console = test_machine::scripted_console(config);
        line = remote ? test_machine::on_com1(config, std::make_unique<machine::LoopbackLine>()) : nullptr;
        host_restores = 0;
        config.host_restore = [this] { ++host_restores; };
        test_machine::boot(std::move(config));
    }

    void SetUp() override { boot(); }

    machine::Machine& m() { return machine::current(); }
    machine::TextScreen& screen() { return m().screen(); }

    // Row r as text, trailing spaces cut.
    std::string row(int r) {
        std::string s;
        for (const auto& cell : screen().cells[r]) s.push_back(static_cast<char>(cell.ch));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    // A video BIOS request with the given AH and other registers.
    Regs video(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Regs r{};
        r.ah = ah;
        r.al = al;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        int86(INT_VIDEO, r);
        return r;
    }

    // The cursor as row * 100 + column.
    int cursor() { return screen().cursor_row * 100 + screen().cursor_col; }

    // Puts the cursor of page 0.
    void set_cursor(int row, int col) {
        video(VIDEO_SET_CURSOR, 0, 0, 0, static_cast<uint16_t>(row << 8 | col));
    }

    // Teletype output of each byte of text.
    void teletype(const std::string& text) {
        for (unsigned char c : text) video(VIDEO_TELETYPE, c);
    }

    // Fills every row with its own letter (row 0 'A' ...), attribute 1Eh.
    void letter_rows() {
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (auto& cell : screen().cells[r]) cell = machine::Cell{static_cast<uint8_t>('A' + r), 0x1E};
    }
};

}  // namespace machine_test
