// Fuzzes the DOOR.SYS reader: random bytes as the drop file, read by
// read_drop_file on a fresh machine with a fresh session record; the read
// must succeed and every text field must end inside its buffer. Build with
// -DPENDREL_FUZZ=ON and clang.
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
#include "fuzz/fuzz_files.h"
#include "platform/machine/machine.h"
#include "session/door_session.h"
#include "tests/harness/door_globals.h"
#include "tests/support/test_machine.h"

namespace {

// The directory that holds DOOR.SYS; also the root of drive C:, so that a
// DUMMYLOK.DAT test never looks outside it.
std::string work_dir;

// A fresh machine with a virtual clock, no console, and C: at work_dir.
void boot_fresh() {
    machine::MachineConfig config;
    config.drive_root[2] = work_dir;
    config.exit_hook = [](int) { abort(); };  // the reader never ends the program
    test_machine::boot(std::move(config));
}

// Writes the input as work_dir/DOOR.SYS.
void write_drop_file(const uint8_t* data, size_t size) {
    fuzz_files::write_file(work_dir, "DOOR.SYS", data, size);
}

// True when text ends with a NUL inside its capacity.
bool terminated(const char* text, size_t capacity) { return strnlen(text, capacity) < capacity; }

// Aborts unless every text field of the session record is terminated.
void check_text_fields(const DoorSession& s) {
#define CHECK_FIELD(field) \
    if (!terminated(s.field, sizeof s.field)) abort()
    CHECK_FIELD(drop_dir);
    CHECK_FIELD(bbs_name);
    CHECK_FIELD(start_time_text);
    CHECK_FIELD(user_name);
    CHECK_FIELD(first_name);
    CHECK_FIELD(last_name);
    CHECK_FIELD(city);
    CHECK_FIELD(home_phone);
    CHECK_FIELD(business_phone);
    CHECK_FIELD(password);
    CHECK_FIELD(last_date_called);
    CHECK_FIELD(expiration_date);
    CHECK_FIELD(birth_date);
    CHECK_FIELD(main_dir);
    CHECK_FIELD(gen_dir);
    CHECK_FIELD(sysop_name);
    CHECK_FIELD(alias_name);
    CHECK_FIELD(event_time);
    CHECK_FIELD(last_scan_date);
#undef CHECK_FIELD
}

}  // namespace

// Makes the working directory once, and removes it at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    work_dir = fuzz_files::make_work_dir("pendrel-drop-fuzz");
    return 0;
}

// One input: the bytes as DOOR.SYS, read into a fresh session record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boot_fresh();
    write_drop_file(data, size);
    door_globals::reset();
    std::snprintf(door_session.drop_dir, sizeof door_session.drop_dir, "C:\\");
    // Relative paths in the file (a main directory of "..") stay below the
    // working directory; libFuzzer's own paths (corpus, artifacts) stay
    // relative to the directory it was started in.
    const std::filesystem::path fuzzer_dir = std::filesystem::current_path();
    std::filesystem::current_path(work_dir);
    const int16_t result = read_drop_file();
    std::filesystem::current_path(fuzzer_dir);
    if (result != 0) abort();
    check_text_fields(door_session);
    return 0;
}
