// Machine settings from the environment, and opening the lines they name.
#include "host/settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "host/caller_devices.h"
#include "host/caller_terminal_line.h"
#include "host/line_fd.h"
#include "host/line_listen.h"
#include "host/line_stdio.h"
#include "host/line_tty.h"
#include "host/telnet_line.h"
#include "host/utf8_line.h"

namespace host {

namespace {

// Default place of each COM port on the bus.
constexpr struct {
    uint16_t base;
    int irq;
} COM_DEFAULTS[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
constexpr int IRQ_MIN = 2, IRQ_MAX = 7;
constexpr const char* LINE_KINDS = "expected stdio, fd:N, tty:PATH or listen:[ADDR:]PORT";
constexpr const char* LINE_OPTIONS = "expected telnet, utf8, base=HEX, irq=N";
// How old a visit's start may be (a day), and how far ahead of the present
// it may lie (a clock set back since the start script noted it).
constexpr int64_t VISIT_LONGEST = 24 * 60 * 60;
constexpr int64_t VISIT_CLOCK_LEEWAY = 60;

// A whole decimal number in [lo, hi].
bool parse_int(const std::string& s, int lo, int hi, int* out) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A port address in hexadecimal, with an optional 0x prefix or h suffix.
bool parse_hex16(std::string s, uint16_t* out) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.pop_back();
    unsigned v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v == 0 || v > 0xFFFF) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

// A numeric IPv4 or IPv6 address (brackets around IPv6).
bool numeric_address(const std::string& a) {
    unsigned char buf[sizeof(in6_addr)];
    if (inet_pton(AF_INET, a.c_str(), buf) == 1) return true;
    if (a.size() > 2 && a.front() == '[' && a.back() == ']')
        return inet_pton(AF_INET6, a.substr(1, a.size() - 2).c_str(), buf) == 1;
    return false;
}

// "[ADDR:]PORT" of listen.
bool parse_listen(const std::string& rest, LineSetting* out, std::string* error) {
    std::string port = rest;
    size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
        std::string address = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!numeric_address(address)) {
            *error = "'" + address + "' is not a numeric IPv4 or [IPv6] address";
            return false;
        }
        out->address = address;
    }
    if (!parse_int(port, 0, 65535, &out->port)) {
        *error = "'" + port + "' is not a TCP port (0 to 65535)";
        return false;
    }
    return true;
}

// The part before the first comma: which kind of line.
bool parse_kind(const std::string& kind, LineSetting* out, std::string* error) {
    if (kind == "stdio") {
        out->kind = LineSetting::Kind::Stdio;
    } else if (kind.rfind("fd:", 0) == 0) {
        out->kind = LineSetting::Kind::Fd;
        if (!parse_int(kind.substr(3), 0, 1 << 20, &out->fd)) {
            *error = "'" + kind + "' needs a descriptor number";
            return false;
        }
    } else if (kind.rfind("tty:", 0) == 0) {
        out->kind = LineSetting::Kind::Tty;
        out->path = kind.substr(4);
        if (out->path.empty()) {
            *error = "'" + kind + "' needs a device path";
            return false;
        }
    } else if (kind.rfind("listen:", 0) == 0) {
        out->kind = LineSetting::Kind::Listen;
        return parse_listen(kind.substr(7), out, error);
    } else {
        *error = "'" + kind + "' is not a line (" + LINE_KINDS + ")";
        return false;
    }
    return true;
}

// One option after a comma.
bool parse_option(const std::string& opt, LineSetting* out, std::string* error) {
    if (opt == "telnet") {
        out->telnet = true;
    } else if (opt == "utf8") {
        out->utf8 = true;
    } else if (opt.rfind("base=", 0) == 0) {
        if (!parse_hex16(opt.substr(5), &out->base)) {
            *error = "'" + opt + "' needs a hexadecimal port address";
            return false;
        }
    } else if (opt.rfind("irq=", 0) == 0) {
        if (!parse_int(opt.substr(4), IRQ_MIN, IRQ_MAX, &out->irq)) {
            *error = "'" + opt + "' needs an IRQ from 2 to 7";
            return false;
        }
    } else {
        *error = "unknown option '" + opt + "' (" + LINE_OPTIONS + ")";
        return false;
    }
    return true;
}

