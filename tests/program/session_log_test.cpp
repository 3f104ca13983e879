// The sysop's session log: one line when a session begins and one when it
// ends, for every way a session ends, written through the host's file
// writer on the virtual clock; a log that cannot be written is told to the
// sysop once and the session goes on; the settings that name it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/door_menu.h"
#include "host/session_log_writer.h"
#include "host/settings.h"
#include "platform/machine/machine.h"
#include "platform/machine/uart.h"
#include "session/startup.h"
#include "tests/harness/harness.h"

namespace {

// The lines of a file.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the door of the scenario with the session log in the file log_path
// (relative to the scenario's directory).
// COM1's line opens as opens_as when the door opens the port (with the
// caller on it unless hung_up).
harness::Result run_logged(harness::Scenario& s, const std::string& log_path = "session.log",
                           machine::LineOpen opens_as = machine::LineOpen::Ready, bool hung_up = false) {
    return s.run([log_path, opens_as, hung_up] {
        host::LogSetting setting;
        setting.kind = host::LogSetting::Kind::File;
        setting.path = log_path;
        machine::current().session_log().write = host::make_session_log_writer(setting);
        if (machine::current().uart(0) != nullptr) {
            auto* line = dynamic_cast<machine::LoopbackLine*>(machine::current().uart(0)->line());
            line->opens_as = opens_as;
            line->dcd = opens_as == machine::LineOpen::Ready && !hung_up;
        }
        char name[] = "pendrel";
        char* argv[] = {name, nullptr};
        door_main(1, argv);
    });
}

// Replaces line n (from 1) of the scenario's DOOR.SYS.
void set_drop_line(harness::Scenario& s, size_t n, const std::string& value) {
    std::vector<std::string> lines = lines_of(s.dir + "/DOOR.SYS");
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i + 1 == n ? value + "\r" : lines[i]) + "\n";
    s.file("DOOR.SYS", text);
}

struct Ending {
    const char* name;
    bool remote;
    void (*script)(harness::Scenario&);
    int exit_code;
    const char* end_line;  // the end line after "<time> node 1, \"JOHN SMITH\": "
};

const Ending ENDINGS[] = {
    {"X", false, [](harness::Scenario& s) { s.expect("(1 - 3)").type("X\r"); }, 0,
     "left with X; exit 0; 0 minutes"},
    {"door chosen", false, [](harness::Scenario& s) { s.wait(125).expect("(1 - 3)").type("2\r"); },
     EXIT_DOOR_CHOSEN, "door 2 chosen (DOOR2.BAT); exit 157; 2 minutes"},
    {"no response", true, [](harness::Scenario& s) { s.expect("(1 - 3)"); }, 0,
     "no response for 4 minutes; exit 0; 4 minutes"},
    {"carrier lost", true, [](harness::Scenario& s) { s.expect("(1 - 3)").wait(61).hangup(); },
     EXIT_DOOR_CHOSEN, "carrier lost; exit 157; 1 minute"},
    {"sent back", false, [](harness::Scenario& s) { s.expect("(1 - 3)").key(harness::KEY_WORD_F8); }, 0,
     "sent back to the BBS by the sysop; exit 0; 0 minutes"},
    {"time expired", true, [](harness::Scenario& s) { set_drop_line(s, 19, "1"); }, 0,
     "time expired; exit 0; 1 minute"},
    {"menu missing", false, [](harness::Scenario& s) { ::unlink((s.dir + "/MENU.TXT").c_str()); }, -1,
     "fault: MENU.TXT missing; exit 255; 0 minutes"},
    {"menu a directory", false,
     [](harness::Scenario& s) {
         ::unlink((s.dir + "/MENU.TXT").c_str());
         ::mkdir((s.dir + "/MENU.TXT").c_str(), 0755);
     },
     -1, "fault: could not read MENU.TXT: Is a directory; exit 255; 0 minutes"},
    {"door list a FIFO", false,
     [](harness::Scenario& s) {
         ::unlink((s.dir + "/DOORS.LST").c_str());
         ::mkfifo((s.dir + "/DOORS.LST").c_str(), 0644);
     },
     -1, "fault: could not read DOORS.LST: not a regular file but a FIFO; exit 255; 0 minutes"},
};

