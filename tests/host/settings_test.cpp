// Machine settings: parsing tables of good and bad values.
#include "host/settings.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using host::ConsoleSetting;
using host::LineSetting;
using host::Settings;

namespace {

// Parses settings from a table instead of the environment.
bool parse(const std::map<std::string, std::string>& env, Settings* s, std::string* error) {
    // The returned pointers point into the strings of env, so the table must outlive the call. A
    // braced table in the caller's argument does: it lasts to the end of the full expression. No
    // current time is passed here, so the test of the visit start, which needs a fixed one, calls
    // host::parse_settings itself.
    return host::parse_settings(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            // Null stands for a variable that is not set, as getenv reports it; a variable set to
            // nothing gives a pointer to an empty string instead.
            return it == env.end() ? nullptr : it->second.c_str();
        },
        s, error);
}

// With an empty table each lookup yields null, so what is checked here is what Settings holds when
// no variable has a say.
TEST(Settings, DefaultsWhenNothingIsSet) {
    Settings s;
    std::string error;
    ASSERT_TRUE(parse({}, &s, &error)) << error;
    // Indexed like s.com, from 0 for COM1. The IRQs repeat in pairs, COM1 with COM3 and COM2 with
    // COM4, so only the base tells all four ports apart.
    const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    const int irqs[] = {4, 3, 4, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.com[i].kind, LineSetting::Kind::Stdio);
        EXPECT_FALSE(s.com[i].explicit_setting);
        EXPECT_EQ(s.com[i].base, bases[i]);
        EXPECT_EQ(s.com[i].irq, irqs[i]);
        // The name is filled in even for a port nobody set: index 0 gives PENDREL_COM1.
        EXPECT_EQ(s.com[i].name, "PENDREL_COM" + std::to_string(i + 1));
    }
    EXPECT_EQ(s.console.kind, ConsoleSetting::Kind::Auto);
    // Drive roots are indexed by letter from A as 0, so 2 is drive C; an empty string means no
    // root was given.
    EXPECT_EQ(s.drive_root[2], "");
}

TEST(Settings, GoodLineValues) {
    struct Case {
        std::string value;
        LineSetting::Kind kind;
        int fd;
        std::string path, address;
        int port;
        bool telnet, utf8;
        uint16_t base;
        int irq;
    } cases[] = {
        {"stdio", LineSetting::Kind::Stdio, -1, "", "127.0.0.1", 0, false, false, 0x3F8, 4},
        {"fd:5", LineSetting::Kind::Fd, 5, "", "127.0.0.1", 0, false, false, 0x3F8, 4},
        {"fd:0,telnet", LineSetting::Kind::Fd, 0, "", "127.0.0.1", 0, true, false, 0x3F8, 4},
        {"tty:/dev/ttyS0", LineSetting::Kind::Tty, -1, "/dev/ttyS0", "127.0.0.1", 0, false, false, 0x3F8, 4},
        {"listen:2323", LineSetting::Kind::Listen, -1, "", "127.0.0.1", 2323, false, false, 0x3F8, 4},
        {"listen:0.0.0.0:23,telnet,utf8", LineSetting::Kind::Listen, -1, "", "0.0.0.0", 23, true, true, 0x3F8,
         4},
        {"listen:[::1]:2323", LineSetting::Kind::Listen, -1, "", "[::1]", 2323, false, false, 0x3F8, 4},
        {"stdio,utf8,base=2E8,irq=5", LineSetting::Kind::Stdio, -1, "", "127.0.0.1", 0, false, true, 0x2E8,
         5},
        {"stdio,base=0x3e8", LineSetting::Kind::Stdio, -1, "", "127.0.0.1", 0, false, false, 0x3E8, 4},
        {"stdio,base=3E8h", LineSetting::Kind::Stdio, -1, "", "127.0.0.1", 0, false, false, 0x3E8, 4},
    };
    for (const auto& c : cases) {
        // Fresh settings for each row, so an option such as telnet cannot carry over from the row
        // before.
        Settings s;
        std::string error;
        ASSERT_TRUE(parse({{"PENDREL_COM1", c.value}}, &s, &error)) << c.value << ": " << error;
        const LineSetting& l = s.com[0];
        EXPECT_TRUE(l.explicit_setting) << c.value;
        EXPECT_EQ(l.kind, c.kind) << c.value;
        EXPECT_EQ(l.fd, c.fd) << c.value;
        EXPECT_EQ(l.path, c.path) << c.value;
        EXPECT_EQ(l.address, c.address) << c.value;
        EXPECT_EQ(l.port, c.port) << c.value;
        EXPECT_EQ(l.telnet, c.telnet) << c.value;
        EXPECT_EQ(l.utf8, c.utf8) << c.value;
        EXPECT_EQ(l.base, c.base) << c.value;
        EXPECT_EQ(l.irq, c.irq) << c.value;
    }
}

