// A test fixture for the DOS services on the real host: a fresh temporary
// directory that is the host's current directory and the root of drive C:
// of a test machine, put away (with the machine) after each test.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "platform/machine/dos_state.h"
#include "tests/support/test_machine.h"

class DosTestDir : public ::testing::Test {
protected:
    std::string dir;       // the temporary directory (host path, symlinks resolved)
    std::string old_cwd;   // where the test process was before
    std::string messages;  // what the command interpreter printed

    // Makes the directory, goes there and makes it C:.
    void SetUp() override {
        char cwd[PATH_MAX];
        old_cwd = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
        char pattern[] = "/tmp/pendrel-dos-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        ASSERT_NE(::realpath(pattern, real), nullptr);
        dir = real;
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        configure_drives({{2, dir}});
    }

    // Goes back, removes the directory and boots a machine of no drives
    // (no hook left pointing at this test).
    void TearDown() override {
        test_machine::boot();
        if (::chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << old_cwd;
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
    }

    // Boots a test machine with drive roots by number (2 = C:) and the
    // command shell; the command interpreter's messages go to messages.
    void configure_drives(std::initializer_list<std::pair<int, std::string>> roots,
                          std::function<int()> shell = nullptr) {
        machine::MachineConfig config;
        for (const auto& [drive, root] : roots) config.drive_root[drive] = root;
        config.command_shell = std::move(shell);
        test_machine::boot(std::move(config));
        machine::dos_set_console_hook([this](uint8_t c) { messages += static_cast<char>(c); });
    }

    // Writes a file below dir (directories are made).
    void write(const std::string& name, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(dir) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // Reads a file below dir ("<absent>" when it is not there).
    std::string read(const std::string& name) {
        std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
        if (!in) return "<absent>";
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Makes a directory below dir.
    void make_dir(const std::string& name) {
        std::filesystem::create_directories(std::filesystem::path(dir) / name);
    }

    // The names in a directory below dir, sorted, joined by spaces.
    std::string listing(const std::string& name = "") {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir) / name))
            names.insert(entry.path().filename().string());
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
        return text;
    }

    // Runs body in a child process whose permissions are enforced: as root,
    // the child becomes the user "nobody" (uid and gid 65534) and the test
    // directory is opened to it. True when body returned true there.
    bool in_unprivileged_child(const std::function<bool()>& body) {
        constexpr uid_t NOBODY = 65534;
        bool root = ::geteuid() == 0;
        if (root) ::chmod(dir.c_str(), 0755);
        pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            if (root && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) ::_exit(2);
            ::_exit(body() ? 0 : 1);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};
