// Fuzzes the door menu's reading of its configuration file and its door
// list: the whole program entry door_main runs on a fresh machine, as a
// local session, with the caller's answer typed at the prompt. Input layout:
//   byte 0   the answer: its low 5 bits pick an entry of ANSWERS; bit 7 types
//            C (colour on) before it
//   the rest PENDREL.CNF, then, after the first "\n##\n", the door list
//            DOORS.LST (without the separator there is no door list file)
// Around them sit a fixed local DOOR.SYS, a menu MENU.TXT (and MENU.TXTG) and
// the door files ONE.BAT, TWO.BAT, THREE.BAT, 999 and SUB\FOUR.BAT. Keys are
// typed at idle waits, by the door's own state rather than by the screen
// (the files' bytes can put anything there): when the prompt's answer is
// the fresh one-space template, the door waits at the prompt and gets the
// next answer whole, Enter included (C first when bit 7 asks for it, then
// the answer, then X); any other wait (a MORE prompt, the any-key pause)
// gets Enter once the door has been idle for longer than its longest timed
// pause, so no key is typed ahead into a pause or into a display (which
// drops the keys typed while it runs).
// Checked: the door ends (within MAX_IDLE_WAITS waits) with one of the
// menu's exit codes; DOOR.BAT exists only after a hand-off (-99), and then
// holds exactly the bytes of one of the files there (a hand-off may also
// find its COPY fail, on a name that is a directory, and leave none); a run
// whose session log began also ended it, which it does only on its first
// way through door_shutdown, the farewell's way too (so every input runs
// from a door as loaded, not one left shut down by the input before).
// Streams the door leaves open when it ends (the process end would close
// them) are closed after each run.
// Build with -DPENDREL_FUZZ=ON and clang; the link wraps dos_fopen and fclose.
// Give libFuzzer an absolute -artifact_prefix: a finding inside the door
// comes while the door's directory is the current one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/door_menu.h"
#include "caller/output.h"
#include "caller/paging.h"
#include "caller/screen_guard.h"
#include "fuzz/fuzz_files.h"
#include "host/key_decoder.h"
#include "platform/machine/machine.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "sysop/chat.h"
#include "sysop/status_bar.h"
#include "sysop/supervision.h"
#include "sysop/sysop_keys.h"
#include "tests/harness/door_globals.h"
#include "tests/support/test_machine.h"

// The real dos_fopen and fclose, behind the link's --wrap (which works on
// symbol names: dos_fopen's is its C++ one).
extern "C" FILE* __real__Z9dos_fopenPKcS0_(const char* path, const char* mode);
extern "C" int __real_fclose(FILE* stream);

namespace {

// The answers byte 0 picks from: door numbers, and what else a caller types.
const char* const ANSWERS[32] = {
    "1", "2", "3",  "4",  "5",  "6",  "7", "8", "9", "10", "11", "12", "13", "19", "20", "99",
    "0", "",  " 1", "-1", "+2", "1a", "X", "x", "C", "c",  "A",  " ",  "00", "01", "9 ", "-0",
};
constexpr uint8_t ANSWER_MASK = 0x1F;
constexpr uint8_t COLOUR_FIRST = 0x80;

// Between the configuration file and the door list in an input.
const std::string SEPARATOR = "\n##\n";

// More idle waits than any run of an input of libFuzzer's size needs (a
// menu of a few thousand lines ends, its MORE prompts answered, in well
// under half of it); past it the door is taken to hang. It is well under
// the four hours of the drop file (262,080 ticks, one per idle wait), so a
// door that ignores the keys it is given is caught here rather than ended
// by its time limit.
constexpr int MAX_IDLE_WAITS = 100000;

// The menu's exit codes: X, a missing menu or door list, a hand-off, and a
// configuration or drop file that cannot be read.
constexpr int EXIT_CODES[] = {EXIT_NORMAL, EXIT_MISSING_FILE, EXIT_DOOR_CHOSEN, EXIT_CANNOT_OPEN};

// A local caller's drop file: COM0:, four hours left, ANSI graphics, 24 lines.
const char DROP_FILE[] =
    "COM0:\r\n2400\r\n8\r\n1\r\n2400\r\nY\r\nY\r\nY\r\nY\r\nRick Greer\r\nLewisville, Tx.\r\n"
    "214 221-7814\r\n214 221-7815\r\nSECRET\r\n110\r\n1456\r\n03/14/88\r\n7560\r\n240\r\nGR\r\n24\r\n"
    "Y\r\n1,2,3,4,5,6,7\r\n7\r\n01/01/99\r\n1\r\nY\r\n3\r\n4\r\n0\r\n999999\r\n10/22/88\r\n.\r\n.\r\n"
    "Michael\r\nStud\r\n00:05\r\nY\r\nN\r\nY\r\n14\r\n0\r\n07/07/90\r\n14:32\r\n07:30\r\n6\r\n3\r\n"
    "23456\r\n76329\r\nA File Sucker\r\n10\r\n10283\r\n";

// The directory of the door's files, the current directory and drive C:.
std::string work_dir;

// Streams dos_fopen gave out that are not closed yet.
std::set<FILE*> open_streams;

// Idle waits (ticks) longer than the door's longest timed pause (36 ticks
// after an invalid answer): a door idle for this long waits for a key.
constexpr int KEY_WAIT_TICKS = 40;

// The run in progress: the answers still to type.
struct Run {
    std::vector<std::string> answers;
    size_t next_answer = 0;
    int idle_waits = 0;
    int quiet_waits = 0;  // idle waits since the last key typed
    machine::ScriptedConsole* console = nullptr;
};
Run run;

// True while the door's prompt waits with nothing typed yet: the answer is
// still the one-space template set just before the prompt (a finished
// answer never is, its trailing spaces being removed).
bool at_fresh_prompt() { return door_menu.door_choice[0] == ' ' && door_menu.door_choice[1] == '\0'; }

// Types when no key is waiting: at a fresh prompt the next answer (X once
// they are used up); after a quiet wait longer than any timed pause, Enter.
void idle_hook() {
    if (++run.idle_waits > MAX_IDLE_WAITS) abort();
    machine::Machine& m = machine::current();
    if (m.keys().available() || m.typed_ahead() > 0 || !run.console->pending.empty()) return;
    std::string keys;
    if (at_fresh_prompt())
        keys = run.next_answer < run.answers.size() ? run.answers[run.next_answer++] : "X\r";
    else if (++run.quiet_waits > KEY_WAIT_TICKS) keys = "\r";
    else return;
    run.quiet_waits = 0;
    for (char c : keys) run.console->pending.push_back(host::bios_key_for_ascii(static_cast<uint8_t>(c)));
}

// A fresh machine with a virtual clock, a scripted console and C: at
// work_dir; exits throw DoorExit.
void boot_fresh() {
    machine::MachineConfig config;
    run.console = test_machine::scripted_console(config);
    config.drive_root[2] = work_dir;
    config.idle_hook = idle_hook;
    config.session_log = [](const std::string&, const std::string&, std::string*) { return true; };
    test_machine::boot(std::move(config));
}

// True when the session log of the run that ended was begun and not ended.
bool session_log_left_open() {
    const machine::SessionLog& log = machine::current().session_log();
    return log.begun && !log.ended;
}

// Writes text as work_dir/name.
void write_file(const std::string& name, const std::string& text) {
    fuzz_files::write_file(work_dir, name, text.data(), text.size());
}

// The bytes of a host file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when text is the content of a regular file of the door's tree other
// than DOOR.BAT.
bool is_copy_of_a_door_file(const std::string& text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work_dir)) {
        if (!entry.is_regular_file() || entry.path().filename() == "DOOR.BAT") continue;
        if (read_file(entry.path()) == text) return true;
    }
    return false;
}