// The limits are probed just outside or well beyond: base 10000 is hexadecimal for 65536, one more
// than a 16-bit port address holds, and 70000 exceeds the highest TCP port. A trailing comma
// counts as an empty option, not as nothing. Paths are checked against the file system during
// parsing, so the rows rely on /nonexistent being absent and on /dev/null existing without being a
// directory.
TEST(Settings, BadValuesAreOneClearLine) {
    struct Case {
        std::string name, value, error;
    } cases[] = {
        {"PENDREL_COM1", "stdio,foo",
         "PENDREL_COM1: unknown option 'foo' (expected telnet, utf8, base=HEX, irq=N)"},
        {"PENDREL_COM2", "serial",
         "PENDREL_COM2: 'serial' is not a line (expected stdio, fd:N, tty:PATH or listen:[ADDR:]PORT)"},
        {"PENDREL_COM1", "fd:x", "PENDREL_COM1: 'fd:x' needs a descriptor number"},
        {"PENDREL_COM1", "fd:-1", "PENDREL_COM1: 'fd:-1' needs a descriptor number"},
        {"PENDREL_COM1", "tty:", "PENDREL_COM1: 'tty:' needs a device path"},
        {"PENDREL_COM1", "listen:", "PENDREL_COM1: '' is not a TCP port (0 to 65535)"},
        {"PENDREL_COM1", "listen:70000", "PENDREL_COM1: '70000' is not a TCP port (0 to 65535)"},
        {"PENDREL_COM1", "listen:localhost:23",
         "PENDREL_COM1: 'localhost' is not a numeric IPv4 or [IPv6] address"},
        {"PENDREL_COM3", "stdio,base=XYZ", "PENDREL_COM3: 'base=XYZ' needs a hexadecimal port address"},
        {"PENDREL_COM3", "stdio,base=10000", "PENDREL_COM3: 'base=10000' needs a hexadecimal port address"},
        {"PENDREL_COM4", "stdio,irq=9", "PENDREL_COM4: 'irq=9' needs an IRQ from 2 to 7"},
        {"PENDREL_COM4", "stdio,",
         "PENDREL_COM4: unknown option '' (expected telnet, utf8, base=HEX, irq=N)"},
        {"PENDREL_CONSOLE", "screen",
         "PENDREL_CONSOLE: 'screen' is not a console (expected tty, none, a device path or socket:PATH)"},
        {"PENDREL_CONSOLE",
         "socket:", "PENDREL_CONSOLE: 'socket:' needs a socket path shorter than 108 bytes"},
        {"PENDREL_CONSOLE", "/nonexistent/tty",
         "PENDREL_CONSOLE: /nonexistent/tty: No such file or directory"},
        {"PENDREL_DRIVE_D", "/nonexistent/dir", "PENDREL_DRIVE_D: '/nonexistent/dir' is not a directory"},
        {"PENDREL_DRIVE_E", "/dev/null", "PENDREL_DRIVE_E: '/dev/null' is not a directory"},
    };
    for (const auto& c : cases) {
        Settings s;
        std::string error;
        EXPECT_FALSE(parse({{c.name, c.value}}, &s, &error)) << c.value;
        // The whole message is compared, so rewording one in the parser, even the list of expected
        // forms, means changing its row here.
        EXPECT_EQ(error, c.error);
    }
}

// The set-up check's reading: every bad setting is an error of its own, in
// order, the bad ones are left at their defaults and the good ones read.
TEST(Settings, EachBadSettingIsReportedAndTheRestRead) {
    // COM1 pairs a well-formed tty line with an IRQ out of range, to show that one bad option
    // discards the whole setting and not just that option.
    const std::map<std::string, std::string> env = {
        {"PENDREL_COM1", "tty:/dev/ttyS0,irq=9"},
        {"PENDREL_COM2", "listen:2424,telnet"},
        {"PENDREL_COM3", "serial"},
        {"PENDREL_CONSOLE", "socket:"},
        {"PENDREL_LOG", "/var/log/pendrel.log"},
        {"PENDREL_DRIVE_D", "/nonexistent/dir"},
        {"PENDREL_DRIVE_E", "/tmp"},
    };
    Settings s;
    std::vector<host::SettingError> errors;
    host::parse_each_setting(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        &s, &errors);
    std::vector<std::string> names;
    for (const host::SettingError& e : errors) names.push_back(e.name);
    // COM2, the log and drive E are missing from this list because their values are good, though
    // bad ones stand around them.
    EXPECT_EQ(names, (std::vector<std::string>{"PENDREL_COM1", "PENDREL_COM3", "PENDREL_CONSOLE",
                                               "PENDREL_DRIVE_D"}));
    // Stdio and not Tty: the part before the bad irq was not kept.
    EXPECT_EQ(s.com[0].kind, LineSetting::Kind::Stdio);
    EXPECT_EQ(s.com[0].base, 0x3F8);
    EXPECT_EQ(s.com[0].name, "PENDREL_COM1");
    EXPECT_EQ(s.com[1].kind, LineSetting::Kind::Listen);
    EXPECT_EQ(s.com[1].port, 2424);
    EXPECT_TRUE(s.com[1].telnet);
    EXPECT_EQ(s.console.kind, ConsoleSetting::Kind::Auto);
    EXPECT_EQ(s.log.path, "/var/log/pendrel.log");
    EXPECT_EQ(s.drive_root[3], "");
    EXPECT_EQ(s.drive_root[4], "/tmp");
}

