// A test fixture for the DOS services on the real host: a fresh temporary
// directory that is the host's current directory and the root of drive C:,
// put away (with the DOS state) after each test.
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
        machine::dos_set_console_hook([this](uint8_t c) { messages += static_cast<char>(c); });
    }

    // Goes back, removes the directory and puts the DOS state back as it was.
    void TearDown() override {
        machine::dos_set_console_hook(nullptr);
        machine::dos_fail_next_allocations(0);
        configure_drives({});
        if (::chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << old_cwd;
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
    }

    // Configures drive roots by number (2 = C:) and no command shell.
    void configure_drives(std::initializer_list<std::pair<int, std::string>> roots,
                          std::function<int()> shell = nullptr) {
        std::string drive_root[26];
        for (const auto& [drive, root] : roots) drive_root[drive] = root;
        machine::dos_configure(drive_root, std::move(shell));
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
    void make_dir(const std::string& name) { std::filesystem::create_directories(std::filesystem::path(dir) / name); }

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