TEST(SessionLog, EveryEndingGivesABeginAndAnEndLine) {
    for (const Ending& e : ENDINGS) {
        SCOPED_TRACE(e.name);
        harness::Scenario s;
        harness::standard_door(s, e.remote);
        e.script(s);
        harness::Result r = run_logged(s);
        EXPECT_EQ(r.exit_code, e.exit_code);
        std::vector<std::string> lines = lines_of(s.dir + "/session.log");
        ASSERT_EQ(lines.size(), 2u) << r.screen_text;
        EXPECT_EQ(lines[0], "2026-12-22 00:00:00 node 1, \"JOHN SMITH\": session begins");
        EXPECT_EQ(lines[1].substr(20), std::string("node 1, \"JOHN SMITH\": ") + e.end_line);
    }
}
// A remote session that never had its caller on the line: the port could
// not be opened (a fault, exit 1, told on the local screen), or the wait for
// the caller was stopped by the host (no caller came). Only an end line.
TEST(SessionLog, ASessionWhoseCallerNeverCameHasNoBeginLine) {
    struct Case {
        const char* name;
        machine::LineOpen opens_as;
        int exit_code;
        const char* end_line;  // after "<time> node 1, \"JOHN SMITH\": "
        const char* shown;     // on the local screen ("" for nothing)
    };
    const Case cases[] = {
        {"port cannot be opened", machine::LineOpen::Failed, 1,
         "fault: cannot open the communications port; exit 1; 0 minutes", "Cannot Open Communications Port!"},
        {"no caller came", machine::LineOpen::NoCaller, -99, "no caller came; exit 157; 0 minutes", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario s;
        harness::standard_door(s, true);
        harness::Result r = run_logged(s, "session.log", c.opens_as);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.line_output, "") << "sent to a line that never opened";
        EXPECT_NE(r.screen_text.find(c.shown), std::string::npos) << r.screen_text;
        EXPECT_EQ(r.screen_text.find("Lost Carrier"), std::string::npos) << r.screen_text;
        std::vector<std::string> lines = lines_of(s.dir + "/session.log");
        ASSERT_EQ(lines.size(), 1u) << r.screen_text;
        EXPECT_EQ(lines[0].substr(20), std::string("node 1, \"JOHN SMITH\": ") + c.end_line);
    }
}

// A door started on a line that had hung up already (a start script that
// ran the menu again after its caller left in a door script) had no
// session: the log gains no line, and the door ends as for a lost carrier.
TEST(SessionLog, ADoorStartedOnALineThatHungUpLogsNothing) {
    harness::Scenario s;
    harness::standard_door(s, true);
    harness::Result r = run_logged(s, "session.log", machine::LineOpen::Ready, true);
    EXPECT_EQ(r.exit_code, -99);
    EXPECT_NE(r.screen_text.find("Lost Carrier!"), std::string::npos) << r.screen_text;
    EXPECT_EQ(lines_of(s.dir + "/session.log"), std::vector<std::string>{});
}

TEST(SessionLog, ALogThatCannotBeWrittenIsToldOnceAndTheSessionGoesOn) {
    harness::Scenario s;
    harness::standard_door(s, true);
    s.expect("(1 - 3)").send("2\r");
    harness::Result r = run_logged(s, "no-such-directory/session.log");
    EXPECT_EQ(r.exit_code, EXIT_DOOR_CHOSEN);
    const std::string told = "The session log cannot be written: no-such-directory/session.log: No such file";
    const size_t at = r.screen_text.find(told);
    EXPECT_NE(at, std::string::npos) << r.screen_text;
    EXPECT_EQ(r.screen_text.find(told, at + 1), std::string::npos) << "told more than once";
    EXPECT_EQ(r.line_output.find("session log"), std::string::npos) << "the caller was told";
}

