// Fuzzes the paged text file display: display_file on an arbitrary file in
// a remote session on a loopback COM1, with a few keys answered at its MORE
// prompts and pauses. Input layout:
//   byte 0   bit 0 ANSI on, bit 1 also a "G" variant (the same bytes), bits
//            2-4 the page length (an entry of PAGE_LENGTHS)
//   byte 1   how many key bytes follow (at most MAX_KEYS)
//   keys     one byte each: top bit set, a byte from the caller on the line;
//            clear, a local key of LOCAL_KEYS (low bits, wrapped)
//   the rest the file's bytes
// The keys are handed over one per idle wait; once they are used up, every
// idle wait gets an Enter from the caller, so every prompt is answered.
// Checked: the display returns (within MAX_IDLE_WAITS waits) with the MORE
// state back at rest, the screen's cursor on the screen, and, unless a
// status bar key was pressed, the status bar rows untouched by the file (the
// screen guard is installed as at door start-up). Build with -DPENDREL_FUZZ=ON and clang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "caller/output.h"
#include "caller/paging.h"
#include "caller/screen_guard.h"
#include "fuzz/fuzz_files.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "sysop/supervision.h"
#include "tests/harness/door_globals.h"
#include "tests/support/test_machine.h"

namespace {

// The page lengths byte 0 chooses from: never pause, every line, short
// pages, a screenful, and a negative value (every line too).
constexpr int16_t PAGE_LENGTHS[8] = {0, 1, 2, 3, 5, 24, -1, 2};
constexpr uint8_t FLAG_ANSI = 0x01;
constexpr uint8_t FLAG_G_VARIANT = 0x02;
constexpr int PAGE_LENGTH_SHIFT = 2;
constexpr size_t MAX_KEYS = 16;
constexpr uint8_t FROM_CALLER = 0x80;

// The local keys a sysop may press while a file runs: the MORE answers,
// Ctrl-K and Ctrl-X, a stray letter, Esc, and the status bar's page keys.
// (The sysop's shell, chat and eject keys end or leave the display; the
// tests cover them.)
constexpr uint16_t LOCAL_KEYS[] = {
    KEY_WORD_ENTER,
    0x3920,  // space
    0x1559,  // Y
    0x314E,  // N
    0x2E43,  // C
    0x1352,  // R
    0x1579,  // y
    0x250B,  // Ctrl-K
    0x2D18,  // Ctrl-X
    0x1E61,  // a
    KEY_WORD_ESC,   KEY_WORD_HOME, KEY_WORD_END, KEY_WORD_PGDN, KEY_WORD_PGUP, KEY_WORD_UP,
};
constexpr size_t LOCAL_KEY_COUNT = sizeof LOCAL_KEYS / sizeof LOCAL_KEYS[0];
// LOCAL_KEYS from here on redraw the status bar.
constexpr size_t FIRST_STATUS_KEY = 11;

// More idle waits than any display of an input of libFuzzer's size needs;
// past it the display is taken to hang.
constexpr int MAX_IDLE_WAITS = 500000;
// The session's minutes: more than MAX_IDLE_WAITS ticks, so the time limit
// never ends a display.
constexpr int16_t SESSION_MINUTES = 1000;

constexpr uint16_t RX_RING_SIZE = 1200;

// The directory the file is written to: drive C:, so "\MENU" names it.
std::string work_dir;

// The run in progress: the keys still to hand over and the devices.
struct Run {
    const uint8_t* keys = nullptr;
    size_t key_count = 0;
    size_t next_key = 0;
    int idle_waits = 0;
    bool status_key = false;  // a key that redraws the status bar was given
    machine::ScriptedConsole* console = nullptr;
    machine::LoopbackLine* line = nullptr;
};
Run run;

// Hands over the next key, or an Enter from the caller once they are used up.
void idle_hook() {
    if (++run.idle_waits > MAX_IDLE_WAITS) abort();
    if (run.next_key < run.key_count) {
        const uint8_t k = run.keys[run.next_key++];
        if ((k & FROM_CALLER) != 0) run.line->to_door.push_back(k & ~FROM_CALLER);
        else {
            run.console->pending.push_back(LOCAL_KEYS[k % LOCAL_KEY_COUNT]);
            if (k % LOCAL_KEY_COUNT >= FIRST_STATUS_KEY) run.status_key = true;
        }
        return;
    }
    run.line->to_door.push_back('\r');
}

// A fresh machine with a virtual clock, a scripted console and COM1 on a
// loopback line; exits throw DoorExit.
void boot_fresh() {
    machine::MachineConfig config;
    run.console = test_machine::scripted_console(config);
    run.line = test_machine::on_com1(config, std::make_unique<machine::LoopbackLine>());
    config.drive_root[2] = work_dir;
    config.idle_hook = idle_hook;
    test_machine::boot(std::move(config));
}

// The door's state as a remote session with an hour to go, the rest as
// at load.
void reset_session(int16_t length, int16_t ansi) {
    door_globals::reset();
    door_session.com_port_index = 0;
    door_session.port_baud = 2400;
    door_session.session_start_time = rt_time();
    door_session.minutes_remaining = SESSION_MINUTES;
    ansi_mode = ansi;
    paging.page_length = length;
    supervision.last_activity_time = rt_time();
}

// Writes bytes as work_dir/name.
void write_file(const char* name, const uint8_t* data, size_t size) {
    fuzz_files::write_file(work_dir, name, data, size);
}

// The characters of the status bar rows (23 and 24).
std::string status_rows(const machine::TextScreen& screen) {
    std::string rows;
    for (int r = machine::TEXT_ROWS - 2; r < machine::TEXT_ROWS; ++r)
        for (const auto& cell : screen.cells[r]) rows += static_cast<char>(cell.ch);
    return rows;
}

}  // namespace

// Makes the working directory once, and removes it at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    work_dir = fuzz_files::make_work_dir("pendrel-display-fuzz");
    return 0;
}

// One input: the file shown once, the keys answered as they come.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const size_t key_count = std::min<size_t>({data[1], MAX_KEYS, size - 2});
    const uint8_t* file = data + 2 + key_count;
    const size_t file_size = size - 2 - key_count;
    write_file("MENU", file, file_size);
    std::error_code ignored;
    std::filesystem::remove(work_dir + "/MENUG", ignored);
    if ((flags & FLAG_G_VARIANT) != 0) write_file("MENUG", file, file_size);

    run = Run{};
    run.keys = data + 2;
    run.key_count = key_count;
    boot_fresh();
    reset_session(PAGE_LENGTHS[(flags >> PAGE_LENGTH_SHIFT) & 0x07], (flags & FLAG_ANSI) != 0 ? 1 : 0);
    const machine::TextScreen& screen = machine::current().screen();
    const std::string status_before = status_rows(screen);
    try {
        guard.saved_video_vector = getvect(INT_VIDEO);
        setvect(INT_VIDEO, screen_guard);
        serial_open(RX_RING_SIZE, 0, 0);
        serial_set_line(0, 8);
        display_file("\\MENU");
    } catch (const machine::DoorExit&) {
        abort();  // nothing in a display of this session ends the door
    }
    if (paging.pausing_enabled != 0 || paging.pause_style != 0 || paging.redisplay_request != 0) abort();
    if (screen.cursor_row >= machine::TEXT_ROWS || screen.cursor_col >= machine::TEXT_COLUMNS) abort();
    if (!run.status_key && status_rows(screen) != status_before) abort();
    serial_close();
    return 0;
}
