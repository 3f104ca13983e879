// The command interpreter: COPY whole or not at all, COMMAND, bad commands;
// the heap's failure hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/dos.h"
#include "tests/harness/harness.h"
#include "tests/support/dos_test_dir.h"

namespace {

// The DOS test directory, with the modes the copies are checked against.
class DosSystem : public DosTestDir {
protected:
    // The permission bits of a file below dir (links followed); 0 when absent.
    mode_t mode_of(const std::string& name) {
        struct stat st;
        return ::stat((dir + "/" + name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    // The mode a new file gets: 0666 less the umask.
    static mode_t new_file_mode() {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }
};

constexpr const char* ONE_COPIED = "        1 file(s) copied\r\n";
constexpr const char* NONE_COPIED = "        0 file(s) copied\r\n";

TEST_F(DosSystem, CopyMakesTheTarget) {
    std::string content("@ECHO OFF\r\nDOOR.EXE\r\n\x1A\0\xFF", 24);
    write("DOORS/GAME.BAT", content);
    EXPECT_EQ(dos_system("COPY doors\\game.bat DOOR.BAT"), 0);
    EXPECT_EQ(read("DOOR.BAT"), content);
    EXPECT_EQ(messages, ONE_COPIED);
    EXPECT_EQ(listing(), "DOOR.BAT DOORS");  // no temporary file left behind
}

// The target is made under its name exactly as written, with the mode of a
// new file; what stood under another spelling of the name is removed (a
// link only unlinked), but neither a directory nor the source itself.
TEST_F(DosSystem, CopyMakesTheTargetUnderItsOwnNameAndRemovesOtherSpellings) {
    write("A.BAT", "new door");
    write("door.bat", "old door, longer than the new one");
    write("KEPT/file", "sysop's");
    ASSERT_EQ(::chmod((dir + "/door.bat").c_str(), 04750), 0);
    ASSERT_EQ(::symlink("KEPT/file", (dir + "/Door.Bat").c_str()), 0);
    make_dir("DOOR.bAT");
    EXPECT_EQ(dos_system("copy /b A.BAT DOOR.BAT /y"), 0);
    EXPECT_EQ(read("DOOR.BAT"), "new door");
    EXPECT_EQ(read("KEPT/file"), "sysop's");
    EXPECT_EQ(listing(), "A.BAT DOOR.BAT DOOR.bAT KEPT");
    EXPECT_EQ(mode_of("DOOR.BAT"), new_file_mode());

    // A source that is another spelling of the target stays.
    write("DOOR.BAT", "older");
    write("Door.bat", "the door");
    EXPECT_EQ(dos_system("COPY Door.bat DOOR.BAT"), 0);
    EXPECT_EQ(read("DOOR.BAT"), "the door");
    EXPECT_EQ(read("Door.bat"), "the door");
}

// Whatever stands in the target's place is replaced by a new plain file and
// never written through: a link to a file (setuid, or writable by all) or a
// dangling link. The link's target keeps its bytes and its mode.
TEST_F(DosSystem, CopyReplacesALinkInTheTargetsPlace) {
    struct Case {
        const char* label;
        mode_t target_mode;  // 0: the link dangles
    } cases[] = {{"setuid", 04755}, {"writable by all", 0666}, {"dangling", 0}};
    write("NEW.BAT", "new door");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::unlink((dir + "/DOOR.BAT").c_str());
        ::unlink((dir + "/SYSOP.BAT").c_str());
        if (c.target_mode != 0) {
            write("SYSOP.BAT", "sysop's file");
            ASSERT_EQ(::chmod((dir + "/SYSOP.BAT").c_str(), c.target_mode), 0);
        }
        ASSERT_EQ(::symlink("SYSOP.BAT", (dir + "/DOOR.BAT").c_str()), 0);
        EXPECT_EQ(dos_system("COPY NEW.BAT DOOR.BAT"), 0);
        struct stat st;
        ASSERT_EQ(::lstat((dir + "/DOOR.BAT").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, new_file_mode());
        EXPECT_EQ(read("DOOR.BAT"), "new door");
        if (c.target_mode != 0) {
            EXPECT_EQ(read("SYSOP.BAT"), "sysop's file");
            EXPECT_EQ(mode_of("SYSOP.BAT"), c.target_mode);
        } else {
            EXPECT_EQ(read("SYSOP.BAT"), "<absent>");
        }
    }
}

// A directory in the target's place, or a link to one, fails the copy with
// the reason and nothing is written: not into the directory, not beside it.
TEST_F(DosSystem, CopyOntoADirectoryFailsAndWritesNothing) {
    write("A.BAT", "new door");
    write("REAL/DOOR.BAT/A.BAT", "kept");
    write("LINKED/DOOR.BAT", "placeholder");
    ::unlink((dir + "/LINKED/DOOR.BAT").c_str());
    write("SYSOP/A.BAT", "sysop's");
    ASSERT_EQ(::symlink("../SYSOP", (dir + "/LINKED/DOOR.BAT").c_str()), 0);
    write("OUT/A.BAT/inside", "kept");
    struct Case {
        const char* command;
        const char* shown;
    } cases[] = {
        {"COPY A.BAT REAL\\DOOR.BAT", "REAL\\DOOR.BAT"},
        {"COPY A.BAT LINKED\\DOOR.BAT", "LINKED\\DOOR.BAT"},
        {"COPY A.BAT OUT\\", "OUT\\A.BAT"},
    };
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_EQ(dos_system(c.command), 1) << c.command;
        EXPECT_EQ(messages, std::string("A directory stands in the way - ") + c.shown + "\r\n" + NONE_COPIED);
    }
    EXPECT_EQ(read("REAL/DOOR.BAT/A.BAT"), "kept");
    EXPECT_EQ(listing("REAL/DOOR.BAT"), "A.BAT");
    EXPECT_EQ(read("SYSOP/A.BAT"), "sysop's");
    EXPECT_EQ(listing("SYSOP"), "A.BAT");
    EXPECT_EQ(read("OUT/A.BAT/inside"), "kept");
    EXPECT_EQ(listing("OUT/A.BAT"), "inside");
    EXPECT_EQ(listing("REAL") + "|" + listing("LINKED") + "|" + listing("OUT"), "DOOR.BAT|DOOR.BAT|A.BAT");
}

// A target written as a directory ("OUT\", ".", "C:") receives the file
// under the source's own name.
TEST_F(DosSystem, CopyIntoADirectoryUsesTheSourceName) {
    write("A.BAT", "a");
    make_dir("OUT");
    EXPECT_EQ(dos_system("COPY A.BAT OUT\\"), 0);
    EXPECT_EQ(read("OUT/A.BAT"), "a");
    write("OUT/B.BAT", "b");
    EXPECT_EQ(dos_system("COPY OUT\\B.BAT"), 0);
    EXPECT_EQ(read("B.BAT"), "b");
}

TEST_F(DosSystem, FailedCopyLeavesTheTargetAsItWas) {
    write("DOOR.BAT", "previous");
    make_dir("ADIR");
    ASSERT_EQ(::mkfifo((dir + "/PIPE.BAT").c_str(), 0600), 0);  // and no writer: the copy must not wait
    write("SELF.BAT", "self");
    struct Case {
        const char* command;
        std::string message;
    } cases[] = {
        {"COPY NOPE.BAT DOOR.BAT", "File not found - NOPE.BAT\r\n"},
        {"COPY NODIR\\X.BAT DOOR.BAT", "File not found - NODIR\\X.BAT\r\n"},
        {"COPY ADIR DOOR.BAT", "Access denied - ADIR (Is a directory)\r\n"},
        {"COPY PIPE.BAT DOOR.BAT", "Access denied - PIPE.BAT (not a regular file but a FIFO)\r\n"},
        {"COPY Q:\\X.BAT DOOR.BAT", "File not found - Q:\\X.BAT\r\n"},
        {"COPY DOOR.BAT NODIR\\DOOR.BAT", "File creation error - NODIR\\DOOR.BAT\r\n"},
        {"COPY SELF.BAT self.bat", "File cannot be copied onto itself\r\n"},
        {"COPY", "Required parameter missing\r\n"},
        {"COPY A B C", "Too many parameters - C\r\n"},
    };
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_EQ(dos_system(c.command), 1) << c.command;
        EXPECT_EQ(messages, c.message + NONE_COPIED) << c.command;
        EXPECT_EQ(read("DOOR.BAT"), "previous") << c.command;
    }
    EXPECT_EQ(read("SELF.BAT"), "self");
    EXPECT_EQ(listing(), "ADIR DOOR.BAT PIPE.BAT SELF.BAT");
}

TEST_F(DosSystem, UnreadableSourceLeavesTheTargetAsItWas) {
    write("DOOR.BAT", "previous");
    write("SECRET.BAT", "secret");
    ASSERT_EQ(::chmod((dir + "/SECRET.BAT").c_str(), 0), 0);
    EXPECT_TRUE(in_unprivileged_child([this] {
        return dos_system("COPY SECRET.BAT DOOR.BAT") == 1 &&
               messages == std::string("Access denied - SECRET.BAT (Permission denied)\r\n") + NONE_COPIED;
    }));
    EXPECT_EQ(read("DOOR.BAT"), "previous");
}

// A copy in a child process that is killed part way (its file size limit is
// passed, and SIGXFSZ ends it) must leave the old target whole.
TEST_F(DosSystem, CopyKilledMidwayLeavesTheOldTarget) {
    write("DOOR.BAT", "previous");
    write("HUGE.BAT", std::string(256 * 1024, 'x'));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        struct rlimit small = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        int result = dos_system("COPY HUGE.BAT DOOR.BAT");
        ::_exit(result == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was expected to die, status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read("DOOR.BAT"), "previous");
}

// The same limit with SIGXFSZ ignored: the write fails, the copy reports it,
// and neither the temporary file nor the older target is left (a batch file
// that runs DOOR.BAT must not find the previous door there).
TEST_F(DosSystem, CopyThatCannotWriteReportsItAndRemovesTheOldTarget) {
    write("DOOR.BAT", "previous");
    write("HUGE.BAT", std::string(256 * 1024, 'x'));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit small = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_IGN);
        int result = dos_system("COPY HUGE.BAT DOOR.BAT");
        bool told = messages == std::string("Insufficient disk space\r\n") + NONE_COPIED;
        ::_exit(result == 1 && told ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read("DOOR.BAT"), "<absent>");
    EXPECT_EQ(listing(), "HUGE.BAT");
}

// The user the door runs as in the tests of another user's moves: nobody,
// while the test itself (root) plays the other user.
constexpr uid_t DOOR_USER = 65534;

// Runs body as the door's user in a child; each time COPY has looked at an
// old target and not yet acted on it, the child waits while this process
// calls attack with its host path (the other user's move, made at the
// worst moment). True when body returned true. Needs root.
bool copy_as_door_user(const std::function<bool()>& body,
                       const std::function<void(const std::string&)>& attack) {
    int asks[2], answers[2];
    if (::pipe(asks) != 0 || ::pipe(answers) != 0) return false;
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(asks[0]);
        ::close(answers[1]);
        if (::setgid(DOOR_USER) != 0 || ::setuid(DOOR_USER) != 0) ::_exit(2);
        machine::dos_state().old_target_looked_at = [&](const std::string& path) {
            const std::string line = path + "\n";
            char done;
            if (::write(asks[1], line.data(), line.size()) < 0 || ::read(answers[0], &done, 1) != 1)
                ::_exit(4);
        };
        ::_exit(body() ? 0 : 1);
    }
    ::close(asks[1]);
    ::close(answers[0]);
    std::string pending;
    char buf[4096];
    for (ssize_t n; (n = ::read(asks[0], buf, sizeof buf)) > 0;) {
        pending.append(buf, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            attack(pending.substr(0, end));
            if (::write(answers[1], "k", 1) != 1) break;
        }
    }
    ::close(asks[0]);
    ::close(answers[1]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What is left to empty of an old target the directory does not let the
// door remove: its own file, and only that file. A door user's DOOR.BAT is
// emptied, so nothing of the previous door is left to run; another user's
// file is left alone; and a file swapped in between COPY's look and its act
// (a link, or another file of the door's user) is never emptied in its
// place: the door user's VICTIM keeps its bytes. The sticky directory lets
// the door make DOOR.BAT but not remove the other user's door.bat; the
// directory of root refuses the new file and the removal both.
TEST_F(DosSystem, CopyEmptiesOnlyTheDoorUsersOwnOldTargetThatItLookedAt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play the door's user and another user";
    struct Case {
        const char* name;
        mode_t dir_mode;
        const char* old_name;  // the old target, and the user who owns it
        uid_t old_owner;
        const char* swap;       // "", "link" (to VICTIM) or "hard link" (of VICTIM)
        int result;             // what COPY returns
        const char* door_bat;   // DOOR.BAT afterwards
        const char* old_after;  // the old target's name afterwards ("" when it is DOOR.BAT)
    };
    const Case cases[] = {
        {"the door user's DOOR.BAT", 0755, "DOOR.BAT", DOOR_USER, "", 1, "", ""},
        {"another user's door.bat", 01777, "door.bat", 0, "", 0, "new", "theirs"},
        {"another user's door.bat, then a link to VICTIM", 01777, "door.bat", 0, "link", 0, "new",
         "precious"},
        {"the door user's DOOR.BAT, then a link to VICTIM", 0755, "DOOR.BAT", DOOR_USER, "link", 1,
         "precious", ""},
        {"the door user's DOOR.BAT, then a hard link of VICTIM", 0755, "DOOR.BAT", DOOR_USER, "hard link", 1,
         "precious", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        write("NEW.BAT", "new");
        write(c.old_name, c.old_owner == 0 ? "theirs" : "previous");
        write("VICTIM", "precious");
        const std::string old_path = dir + "/" + c.old_name, victim = dir + "/VICTIM";
        ASSERT_EQ(::chown(old_path.c_str(), c.old_owner, c.old_owner), 0);
        ASSERT_EQ(::chmod(old_path.c_str(), 0666), 0);  // writable by the door: only ownership stops it
        ASSERT_EQ(::chown(victim.c_str(), DOOR_USER, DOOR_USER), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);
        const std::string swap = c.swap;
        auto attack = [&](const std::string& path) {
            if (path != old_path || swap.empty()) return;
            const std::string planted = dir + "/.planted";
            if (swap == "link") ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
            else ASSERT_EQ(::link(victim.c_str(), planted.c_str()), 0);
            ASSERT_EQ(::rename(planted.c_str(), path.c_str()), 0);
        };
        const std::string told = c.result == 0
                                     ? std::string(ONE_COPIED)
                                     : std::string("File creation error - DOOR.BAT\r\n") + NONE_COPIED;
        const int want = c.result;
        EXPECT_TRUE(copy_as_door_user(
            [&, want] { return dos_system("COPY NEW.BAT DOOR.BAT") == want && messages == told; }, attack));
        EXPECT_EQ(read("VICTIM"), "precious") << "the door user's file was emptied through the swap";
        EXPECT_EQ(read("DOOR.BAT"), c.door_bat);
        EXPECT_EQ(listing().find(".DOOR.BAT."), std::string::npos) << "a temporary file was left";
        if (*c.old_after) {
            EXPECT_EQ(read(c.old_name), c.old_after);
        }
    }
}

// With the host's current directory removed under the door, a relative
// target has nowhere to go: COPY fails as a copy into a missing directory
// does, and nothing is written anywhere else (such as below "/", which root
// could write).
TEST_F(DosSystem, CopyWithTheCurrentDirectoryGoneWritesNothing) {
    write("NEW.BAT", "new");
    make_dir("NODE");
    ASSERT_EQ(::chdir((dir + "/NODE").c_str()), 0);
    ASSERT_EQ(::rmdir((dir + "/NODE").c_str()), 0);
    char host[PATH_MAX];
    ASSERT_EQ(::getcwd(host, sizeof host), nullptr) << "the removed directory can still be read";
    const std::string name = "PDGONE" + std::to_string(::getpid()) + ".BAT";
    EXPECT_EQ(dos_system(("COPY C:\\NEW.BAT " + name).c_str()), 1);
    EXPECT_EQ(messages, std::string("Invalid directory\r\n") + NONE_COPIED);
    const bool landed = ::unlink(("/" + name).c_str()) == 0;  // removed at once if it came there
    EXPECT_FALSE(landed) << "the copy went to /" << name;
    EXPECT_EQ(listing(), "NEW.BAT");
    char text[100];
    EXPECT_EQ(dos_getcwd(text, sizeof text), nullptr);
}

TEST_F(DosSystem, FileNamesNeverReachAShell) {
    write("A.BAT", "a");
    EXPECT_EQ(dos_system("COPY A.BAT;touch${IFS}HACKED B.BAT"), 1);
    EXPECT_EQ(dos_system("COPY A.BAT $(touch${IFS}HACKED)"), 0);  // a strange but plain file name
    EXPECT_EQ(read("$(touch${IFS}HACKED)"), "a");
    EXPECT_EQ(read("HACKED"), "<absent>");
}

TEST_F(DosSystem, CommandRunsTheConfiguredShell) {
    int runs = 0;
    configure_drives({{2, dir}}, [&runs] { return ++runs == 1 ? 7 : 0; });
    EXPECT_EQ(dos_system("COMMAND"), 7);
    EXPECT_EQ(dos_system("command.com"), 0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(dos_system("COMMAND /C DIR"), -1);
    EXPECT_EQ(runs, 2);
    configure_drives({{2, dir}});
    EXPECT_EQ(dos_system("COMMAND"), -1);
}

TEST_F(DosSystem, UnknownCommandIsABadCommand) {
    EXPECT_EQ(dos_system("DEL *.*"), -1);
    EXPECT_EQ(messages, "Bad command or file name\r\n");
    messages.clear();
    EXPECT_EQ(dos_system("   "), 0);
    EXPECT_EQ(messages, "");
}

TEST_F(DosSystem, HeapCanBeMadeToFail) {
    machine::dos_fail_next_allocations(2);
    EXPECT_EQ(dos_malloc(4096), nullptr);
    EXPECT_EQ(dos_malloc(1200), nullptr);
    void* block = dos_malloc(4096);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAA, 4096);
    dos_free(block);
    dos_free(nullptr);
}

}  // namespace

namespace {

// On a running machine COPY's messages reach the local screen.
TEST(DosSystemOnMachine, CopyMessagesGoToTheLocalScreen) {
    harness::Scenario s;
    s.file("DOORS/ONE.BAT", "one");
    harness::Result r = s.run([] {
        harness::report("copy", dos_system("COPY DOORS\\ONE.BAT DOOR.BAT"));
        harness::report("missing", dos_system("COPY NONE.BAT DOOR.BAT"));
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values["copy"], "0");
    EXPECT_EQ(r.values["missing"], "1");
    EXPECT_EQ(r.row(0), "        1 file(s) copied");
    EXPECT_EQ(r.row(1), "File not found - NONE.BAT");
    EXPECT_EQ(r.row(2), "        0 file(s) copied");
    EXPECT_EQ(r.line_output, "");  // nothing for the caller
}

}  // namespace