// A line the file takes only in part (the disk filled up, or the file size
// limit was reached in the middle of it) is a line not written: the sysop
// is told with the reason, once, and the session goes on.
TEST(SessionLog, ALineCutShortIsAFailedWriteThatTheSysopIsTold) {
    constexpr rlim_t LOG_SIZE = 4000, ROOM_LEFT = 20;  // less than any line
    harness::Scenario s;
    harness::standard_door(s, false);
    s.file("session.log", std::string(LOG_SIZE - 1, '#') + "\n");
    s.expect("(1 - 3)").type("X\r");
    harness::Result r = s.run([] {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit is then cut short, or EFBIG
        const rlimit limit = {LOG_SIZE + ROOM_LEFT, LOG_SIZE + ROOM_LEFT};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        host::LogSetting setting;
        setting.kind = host::LogSetting::Kind::File;
        setting.path = "session.log";
        machine::current().session_log().write = host::make_session_log_writer(setting);
        char name[] = "pendrel";
        char* argv[] = {name, nullptr};
        door_main(1, argv);
    });
    EXPECT_EQ(r.exit_code, 0);
    const std::string told = "The session log cannot be written: session.log: the line was cut short";
    const size_t at = r.screen_text.find(told);
    EXPECT_NE(at, std::string::npos) << r.screen_text;
    EXPECT_EQ(r.screen_text.find(told, at + 1), std::string::npos) << "told more than once";
    EXPECT_EQ(std::filesystem::file_size(s.dir + "/session.log"), LOG_SIZE + ROOM_LEFT)
        << "the first line was not the one cut short";
}