// PENDREL_CONSOLE.
bool parse_console(const std::string& v, ConsoleSetting* out, std::string* error) {
    if (v == "tty") {
        out->kind = ConsoleSetting::Kind::Tty;
    } else if (v == "none") {
        out->kind = ConsoleSetting::Kind::None;
    } else if (v.rfind("socket:", 0) == 0) {
        out->kind = ConsoleSetting::Kind::Socket;
        out->path = v.substr(7);
        if (out->path.empty() || out->path.size() >= sizeof(sockaddr_un::sun_path)) {
            *error = "'" + v + "' needs a socket path shorter than " +
                     std::to_string(sizeof(sockaddr_un::sun_path)) + " bytes";
            return false;
        }
    } else if (!v.empty() && v[0] == '/') {
        out->kind = ConsoleSetting::Kind::Device;
        out->path = v;
        struct stat st;
        if (stat(v.c_str(), &st) != 0) {
            *error = v + ": " + std::strerror(errno);
            return false;
        }
    } else {
        *error = "'" + v + "' is not a console (expected tty, none, a device path or socket:PATH)";
        return false;
    }
    return true;
}

// PENDREL_VISIT_START: whole seconds since 1970, within a day before now.
bool parse_visit_start(const std::string& v, int64_t now, int64_t* out, std::string* error) {
    int64_t t = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), t);
    if (ec != std::errc() || end != v.data() + v.size() || t < 0) {
        *error = "'" + v + "' is not a time in seconds since 1970 (as date +%s prints it)";
        return false;
    }
    if (t > now + VISIT_CLOCK_LEEWAY) {
        *error = "'" + v + "' is in the future (now is " + std::to_string(now) + ")";
        return false;
    }
    if (t < now - VISIT_LONGEST) {
        *error = "'" + v + "' is more than a day ago (now is " + std::to_string(now) + ")";
        return false;
    }
    *out = t;
    return true;
}

// Prefixes a message with the setting's name.
bool fail(const std::string& name, const std::string& message, std::string* error) {
    *error = name + ": " + message;
    return false;
}

}  // namespace

// Kind, then options, comma-separated.
bool parse_line_setting(const std::string& value, LineSetting* out, std::string* error) {
    size_t comma = value.find(',');
    if (!parse_kind(value.substr(0, comma), out, error)) return false;
    while (comma != std::string::npos) {
        size_t next = value.find(',', comma + 1);
        std::string opt = value.substr(comma + 1, next == std::string::npos ? next : next - comma - 1);
        if (!parse_option(opt, out, error)) return false;
        comma = next;
    }
    return true;
}

// Every setting through lookup; each bad one is an error, and parsing goes on.
void parse_each_setting(const std::function<const char*(const char*)>& lookup, Settings* out,
                        std::vector<SettingError>* errors, int64_t now) {
    *out = Settings();
    for (int i = 0; i < 4; ++i) {
        LineSetting& com = out->com[i];
        com.name = "PENDREL_COM" + std::to_string(i + 1);
        com.base = COM_DEFAULTS[i].base;
        com.irq = COM_DEFAULTS[i].irq;
        const char* v = lookup(com.name.c_str());
        if (!v || !*v) continue;
        com.explicit_setting = true;
        std::string message;
        if (!parse_line_setting(v, &com, &message)) {
            errors->push_back({com.name, message});
            LineSetting unset;
            unset.name = com.name;
            unset.base = COM_DEFAULTS[i].base;
            unset.irq = COM_DEFAULTS[i].irq;
            com = unset;
        }
    }
    if (const char* v = lookup("PENDREL_CONSOLE"); v && *v) {
        std::string message;
        if (!parse_console(v, &out->console, &message)) {
            errors->push_back({"PENDREL_CONSOLE", message});
            out->console = ConsoleSetting();
        }
    }
    if (const char* v = lookup("PENDREL_LOG"); v && *v) {
        out->log.kind = std::strcmp(v, "syslog") == 0 ? LogSetting::Kind::Syslog : LogSetting::Kind::File;
        if (out->log.kind == LogSetting::Kind::File) out->log.path = v;
    }
    if (const char* v = lookup("PENDREL_VISIT_START"); v && *v) {
        std::string message;
        if (!parse_visit_start(v, now, &out->visit_start, &message))
            errors->push_back({"PENDREL_VISIT_START", message});
    }
    for (int d = 0; d < 26; ++d) {
        std::string name = std::string("PENDREL_DRIVE_") + static_cast<char>('A' + d);
        const char* v = lookup(name.c_str());
        if (!v || !*v) continue;
        struct stat st;
        if (stat(v, &st) != 0 || !S_ISDIR(st.st_mode))
            errors->push_back({name, "'" + std::string(v) + "' is not a directory"});
        else out->drive_root[d] = v;
    }
}