// Closes what the door left open when it ended.
void close_left_streams() {
    for (FILE* stream : open_streams) __real_fclose(stream);
    open_streams.clear();
}

}  // namespace

// dos_fopen, noting the stream it gives out.
extern "C" FILE* __wrap__Z9dos_fopenPKcS0_(const char* path, const char* mode) {
    FILE* stream = __real__Z9dos_fopenPKcS0_(path, mode);
    if (stream != nullptr) open_streams.insert(stream);
    return stream;
}

// fclose, forgetting the stream.
extern "C" int __wrap_fclose(FILE* stream) {
    open_streams.erase(stream);
    return __real_fclose(stream);
}

// Makes the door's directory once with its fixed files.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    work_dir = fuzz_files::make_work_dir("pendrel-menu-fuzz");
    std::filesystem::create_directory(work_dir + "/SUB");
    write_file("DOOR.SYS", DROP_FILE);
    write_file("MENU.TXT", "The door menu\r\n 1) One\r\n 2) Two\r\n 3) Three\r\n");
    write_file("MENU.TXTG", "\x1b[1;33mThe door menu\r\n 1) One\r\n 2) Two\r\n 3) Three\r\n");
    write_file("ONE.BAT", "one\r\n");
    write_file("TWO.BAT", "two\r\n");
    write_file("THREE.BAT", "three\r\n");
    write_file("999", "nines\r\n");
    write_file("SUB/FOUR.BAT", "four\r\n");
    return 0;
}

// One input: the door run from its entry to its exit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string files(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = files.find(SEPARATOR);
    std::error_code ignored;
    std::filesystem::remove(work_dir + "/DOOR.BAT", ignored);
    std::filesystem::remove(work_dir + "/DOORS.LST", ignored);
    write_file("PENDREL.CNF", files.substr(0, split));
    if (split != std::string::npos) write_file("DOORS.LST", files.substr(split + SEPARATOR.size()));

    run = Run{};
    if ((data[0] & COLOUR_FIRST) != 0) run.answers.push_back("C\r");
    run.answers.push_back(std::string(ANSWERS[data[0] & ANSWER_MASK]) + "\r");
    door_globals::reset();
    boot_fresh();
    char program[] = "pendrel";
    char* argv[] = {program, nullptr};
    int code = 0;
    // The door runs in its directory; libFuzzer's own paths (corpus,
    // artifacts) stay relative to the directory it was started in.
    const std::filesystem::path fuzzer_dir = std::filesystem::current_path();
    std::filesystem::current_path(work_dir);
    try {
        door_main(1, argv);
        abort();  // the menu never returns
    } catch (const machine::DoorExit& e) {
        code = e.code;
    }
    std::filesystem::current_path(fuzzer_dir);
    close_left_streams();
    if (std::find(std::begin(EXIT_CODES), std::end(EXIT_CODES), code) == std::end(EXIT_CODES)) abort();
    const bool copied = std::filesystem::exists(work_dir + "/DOOR.BAT");
    if (copied && code != EXIT_DOOR_CHOSEN) abort();
    if (copied && !is_copy_of_a_door_file(read_file(work_dir + "/DOOR.BAT"))) abort();
    if (session_log_left_open()) abort();
    return 0;
}