TEST(SessionLog, CallerNamesCannotForgeLinesAndThePasswordIsNeverLogged) {
    harness::Scenario s;
    harness::standard_door(s, false);
    set_drop_line(s, 10, "EVE\x1b[2J\"X\x82");
    s.expect("(1 - 3)").type("X\r");
    run_logged(s);
    std::vector<std::string> lines = lines_of(s.dir + "/session.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(20), "node 1, \"EVE?[2J'X\u00e9\": session begins");
    for (const std::string& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST(SessionLog, TwoWritersAppendWholeLinesToOneFile) {
    char dir[] = "/tmp/pendrel-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    host::LogSetting setting;
    setting.kind = host::LogSetting::Kind::File;
    setting.path = std::string(dir) + "/shared.log";
    machine::SessionLogWriter first = host::make_session_log_writer(setting);
    machine::SessionLogWriter second = host::make_session_log_writer(setting);
    std::string why;
    ASSERT_TRUE(first("2026-12-24 10:00:00", "node 1: a", &why)) << why;
    ASSERT_TRUE(second("2026-12-24 10:00:01", "node 2: b", &why)) << why;
    ASSERT_TRUE(first("2026-12-24 10:00:02", "node 1: c", &why)) << why;
    EXPECT_EQ(lines_of(setting.path),
              (std::vector<std::string>{"2026-12-24 10:00:00 node 1: a", "2026-12-24 10:00:01 node 2: b",
                                        "2026-12-24 10:00:02 node 1: c"}));
    struct stat st;
    ASSERT_EQ(stat(setting.path.c_str(), &st), 0);
    EXPECT_EQ(
        st.st_mode & 07777, 0644u & ~[] {
            mode_t m = umask(0);
            umask(m);
            return m;
        }());
    unlink(setting.path.c_str());
    rmdir(dir);
}

// What one write to a file log did, run in a child so that a write that
// would wait for ever is seen as a hang instead of stopping the test.
struct LogAttempt {
    bool hung = false;
    bool written = false;
    std::string why;
};

// Writes one line to the file log at path in a child that has 5 s for it.
LogAttempt attempt_log_line(const std::string& path) {
    LogAttempt attempt;
    int report[2];
    if (::pipe(report) != 0) return attempt;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::alarm(5);
        host::LogSetting setting;
        setting.kind = host::LogSetting::Kind::File;
        setting.path = path;
        std::string why;
        const bool ok = host::make_session_log_writer(setting)("2026-12-24 10:00:00", "node 1: a", &why);
        const std::string text = (ok ? "1" : "0") + why;
        ssize_t ignored = ::write(report[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    attempt.hung = WIFSIGNALED(status);
    attempt.written = !text.empty() && text[0] == '1';
    if (!text.empty()) attempt.why = text.substr(1);
    return attempt;
}

// The whole content of a file ("<absent>" when it is not there).
std::string content_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<absent>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whatever another user (or a mistake) put at the log's name, the door
// never writes through it and never waits on it: a link (to the door
// user's own file, dangling, or to a FIFO), a FIFO with or without a
// reader, a directory, a hard link to the door user's file, another
// user's file. Each is a log that cannot be written, told with the reason.
TEST(SessionLog, AnythingButTheDoorUsersOwnRegularFileIsRefusedAtOnce) {
    char made[] = "/tmp/pendrel-log-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    const std::string log = dir + "/session.log";
    const std::string profile = dir + "/profile";  // a file of the door's user
    int fifo_reader = -1;
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to the door user's file", [&] { ::symlink(profile.c_str(), log.c_str()); },
         "a symbolic link"},
        {"a dangling link", [&] { ::symlink((dir + "/made").c_str(), log.c_str()); }, "a symbolic link"},
        {"a FIFO with no reader", [&] { ::mkfifo(log.c_str(), 0600); }, "not a regular file"},
        {"a FIFO with a reader",
         [&] {
             ::mkfifo(log.c_str(), 0600);
             fifo_reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
         },
         "not a regular file"},
        {"a link to a FIFO",
         [&] {
             ::mkfifo((dir + "/fifo").c_str(), 0600);
             ::symlink((dir + "/fifo").c_str(), log.c_str());
         },
         "a symbolic link"},
        {"a directory", [&] { ::mkdir(log.c_str(), 0700); }, "Is a directory"},
        {"a hard link to the door user's file", [&] { ::link(profile.c_str(), log.c_str()); },
         "a file with other links"},
        {"another user's file",
         [&] {
             std::ofstream(log) << "theirs\n";
             if (::chown(log.c_str(), 65534, 65534) != 0) ::chmod(log.c_str(), 0666);
         },
         "owned by another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(log);
        std::filesystem::remove(dir + "/fifo");
        std::filesystem::remove(dir + "/made");
        std::ofstream(profile, std::ios::trunc) << "# the door user's profile\n";
        c.plant();
        struct stat planted {};
        ::lstat(log.c_str(), &planted);
        if (std::string(c.name) == "another user's file" && planted.st_uid == ::geteuid()) {
            std::cout << "  (skipped: another user's file needs root to make)\n";
            continue;
        }
        const LogAttempt attempt = attempt_log_line(log);
        EXPECT_FALSE(attempt.hung) << "the log's open waited";
        EXPECT_FALSE(attempt.written) << "the line was written";
        EXPECT_EQ(attempt.why, log + ": " + c.reason);
        EXPECT_EQ(content_of(profile), "# the door user's profile\n") << "the door user's file changed";
        EXPECT_EQ(content_of(dir + "/made"), "<absent>") << "the link's target was made";
        if (planted.st_uid != ::geteuid()) {
            EXPECT_EQ(content_of(log), "theirs\n") << "their file changed";
        }
        if (fifo_reader >= 0) {
            char byte;
            EXPECT_LE(::read(fifo_reader, &byte, 1), 0) << "a line went into the FIFO";
            ::close(fifo_reader);
            fifo_reader = -1;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(SessionLog, TheSettingNamesSyslogOrAFile) {
    struct Case {
        const char* value;
        host::LogSetting::Kind kind;
        const char* path;
    };
    for (const Case& c :
         {Case{nullptr, host::LogSetting::Kind::None, ""}, Case{"", host::LogSetting::Kind::None, ""},
          Case{"syslog", host::LogSetting::Kind::Syslog, ""},
          Case{"/var/log/pendrel.log", host::LogSetting::Kind::File, "/var/log/pendrel.log"}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        host::Settings settings;
        std::string error;
        ASSERT_TRUE(host::parse_settings(
            [&](const char* name) { return std::string(name) == "PENDREL_LOG" ? c.value : nullptr; },
            &settings, &error))
            << error;
        EXPECT_EQ(settings.log.kind, c.kind);
        EXPECT_EQ(settings.log.path, c.path);
        EXPECT_EQ(host::make_session_log_writer(settings.log) == nullptr,
                  c.kind == host::LogSetting::Kind::None);
    }
}

}  // namespace