// Every setting through lookup; the first bad one is the error.
bool parse_settings(const std::function<const char*(const char*)>& lookup, Settings* out, std::string* error,
                    int64_t now) {
    std::vector<SettingError> errors;
    parse_each_setting(lookup, out, &errors, now);
    if (errors.empty()) return true;
    return fail(errors.front().name, errors.front().message, error);
}

// The process environment.
bool read_settings(Settings* out, std::string* error) {
    return parse_settings([](const char* name) { return std::getenv(name); }, out, error);
}

// The descriptors and devices of the setting's line.
void note_line_devices(const LineSetting& s) {
    switch (s.kind) {
    case LineSetting::Kind::Stdio:
        if (!s.explicit_setting) return;
        note_caller_descriptor(STDIN_FILENO);
        note_caller_descriptor(STDOUT_FILENO);
        return;
    case LineSetting::Kind::Fd: note_caller_descriptor(s.fd); return;
    case LineSetting::Kind::Tty: return;  // noted by its descriptor when it opens
    case LineSetting::Kind::Listen: return;
    }
}

// Why the line a setting names cannot be opened, as far as that can be
// told without opening it: an fd:N that is no open descriptor, a tty:PATH
// that is missing, no character device or not readable and writable;
// "" otherwise (stdio, and a listen address, which only listening tries).
std::string line_refusal(const LineSetting& s) {
    switch (s.kind) {
    case LineSetting::Kind::Fd:
        if (fcntl(s.fd, F_GETFD) == -1) return "fd:" + std::to_string(s.fd) + " is not an open descriptor";
        return "";
    case LineSetting::Kind::Tty: {
        struct stat st {};
        if (stat(s.path.c_str(), &st) != 0) return s.path + ": " + std::strerror(errno);
        if (!S_ISCHR(st.st_mode)) return s.path + " is not a serial device";
        if (faccessat(AT_FDCWD, s.path.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
            return s.path + ": " + std::strerror(errno);
        return "";
    }
    case LineSetting::Kind::Stdio:
    case LineSetting::Kind::Listen: return "";
    }
    return "";
}

// The base line, then telnet around it, then UTF-8 around that, and the
// caller's terminal outermost.
std::unique_ptr<machine::LineEndpoint> open_line(const LineSetting& s, std::string* error) {
    std::unique_ptr<machine::LineEndpoint> line;
    std::string message;
    switch (s.kind) {
    case LineSetting::Kind::Stdio: line = std::make_unique<StdioLine>(); break;
    case LineSetting::Kind::Fd:
        if (std::string why = line_refusal(s); !why.empty()) {
            *error = why;
            return nullptr;
        }
        line = std::make_unique<FdLine>(s.fd, s.fd, false);
        break;
    case LineSetting::Kind::Tty: line = TtyLine::open(s.path, &message); break;
    case LineSetting::Kind::Listen: line = open_listen_line(s.address, s.port, &message); break;
    }
    if (!line) {
        *error = message;
        return nullptr;
    }
    if (s.telnet) line = std::make_unique<TelnetLine>(std::move(line));
    if (s.utf8) line = std::make_unique<Utf8Line>(std::move(line));
    return std::make_unique<CallerTerminalLine>(std::move(line));
}

}  // namespace host
