// The pendrel program: reads the machine settings, builds the virtual PC
// over the host (clock, sysop console, caller's line, drives, shell), and
// runs the door menu on it. Also the two conventional options, the set-up
// check and the attach client for a door's console socket.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/door_menu.h"
#include "host/console_attach.h"
#include "host/console_socket.h"
#include "host/fatal_signals.h"
#include "host/host_state.h"
#include "host/pre_session_messages.h"
#include "host/session_log_writer.h"
#include "host/settings.h"
#include "host/shell.h"
#include "host/terminal_console.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "program/setup_check.h"

namespace {

// Prints the usage text.
void print_help() {
    std::printf(
        "Usage: pendrel [CONFIG]\n"
        "       pendrel --check [CONFIG]\n"
        "       pendrel --attach PATH\n"
        "A door menu for bulletin-board systems. Reads CONFIG (default PENDREL.CNF),\n"
        "the drop file DOOR.SYS it names, shows the menu to the caller and writes\n"
        "the chosen door's batch file to DOOR.BAT (exit code 157).\n"
        "\n"
        "  --check        read what a session would read (CONFIG, the drop file, the\n"
        "                 menus, the door list and each door's file, the settings)\n"
        "                 and print what was found and every problem; opens no\n"
        "                 caller line and writes nothing; exit 0 when a caller\n"
        "                 would get the menu, 1 when there is a problem\n"
        "  --attach PATH  show a running door's local screen, taken from its console\n"
        "                 socket (PENDREL_CONSOLE=socket:PATH); Ctrl-] detaches\n"
        "  --help         show this help and exit\n"
        "  --version      show the version and exit\n"
        "\n"
        "Machine settings (environment): PENDREL_COM1..PENDREL_COM4 = stdio | fd:N |\n"
        "tty:PATH | listen:[ADDR:]PORT, with ,telnet ,utf8 ,base=HEX ,irq=N;\n"
        "PENDREL_CONSOLE = tty | none | DEVICE | socket:PATH; PENDREL_DRIVE_C=DIR;\n"
        "PENDREL_LOG = syslog | FILE (a line when a session begins and ends);\n"
        "PENDREL_VISIT_START = SECONDS (date +%%s) at which the caller's visit began.\n"
        "Exit codes: 0 done, 1 cannot open a file, port or setting, 157 door chosen\n"
        "or carrier lost, 255 menu file or door list missing or unreadable.\n"
        "See pendrel(1).\n");
}

// A console setting that named the terminal the caller's line was then
// opened on: the same one line and exit code as a bad setting.
void refuse_console(const std::string& why) {
    std::fprintf(stderr, "pendrel: PENDREL_CONSOLE: %s\n", why.c_str());
    machine::current().exit_program(1);
}

// Builds the sysop console the setting asks for; nullptr with *error set
// when it cannot be had.
std::unique_ptr<machine::SysopConsole> make_console(const host::ConsoleSetting& setting, std::string* error) {
    using Kind = host::ConsoleSetting::Kind;
    switch (setting.kind) {
    case Kind::None: return std::make_unique<machine::HeadlessConsole>();
    case Kind::Socket: {
        auto console = std::make_unique<host::SocketConsole>(setting.path);
        if (!console->error().empty()) {
            *error = "PENDREL_CONSOLE: " + console->error();
            return nullptr;
        }
        return console;
    }
    case Kind::Device:
    case Kind::Tty:
    case Kind::Auto: {
        host::TerminalChoice choice = setting.kind == Kind::Device ? host::TerminalChoice::Device
                                      : setting.kind == Kind::Tty  ? host::TerminalChoice::ControllingTty
                                                                   : host::TerminalChoice::Auto;
        auto console = std::make_unique<host::TerminalConsole>(choice, setting.path);
        if (!console->error().empty()) {
            *error = "PENDREL_CONSOLE: " + console->error();
            return nullptr;
        }
        if (setting.kind != Kind::Auto) console->on_refused(refuse_console);
        return console;
    }
    }
    return std::make_unique<machine::HeadlessConsole>();
}

// Fills the machine's configuration from the settings; false with *error.
bool configure(const host::Settings& settings, machine::MachineConfig& config, std::string* error) {
    config.clock = std::make_unique<machine::RealClock>();
    for (const host::LineSetting& line : settings.com) host::note_line_devices(line);
    for (int i = 0; i < 4; ++i) {
        const host::LineSetting& line = settings.com[i];
        config.com[i].base = line.base;
        config.com[i].irq = line.irq;
        std::string why;
        config.com[i].line = host::open_line(line, &why);
        if (!config.com[i].line) {
            *error = "PENDREL_COM" + std::to_string(i + 1) + ": " + why;
            return false;
        }
    }
    for (int d = 0; d < 26; ++d) config.drive_root[d] = settings.drive_root[d];
    config.console = make_console(settings.console, error);
    if (!config.console) return false;
    config.command_shell = host::run_command_shell;
    config.host_ending = host::hangup_signalled;
    config.host_ending_signals = host::hangup_signals();
    config.session_log = host::make_session_log_writer(settings.log);
    config.visit_start = settings.visit_start;
    config.pre_session_messages_out = [settings](const std::string& text) {
        host::write_pre_session_messages(settings, text);
    };
    return true;
}

}  // namespace

// Program entry.
int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        print_help();
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pendrel %s\n", PENDREL_VERSION);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) return setup_check(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "--attach") == 0) {
        if (argc < 3) {
            std::fprintf(stderr, "pendrel: --attach needs the console socket's path\n");
            return 1;
        }
        return host::attach_main(argv[2]);
    }

    host::Settings settings;
    std::string error;
    if (!host::read_settings(&settings, &error)) {
        std::fprintf(stderr, "pendrel: %s\n", error.c_str());
        return 1;
    }
    host::install_hangup_signals();
    host::install_fatal_signals();
    machine::MachineConfig config;
    if (!configure(settings, config, &error)) {
        std::fprintf(stderr, "pendrel: %s\n", error.c_str());
        return 1;
    }
    machine::boot(std::move(config));
    dos_exit(door_main(argc, argv));
}
