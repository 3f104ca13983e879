// The set-up check: the door's readers run on a headless virtual PC, the
// program's settings read and looked at, and every finding printed.
#include "program/setup_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/door_menu.h"
#include "caller/output.h"
#include "caller/paging.h"
#include "host/console_attach.h"
#include "host/console_socket.h"
#include "host/console_wire.h"
#include "host/session_log_writer.h"
#include "host/settings.h"
#include "host/terminal_console.h"
#include "platform/ascii.h"
#include "platform/dos.h"
#include "platform/machine/dos_paths.h"
#include "platform/machine/dos_state.h"
#include "platform/machine/file_reason.h"
#include "platform/machine/machine.h"
#include "serial/serial_port.h"
#include "session/door_session.h"
#include "session/utility.h"

namespace {

// The dash between a problem and what to do about it.
constexpr const char* TO_DO = " \u2014 ";

// The configuration lines that name the menu file and the door list.
constexpr int MENU_LINE = 7;
// This number and the one above go only into the messages of missing_config_file. The reading of
// the configuration does not use them here, so changing them alters the advice printed and nothing
// else.
constexpr int DOOR_LIST_LINE = 8;

// Any receive ring does to find the port: where it is does not depend on it.
constexpr uint16_t CHECK_RING_SIZE = 16;

// The lines of a drop file in the usual layout and in the old one.
constexpr int FULL_DROP_LINES = 52;
constexpr int OLD_DROP_LINES = 31;
// The most of a drop file looked at for its line ends: far more than the
// layout's lines ever take.
constexpr long DIALECT_BYTES = 64 * 1024;

// The line format the door sets the caller's port to: no parity, 8 data bits.
constexpr int16_t LINE_NO_PARITY = 0;
constexpr int16_t LINE_WORD_LENGTH = 8;
// What serial_set_line answers for a rate it does not program.
constexpr int16_t RATE_NOT_PROGRAMMED = 2;

// Outside text as it may be printed.
std::string shown(const std::string& text) {
    // The length comes from the string itself, so a NUL inside the text does not cut it short.
    return host::printable(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// What the check has found so far.
struct Findings {
    int problems = 0;
};
// Shared by every check below: problem() raises the count, while found() and note() leave it
// alone. setup_check reads it once at the end, for the summary and the exit code.
Findings findings;

// One thing found.
void found(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Something that works but may surprise.
void note(const std::string& line) { std::printf("note: %s\n", line.c_str()); }

// Something wrong, and what to do about it.
void problem(const std::string& what, const std::string& to_do) {
    // Counting here ties the exit code to the printed output: a fault printed through found() or
    // note() instead would still let the check end with 0.
    ++findings.problems;
    std::printf("problem: %s%s%s\n", what.c_str(), TO_DO, to_do.c_str());
}

// The host path of a DOS path as the door maps it; "" when it maps nowhere.
std::string host_path_of(const char* dos_path) {
    machine::MappedPath mapped = machine::map_dos_path_on_host(dos_path);
    // A failed mapping becomes the empty string, which callers test with empty(). The error number
    // is lost here, so reason_for maps the path again when it needs to explain the failure.
    return mapped.error == 0 ? mapped.host_path : "";
}

// "DOS (host)" when they differ, else the host path.
std::string both_paths(const char* dos_path) {
    const std::string host = host_path_of(dos_path);
    // This test comes before the comparison because an unmapped path has no host form to show. A
    // path that maps to itself is then printed once, and any other one in both forms.
    if (host.empty()) return shown(dos_path) + " (on no drive)";
    if (host == dos_path) return shown(host);
    return shown(dos_path) + " (" + shown(host) + ")";
}

// True when a DOS path starts at a drive's root or names a drive.
bool absolute_dos_path(const char* path) {
    // Either slash counts as a root, so "/bbs/node1" and "\BBS\NODE1" are both absolute here.
    if (path[0] == '\\' || path[0] == '/') return true;
    // The first character is tested first so that an empty path is not read past its NUL.
    // "D:DOORS" passes as well: naming a drive is enough, even without a slash after the colon.
    return path[0] != '\0' && path[1] == ':';
}

// Why a DOS path's file cannot be read, for a problem line: how it maps,
// then what its host file is, then what the failed read said (error).
std::string reason_for(const char* dos_path, int error) {
    machine::MappedPath mapped = machine::map_dos_path_on_host(dos_path);
    // The causes are tried from the most specific to the least. A path with no host file has
    // nothing to look at, so the mapping error is explained first, worded by whether the path
    // names a drive or root or hangs on the current directory.
    if (mapped.error != 0)
        return absolute_dos_path(dos_path) ? "its drive has no directory (PENDREL_DRIVE_x)"
                                           : "a relative path, and the current directory cannot be read";
    const std::string reason = machine::unreadable_reason(mapped.host_path);
    if (!reason.empty()) return reason;
    // The caller's saved errno is used only when looking at the host file gave no reason. With
    // error 0 strerror would describe a success, so a fixed phrase takes its place.
    return error != 0 ? std::strerror(error) : "it cannot be read";
}

// The host's current directory, for messages.
std::string current_directory() {
    char buffer[4096];
    // getcwd answers null when the directory is gone, cannot be reached or does not fit the
    // buffer. The text is for messages only, so a placeholder will do.
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("(unknown)");
}

// Boots the virtual PC the readers run on: the drives as set, a UART at
// each COM slot's place with a line that is no host line, no console.
void boot_check_machine(const host::Settings& settings) {
    // Filled in completely before boot, which takes it by move because it owns the clock and the
    // four lines.
    machine::MachineConfig config;
    config.clock = std::make_unique<machine::RealClock>();
    for (int i = 0; i < 4; ++i) {
        // Base and IRQ come from the settings, so check_caller_port tests the drop file and
        // configuration against the same port layout that the settings ask for.
        config.com[i].base = settings.com[i].base;
        config.com[i].irq = settings.com[i].irq;
        auto line = std::make_unique<machine::LoopbackLine>();
        // With no carrier shown, nothing in the check may send to or read from an open port
        // through the serial layer: serial_send_char and serial_get_char both call
        // serial_check_carrier, which goes to hook_carrier_lost when DCD is low.
        line->dcd = false;
        config.com[i].line = std::move(line);
    }
    // The drives must be in place before any DOS path is mapped, since the configuration, drop
    // file, menu and door list are all found through them.
    for (int d = 0; d < 26; ++d) config.drive_root[d] = settings.drive_root[d];
    machine::boot(std::move(config));
}

// The settings' own errors.
void check_setting_errors(const std::vector<host::SettingError>& errors) {
    // Each rejected setting counts as one problem. check_line_settings gets the same list later
    // and passes over the COM settings named in it, so they are not reported twice.
    for (const host::SettingError& e : errors)
        problem(e.name + ": " + shown(e.message), "set it as pendrel(1), ENVIRONMENT, says, or unset it");
}

// Lines 1 to 8 as read.
void report_config_lines() {
    const DoorSession& ds = door_session;
    found("config line 1: drop-file directory " + shown(ds.drop_dir));
    found("config line 2: BBS name " + shown(ds.bbs_name));
    found("config line 3: host flag " + std::to_string(ds.pcboard_flag));
    char base[8];
    // Written in hex without a prefix, as bases are in the advice of check_caller_port: 1000 is
    // printed as 3E8. snprintf cuts a value that is too long instead of running over the buffer.
    std::snprintf(base, sizeof base, "%X", ds.custom_base);
    found("config lines 4 and 5: COM3/COM4 at IRQ " + std::to_string(ds.custom_irq) + ", base " + base);
    found("config line 6: " + std::to_string(door_menu.door_count) + " doors");
    found("config line 7: menu " + shown(door_menu.menu_file));
    found("config line 8: door list " + shown(door_menu.door_list_file));
    // This is the one place where a count of 0 or less is reported. The loop in check_door_list
    // then runs no times and finds nothing to complain about.
    if (door_menu.door_count < 1)
        problem("line 6 offers no door (" + std::to_string(door_menu.door_count) +
                    "): every answer is an invalid selection",
                "write the number of doors in the door list on line 6");
}

// How the drop file is written: its lines and line ends, from its bytes.
std::string drop_file_dialect(const char* dos_path) {
    // Opened in binary so that CR and Ctrl-Z arrive as they stand in the file; a text mode could
    // hide the very bytes being counted.
    FILE* file = dos_fopen(dos_path, "rb");
    if (file == nullptr) return "unknown";
    int lines = 0, crlf = 0, last = -1, c;
    bool ctrl_z = false;
    // The limit is tested before the read, so at most 65536 bytes are taken, even from a huge file
    // named by mistake.
    for (long n = 0; n < DIALECT_BYTES && (c = std::fgetc(file)) != EOF; ++n) {
        // Counting stops at the first Ctrl-Z, and the byte is not kept in last. A file ending in
        // CR LF and then Ctrl-Z therefore gains no extra line below.
        if (c == ascii::CTRL_Z) {
            ctrl_z = true;
            break;
        }
        if (c == ascii::LF) {
            ++lines;
            if (last == ascii::CR) ++crlf;
        }
        last = c;
    }
    std::fclose(file);
    // last is still -1 when nothing was read, so an empty file stays at 0 lines.
    if (last != -1 && last != ascii::LF) ++lines;  // a last line without its end
    std::string text = std::to_string(lines) + " lines";
    // Exactly 31 lines is the old layout; any other count below 52 is called short. At 52 or more
    // the count stands alone.
    if (lines == OLD_DROP_LINES) text += ", the old layout";
    else if (lines < FULL_DROP_LINES) text += ", stops early";
    // The crlf + 1 case covers a last line without an end: 3 lines with 2 CR LF ends still read as
    // CR LF. Zero is tested first, or a one-line file without any CR would match that case.
    text += crlf == 0                            ? ", LF line ends"
            : crlf == lines || crlf + 1 == lines ? ", CR LF line ends"
                                                 : ", mixed line ends";
    if (ctrl_z) text += ", Ctrl-Z at the end";
    // This comes from a flag and not from the bytes counted above. check_drop_file runs
    // read_drop_file before it asks for this text, and that order has to stay.
    text += record_locking_seen ? ", record-locking line 40" : ", no line 40";
    return text;
}

// Line 1 and the drop file it leads to; false when the file cannot be read.
bool check_drop_file(const std::string& config_name) {
    const char* dir = door_session.drop_dir;
    if (dir[0] == '\0') {
        problem(config_name + " line 1 names no drop-file directory",
                "write the directory the BBS writes DOOR.SYS into on line 1");
        return false;
    }
    const std::string host_dir = host_path_of(dir);
    // Printed before the directory is looked at, so the sysop learns of the dependence on the
    // start directory whether or not the directory is found from here.
    if (!absolute_dos_path(dir))
        note("the drop-file directory " + shown(dir) +
             " is relative: it is taken from the directory the door starts in (now " +
             shown(current_directory()) + "); an absolute path does not depend on it");
    struct stat st {};
    // The empty path is tested first, so stat is not called on it. The reason below follows the
    // same split and reads errno only when stat really ran.
    if (host_dir.empty() || ::stat(host_dir.c_str(), &st) != 0) {
        const std::string why =
            host_dir.empty() ? " is on no drive" : std::string(": ") + std::strerror(errno);
        std::string to_do = "write the node's drop-file directory on line 1 of " + config_name;
        if (!absolute_dos_path(dir)) to_do += " as an absolute path, or start the door where it is found";
        // A name that fills the field to its last usable character may have been cut on reading,
        // so the limit is mentioned as a possible cause of the failure.
        if (std::strlen(dir) == sizeof door_session.drop_dir - 1)
            to_do += " (the door keeps at most " + std::to_string(sizeof door_session.drop_dir - 1) +
                     " characters of it)";
        problem("drop-file directory " + both_paths(dir) + why, to_do);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        problem("drop-file directory " + both_paths(dir) + " is not a directory",
                "write the directory that holds DOOR.SYS on line 1 of " + config_name);
        return false;
    }
    char path[DROP_PATH_SIZE];
    drop_file_path(path);
    // Besides testing the file, this loads the session values that the report below and
    // check_caller_port use. Nothing may read them before this call has succeeded.
    if (read_drop_file() != 0) {
        // Kept at once, because both_paths and reason_for make further system calls that can
        // change errno before the message is built.
        const int error = errno;
        problem("cannot read the drop file " + both_paths(path) + ": " + reason_for(path, error),
                "the BBS writes DOOR.SYS there before it starts the door: check that line 1 of " +
                    config_name + " names the directory it writes it into");
        return false;
    }
    const DoorSession& ds = door_session;
    // The sum is made in long long so that it cannot overflow before clamp16 limits it. 30 minutes
    // with an adjustment of -5 are shown as 25.
    const int minutes = clamp16(static_cast<long long>(ds.minutes_remaining) + ds.time_adjust);
    std::string line = "drop file: " + shown(host_path_of(path)) + " (" + drop_file_dialect(path) +
                       "; caller " + shown(ds.user_name) + ", " + std::to_string(minutes) +
                       " minutes left, ANSI " + (ansi_mode != 0 ? "yes" : "no") + ", ";
    if (local_mode != 0) line += "local";
    else line += "remote, COM" + std::to_string(ds.com_port_index + 1);
    // The cast prints the rate as an unsigned 16-bit number: a stored -7936 is shown as 57600.
    line += ", rate " + std::to_string(static_cast<uint16_t>(ds.connect_baud)) + ", node " +
            std::to_string(ds.node_number) + ")";
    found(line);
    // A problem, yet the function still returns true: the drop file was read, so the caller's port
    // can be checked from it all the same.
    if (minutes <= 0)
        problem(
            "the caller has no time left (lines 19 and 42 of the drop file)",
            "the door would end at the first prompt: check that the BBS writes the minutes left on line 19");
    return true;
}

// What each COM setting would do when the program opens it at start.
void check_line_settings(const host::Settings& settings, const std::vector<host::SettingError>& errors) {
    for (const host::LineSetting& line : settings.com) {
        bool bad = false;
        for (const host::SettingError& e : errors) bad = bad || e.name == line.name;
        // A setting with an error has been reported already, and one that was not set explicitly
        // is left out, so the advice to unset it always fits.
        if (bad || !line.explicit_setting) continue;
        const std::string why = host::line_refusal(line);
        if (!why.empty())
            problem(line.name + ": " + shown(why),
                    "the program opens every COM setting at start and ends with code 1 when one fails: set "
                    "it to a "
                    "line that is there, or unset it");
    }
}

// The caller's port as the drop file and configuration place it.
void check_caller_port(const host::Settings& settings, const std::string& config_name) {
    // A local session has no port, so this returns before serial_open could report a missing one.
    if (local_mode != 0) {
        found("caller's line: none (a local session)");
        return;
    }
    // The index counts from 0 and people count from 1: index 2 is COM3.
    const int port = door_session.com_port_index + 1;
    // Opening the port on the virtual PC asks whether a UART answers at the place the
    // configuration gives. For COM3 and COM4 that place must agree with the settings' irq= and
    // base=, so the advice for those two points there; any other number points at the drop file.
    if (serial_open(CHECK_RING_SIZE, door_session.custom_irq, door_session.custom_base) != 0) {
        problem("the drop file puts the caller on COM" + std::to_string(port) +
                    ", and no serial port answers there",
                port >= 3 && port <= 4
                    ? "lines 4 and 5 of " + config_name +
                          " give COM3 and COM4's IRQ and base: make them match PENDREL_COM" +
                          std::to_string(port) +
                          "'s irq= and base= (by default IRQ 4 "
                          "and 3E8 for COM3, IRQ 3 and 2E8 for COM4)"
                    : "have the BBS write COM1 to COM4 on line 1 of the drop file");
        return;
    }
    // The slot is looked up while the port is open, from the base that serial_open settled on. It
    // is this slot, and not the COM number, that picks the setting carrying the caller.
    const int slot = machine::current().uart_slot(serial_port.base_port);
    const bool rate_programmed = serial_set_line(LINE_NO_PARITY, LINE_WORD_LENGTH) != RATE_NOT_PROGRAMMED;
    // Closed before the test of slot, so the early return does not leave the port open.
    serial_close();
    if (slot < 0) return;
    const host::LineSetting& line = settings.com[slot];
    // An unprogrammed rate is worth a note only for a tty: line, where a real device would keep
    // its old rate. It is no problem, since the line still works.
    if (!rate_programmed && line.kind == host::LineSetting::Kind::Tty)
        note("the port rate " + std::to_string(door_session.port_baud) +
             " (drop file line 5) is not one the door sets a serial device to (300 to 38400): the device "
             "keeps "
             "its rate");
    const char* value = std::getenv(line.name.c_str());
    // A variable that is set but empty is shown like one that is not set.
    std::string kind = value != nullptr && *value != '\0' ? shown(value) : "stdio (not set)";
    std::string text = "caller's line: COM" + std::to_string(port) + " through " + line.name + "=" + kind;
    if (line.kind == host::LineSetting::Kind::Listen) text += " (not bound by the check)";
    found(text);
}

// A file named on line 7 or 8 that the door finds missing: its problem, and true.
bool missing_config_file(const char* path, const std::string& what, int line,
                         const std::string& config_name) {
    // A true answer means that the problem has been printed, so callers just return. A file that
    // exists but cannot be opened gives false here and is left to their own open.
    if (file_missing(path) == 0) return false;
    const int error = errno;
    const std::string number = std::to_string(line);
    problem(what + " " + both_paths(path) + ", line " + number + ": " + reason_for(path, error),
            "the door would end with code 255: write the " + what + "'s path on line " + number + " of " +
                config_name);
    return true;
}

// The menu file and every file a caller can be shown for it.
void check_menu(const std::string& config_name) {
    const char* menu = door_menu.menu_file;
    if (missing_config_file(menu, "menu file", MENU_LINE, config_name)) return;
    // Saved because the loop changes the global that the rest of the program shares; it is put
    // back after the loop, which has no return inside it.
    const int16_t caller_mode = ansi_mode;
    std::string last;
    // The caller's own mode goes first, then the other one: 1 gives 1 and 0, and 0 gives 0 and 1.
    // The menu other callers would see is thus checked too.
    for (int16_t mode : {caller_mode, static_cast<int16_t>(caller_mode != 0 ? 0 : 1)}) {
        ansi_mode = mode;
        char buffer[DISPLAY_NAME_SIZE];
        const char* name = display_name(menu, buffer);
        // When both modes lead to the same name, the file is reported once, under the caller's
        // mode, and a fault in it counts once.
        if (last == name) continue;
        last = name;
        const std::string who = mode != 0 ? "ANSI" : "plain";
        FILE* file = dos_fopen(name, "rb");
        if (file == nullptr) {
            const int error = errno;
            problem("menu " + both_paths(name) + " cannot be read: " + reason_for(name, error),
                    "a caller shown it sees an empty menu: make it a regular file the door's user can read");
            continue;
        }
        // The size is found by seeking to the end, so the menu's text is not read.
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fclose(file);
        found("menu for " + who + " callers: " + both_paths(name) + " (" + std::to_string(size) + " bytes)");
    }
    ansi_mode = caller_mode;
}

// One door of the list: its file, present and readable.
void check_door(int n, const std::string& config_name) {
    // A copy, because line_buffer is shared with look_up_door and is filled anew for each door.
    const std::string name = door_menu.line_buffer;
    const std::string label = "door " + std::to_string(n);
    // Two faults share this answer: a file that is not there, and a name too long for the
    // hand-off. file_missing is asked next to tell them apart.
    if (!door_file_present(name.c_str())) {
        const bool missing = file_missing(name.c_str()) != 0;
        const int error = errno;
        const std::string why =
            missing ? reason_for(name.c_str(), error) : "the name is too long for the hand-off";
        problem(
            label + ": " + both_paths(name.c_str()) + ": " + why,
            "a caller who chooses it gets \"Unable to Door File!\": put the file there or correct the door "
            "list " +
                shown(door_menu.door_list_file) + " (" + config_name + " line 8)");
        return;
    }
    const std::string host = host_path_of(name.c_str());
    // Being present is not enough, since the hand-off has to copy the file. This second test
    // catches a file that is there but cannot be read.
    const std::string reason = machine::unreadable_reason(host);
    if (!reason.empty()) {
        problem(label + ": " + both_paths(name.c_str()) + " cannot be read: " + reason,
                "the hand-off cannot copy it to DOOR.BAT: make it a regular file the door's user can read");
        return;
    }
    found(label + ": " + both_paths(name.c_str()));
}

// The door list and each door's file, 1 to the door count.
void check_door_list(const std::string& config_name) {
    const char* list = door_menu.door_list_file;
    if (missing_config_file(list, "door list", DOOR_LIST_LINE, config_name)) return;
    // The handle goes into door_menu and not into a local, because look_up_door is passed nothing
    // but the door number.
    door_menu.door_list = dos_fopen(list, "rt");
    if (door_menu.door_list == nullptr) {
        const int error = errno;
        problem("door list " + both_paths(list) + " cannot be read: " + reason_for(list, error),
                "the door would end with code 255: make it a regular file the door's user can read");
        return;
    }
    found("door list: " + both_paths(list));
    for (int n = 1; n <= door_menu.door_count; ++n) {
        // Each lookup starts from the top of the list, so the result for door n does not depend on
        // where the lookup before it stopped.
        rewind(door_menu.door_list);
        if (!look_up_door(n)) {
            problem(
                "door " + std::to_string(n) + ": the door list has no usable name for it",
                "write a file name for each door in " + shown(list) + ", or lower line 6 of " + config_name);
            // One missing name ends the loop, so a count far too high gives one problem and not
            // one for each door. It breaks instead of returning, so that the list is still closed
            // below.
            break;
        }
        const bool list_ended = std::feof(door_menu.door_list) != 0 || door_menu.line_buffer[0] == '9';
        check_door(n, config_name);
        // With 10 doors and a list that ends at door 6, door 6 is checked once and the note covers
        // doors 7 to 10 with the name still in line_buffer. Going on would repeat the same finding
        // four times.
        if (list_ended && n < door_menu.door_count) {
            note("doors " + std::to_string(n + 1) + " to " + std::to_string(door_menu.door_count) + " are " +
                 shown(door_menu.line_buffer) + " too: the list ends before them");
            break;
        }
    }
    std::fclose(door_menu.door_list);
    // Cleared so that the shared structure does not keep a pointer to a closed file.
    door_menu.door_list = nullptr;
}

// Where the hand-off writes DOOR.BAT.
void check_hand_off_directory() {
    machine::MappedPath target = machine::map_dos_new_path_on_host("DOOR.BAT");
    const std::string dir = target.error == 0 ? machine::host_directory_of(target.host_path) : "";
    // Making a file needs both write and search permission on its directory. AT_EACCESS asks for
    // the effective user, whose rights count when the file is really opened, where a plain
    // access() would ask for the real one.
    if (dir.empty() || faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const std::string why = dir.empty() ? "the current directory cannot be read" : std::strerror(errno);
        problem(
            "DOOR.BAT cannot be written in " + shown(dir.empty() ? current_directory() : dir) + ": " + why,
            "start the door in a directory its user can write (the node's directory)");
        return;
    }
    struct stat st {};
    // A writable directory does not help when the name itself is taken by a directory. A stat that
    // fails is no fault here, as DOOR.BAT need not exist yet.
    if (::stat(target.host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        problem("a directory stands in DOOR.BAT's place: " + shown(target.host_path),
                "every hand-off fails while it is there: remove it");
        return;
    }
    found("hand-off: DOOR.BAT in " + shown(dir));
}

// PENDREL_CONSOLE and, for a socket, its place.
void check_console(const host::ConsoleSetting& console) {
    using Kind = host::ConsoleSetting::Kind;
    // Every kind but Socket is finished inside this switch and returns; the code after it may
    // therefore take console.path as a socket's path.
    switch (console.kind) {
    case Kind::Auto:
        found("console: the controlling terminal, unless it carries the caller (PENDREL_CONSOLE not set)");
        return;
    case Kind::Tty: found("console: the controlling terminal"); return;
    case Kind::None: found("console: none"); return;
    case Kind::Device: {
        struct stat st {};
        std::string why = ::stat(console.path.c_str(), &st) != 0
                              ? std::strerror(errno)
                              : host::terminal_refusal(st, S_ISCHR(st.st_mode));
        // Access is tested only when the earlier looks found nothing, so the first reason stands
        // and is not overwritten. The device is not opened.
        if (why.empty() && faccessat(AT_FDCWD, console.path.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
            why = std::strerror(errno);
        if (!why.empty())
            problem("PENDREL_CONSOLE: " + shown(console.path) + ": " + why,
                    "name the sysop's terminal device, or use socket:PATH or none");
        else found("console: " + shown(console.path));
        return;
    }
    case Kind::Socket: break;
    }
    const std::string& path = console.path;
    const std::string dir = machine::host_directory_of(path);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // st starts zeroed, so its mode tells the two failures apart in the message below: a
        // nonzero mode means stat worked and found something else than a directory, while zero
        // means stat failed and this text is used.
        const std::string why =
            S_ISDIR(st.st_mode) || errno != ENOENT ? std::strerror(errno) : "does not exist";
        problem("console socket directory " + shown(dir) + ": " + (st.st_mode != 0 ? "not a directory" : why),
                "make it, owned by the door's user with mode 0700 (such as /run/pendrel)");
        return;
    }
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        problem("console socket directory " + shown(dir) + ": " + std::strerror(errno),
                "the door's user must be able to make the socket there: give the directory to that user");
        return;
    }
    const std::string shared = host::shared_directory_refusal(dir, geteuid());
    // Counted as a problem but without a return, so the socket's own place is still looked at and
    // one run can show both faults.
    if (!shared.empty())
        problem("console socket directory " + shown(dir) + " " + shared,
                "another user could take the socket's name or put a socket of theirs there, and root's "
                "pendrel --attach refuses it: use a directory only the door's user can write (mode 0700)");
    std::string why;
    switch (host::socket_place(path, &why)) {
    case host::SocketPlace::Taken:
        problem("PENDREL_CONSOLE: " + shown(why),
                "give each node its own socket path, and remove what is there");
        return;
    // A leftover socket is only worth a note, and the path is still reported as the console below.
    // A taken place returns before that line.
    case host::SocketPlace::Stale:
        note(shown(path) + " is a socket whose door has gone: the door replaces it");
        break;
    case host::SocketPlace::Free: break;
    }
    found("console: socket " + shown(path));
}

// The drives set to host directories.
void report_drives(const host::Settings& settings) {
    for (int d = 0; d < 26; ++d) {
        if (settings.drive_root[d].empty()) continue;
        // The index becomes its letter: 0 is A, 2 is C and 25 is Z.
        found(std::string("drive ") + static_cast<char>('A' + d) + ": " + shown(settings.drive_root[d]));
    }
}

// PENDREL_LOG by the writer's rules.
void check_log(const host::LogSetting& log) {
    switch (log.kind) {
    case host::LogSetting::Kind::None: found("log: none (PENDREL_LOG not set)"); return;
    case host::LogSetting::Kind::Syslog: found("log: syslog"); return;
    case host::LogSetting::Kind::File: break;
    }
    // An empty answer means the path is accepted. The reason comes from the session log writer's
    // side, so the check keeps no rules of its own that could drift from it.
    const std::string why = host::log_file_refusal(log.path);
    if (!why.empty()) {
        problem("PENDREL_LOG: " + shown(log.path) + ": " + shown(why),
                "the door writes no log line there: name a regular file of the door's user (or root), not a "
                "link, in a directory it can write, or syslog");
        return;
    }
    found("log: " + shown(log.path));
}

}  // namespace

// Settings first (the machine needs the drives), then what a session reads
// in its order, then the console and the log.
int setup_check(int argc, char** argv) {
    host::Settings settings;
    std::vector<host::SettingError> errors;
    // Errors are collected in a list instead of ending the run, so one bad setting does not hide
    // the other findings.
    host::parse_each_setting([](const char* name) { return std::getenv(name); }, &settings, &errors);
    // Has to come before the first DOS path is used: even opening the configuration file needs the
    // mapped drives.
    boot_check_machine(settings);
    check_setting_errors(errors);
    report_drives(settings);

    const char* path = config_path(argc, argv);
    const std::string config_name = shown(path);
    FILE* config = open_config(path);
    // Without a configuration there is no drop file, menu or door list to look for, so those
    // checks are skipped. The COM, console and log settings do not depend on it and are checked
    // either way.
    if (config == nullptr) {
        const int error = errno;
        problem("cannot read the configuration file " + both_paths(path) + ": " + reason_for(path, error),
                "give its path as pendrel --check PATH, as the BBS gives it to the door, or start in its "
                "directory");
    } else {
        found("config: " + both_paths(path));
        read_config_rest(config);
        report_config_lines();
        // The port is checked only after the drop file has been read, because local_mode and
        // com_port_index would otherwise not be this caller's. The menu, door list and hand-off
        // need no such success and run regardless.
        if (check_drop_file(config_name)) check_caller_port(settings, config_name);
        check_menu(config_name);
        check_door_list(config_name);
        check_hand_off_directory();
    }
    check_line_settings(settings, errors);
    check_console(settings.console);
    check_log(settings.log);

    // Notes do not count, so a run with notes alone still ends with 0.
    if (findings.problems == 0) {
        found("check: no problems; a caller would get the menu");
        return 0;
    }
    found("check: " + std::to_string(findings.problems) +
          (findings.problems == 1 ? " problem" : " problems"));
    return 1;
}