// /dev/null passes as a device path although it is no terminal, so parsing does not demand one. An
// empty value gives Auto, the same as leaving the variable out.
TEST(Settings, ConsoleAndDrives) {
    struct Case {
        std::string value;
        ConsoleSetting::Kind kind;
        std::string path;
    } cases[] = {
        {"tty", ConsoleSetting::Kind::Tty, ""},
        {"none", ConsoleSetting::Kind::None, ""},
        {"/dev/null", ConsoleSetting::Kind::Device, "/dev/null"},
        {"socket:/tmp/pendrel.sock", ConsoleSetting::Kind::Socket, "/tmp/pendrel.sock"},
        {"", ConsoleSetting::Kind::Auto, ""},
    };
    for (const auto& c : cases) {
        Settings s;
        std::string error;
        // Drive D is set in the same table, so each row also shows that the console value does not
        // disturb another setting.
        ASSERT_TRUE(parse({{"PENDREL_CONSOLE", c.value}, {"PENDREL_DRIVE_D", "/tmp"}}, &s, &error)) << error;
        EXPECT_EQ(s.console.kind, c.kind) << c.value;
        EXPECT_EQ(s.console.path, c.path) << c.value;
        EXPECT_EQ(s.drive_root[3], "/tmp");
    }
}

TEST(Settings, VisitStartIsADayAtMostAndNotAhead) {
    // A fixed time makes both limits exact to the second: 1799000000 - 86400 = 1798913600 is
    // accepted and 1798913599 refused; 60 seconds ahead is accepted and 61 refused. The
    // twenty-digit value is too large for int64_t and is refused as no time at all, as are a
    // leading space and a trailing letter.
    const int64_t now = 1799000000;
    struct Case {
        std::string value;
        int64_t start;      // VISIT_START_UNSET: refused
        std::string error;  // after "PENDREL_VISIT_START: '<value>' "
    } cases[] = {
        {"", host::VISIT_START_UNSET, ""},  // empty counts as unset
        {"1799000000", now, ""},
        {"1798913600", now - 86400, ""},  // a day ago
        {"1799000060", now + 60, ""},     // a clock set back a minute
        {"1798913599", host::VISIT_START_UNSET, "is more than a day ago (now is 1799000000)"},
        {"1799000061", host::VISIT_START_UNSET, "is in the future (now is 1799000000)"},
        {"yesterday", host::VISIT_START_UNSET, "is not a time in seconds since 1970 (as date +%s prints it)"},
        {"-1", host::VISIT_START_UNSET, "is not a time in seconds since 1970 (as date +%s prints it)"},
        {" 1799000000", host::VISIT_START_UNSET,
         "is not a time in seconds since 1970 (as date +%s prints it)"},
        {"1799000000s", host::VISIT_START_UNSET,
         "is not a time in seconds since 1970 (as date +%s prints it)"},
        {"99999999999999999999", host::VISIT_START_UNSET,
         "is not a time in seconds since 1970 (as date +%s prints it)"},
    };
    for (const auto& c : cases) {
        Settings s;
        std::string error;
        const bool ok = host::parse_settings(
            [&](const char* name) {
                // Comparing as std::string matches the name's text rather than its address. Every
                // other variable reads as unset, so only the visit start can cause an error.
                return std::string(name) == "PENDREL_VISIT_START" ? c.value.c_str() : nullptr;
            },
            &s, &error, now);
        // The error column decides whether a row should pass. The start column could not, since
        // the empty value is accepted and still leaves VISIT_START_UNSET.
        EXPECT_EQ(ok, c.error.empty()) << "'" << c.value << "': " << error;
        if (ok) {
            EXPECT_EQ(s.visit_start, c.start) << c.value;
        } else {
            EXPECT_EQ(error, "PENDREL_VISIT_START: '" + c.value + "' " + c.error);
        }
    }
}

// The one test here that goes through the process environment, which other tests in the same
// process share.
TEST(Settings, ReadFromTheEnvironment) {
    setenv("PENDREL_COM2", "listen:2424,telnet", 1);
    Settings s;
    std::string error;
    bool ok = host::read_settings(&s, &error);
    // Removed before the assertion, because a failing ASSERT_TRUE returns from the test at once
    // and would leave the variable set for whatever runs next.
    unsetenv("PENDREL_COM2");
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(s.com[1].kind, LineSetting::Kind::Listen);
    EXPECT_EQ(s.com[1].port, 2424);
    EXPECT_TRUE(s.com[1].telnet);
}

}  // namespace
