// The virtual PC's own settings, read from the environment the way an
// emulator reads its configuration file, and the line endpoints they name.
//
//   PENDREL_COM1 .. PENDREL_COM4   the line behind each serial port:
//       stdio                      standard input and output (the default)
//       fd:N                       an inherited, connected descriptor
//       tty:PATH                   a serial device
//       listen:[ADDR:]PORT         one TCP caller (ADDR 127.0.0.1 by default;
//                                  an IPv6 ADDR in brackets)
//     and after commas, in any order:
//       telnet                     the door owns the telnet protocol
//       utf8                       the caller's terminal speaks UTF-8
//       base=HEX                   the UART's base address (default 3F8,
//                                  2F8, 3E8, 2E8)
//       irq=N                      its IRQ, 2 to 7 (default 4, 3, 4, 3)
//   PENDREL_CONSOLE   tty | none | /dev/PATH | socket:PATH   (default: auto)
//   PENDREL_DRIVE_A .. PENDREL_DRIVE_Z   an existing host directory
//   PENDREL_LOG       syslog | PATH   the sysop's session log (default: none)
//   PENDREL_VISIT_START  SECONDS  when the caller's visit began, in seconds
//                     since 1970 (a start script that runs the door again
//                     after each door sets it once); the time limit counts
//                     from then. At most a day old and not in the future
//                     (a minute's leeway for a clock set back). Default:
//                     the door's own start.
//
// An empty value counts as unset. Errors are one line naming the setting,
// meant for standard error (no "pendrel:" prefix, no newline).
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/line.h"

namespace host {

struct LineSetting {
    enum class Kind { Stdio, Fd, Tty, Listen } kind = Kind::Stdio;
    int fd = -1;                        // Fd
    std::string path;                   // Tty
    std::string address = "127.0.0.1";  // Listen
    int port = 0;                       // Listen
    bool telnet = false;
    bool utf8 = false;
    uint16_t base = 0;              // UART base address
    int irq = 0;                    // its IRQ line
    bool explicit_setting = false;  // the variable was set
    std::string name;               // "PENDREL_COM1", for messages
};

struct ConsoleSetting {
    enum class Kind { Auto, Tty, None, Device, Socket } kind = Kind::Auto;
    std::string path;  // Device, Socket
};

struct LogSetting {
    enum class Kind { None, Syslog, File } kind = Kind::None;
    std::string path;  // File
};

// No PENDREL_VISIT_START: the visit began when the door started.
constexpr int64_t VISIT_START_UNSET = -1;

struct Settings {
    LineSetting com[4];
    ConsoleSetting console;
    std::string drive_root[26];  // "" where unset
    LogSetting log;
    int64_t visit_start = VISIT_START_UNSET;  // seconds since 1970
};

// A bad setting: its name ("PENDREL_COM1") and what is wrong with it.
struct SettingError {
    std::string name;
    std::string message;
};

// Reads all settings from the environment. On a bad value returns false with
// *error set to one line.
bool read_settings(Settings* out, std::string* error);

// The same from any lookup (name -> value or nullptr); tests use a table.
// PENDREL_VISIT_START is judged against now (seconds since 1970).
bool parse_settings(const std::function<const char*(const char*)>& lookup, Settings* out, std::string* error,
                    int64_t now = std::time(nullptr));

// The same, going on past a bad setting: each one is added to *errors and
// left at its default (a drive at none). For the set-up check.
void parse_each_setting(const std::function<const char*(const char*)>& lookup, Settings* out,
                        std::vector<SettingError>* errors, int64_t now = std::time(nullptr));

// Parses one PENDREL_COMn value into *out (whose defaults for port n are
// already filled in). Returns false with *error set.
bool parse_line_setting(const std::string& value, LineSetting* out, std::string* error);

// Notes the devices a line setting names as the caller's (the descriptor
// of fd:N, standard input and output for a stdio that was set explicitly),
// so that no console is chosen on them. A stdio left to its default is
// noted when the door first uses it, a tty:PATH by its descriptor when it
// is opened.
void note_line_devices(const LineSetting& setting);

// Opens the line a setting names, with its telnet and UTF-8 layers (telnet
// next to the connection) and, next to the door on every line, the
// caller's terminal (caller_terminal_line.h). stdio opens lazily, at
// first use; listen listens at once and waits for its caller at first use,
// so a port the door does not use holds up nothing. On failure
// returns nullptr with *error set to the reason (one line, without the
// setting's name, e.g. "fd:7 is not an open descriptor").
std::unique_ptr<machine::LineEndpoint> open_line(const LineSetting& setting, std::string* error);

// Why the line a setting names could not be opened, told without opening,
// binding or changing anything (a tty:PATH is only looked at with stat):
// fd:N not open, tty:PATH missing, no character device or not readable and
// writable (a character device that is no terminal shows only when the
// door opens it); "" when nothing is known against it. open_line applies the
// same rule to fd:N. For the set-up check.
std::string line_refusal(const LineSetting& setting);

}  // namespace host
