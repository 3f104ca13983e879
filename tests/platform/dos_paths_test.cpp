// DOS path mapping on a made-up file tree: drives, separators, case, "..".
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine/dos_paths.h"

namespace {

using machine::DosPathContext;
using machine::map_dos_path;

// A file tree given as the set of its paths (directories and files alike).
struct FakeTree {
    std::set<std::string> paths;

    // True when path is in the tree.
    bool exists(const std::string& path) const { return paths.count(path) > 0; }

    // The names directly below dir, in no particular order (reversed set order).
    bool list(const std::string& dir, std::vector<std::string>& names) const {
        if (dir != "/" && !exists(dir)) return false;
        std::string prefix = dir == "/" ? "/" : dir + "/";
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
            if (it->compare(0, prefix.size(), prefix) != 0) continue;
            std::string rest = it->substr(prefix.size());
            if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
        }
        return true;
    }
};

// A context over tree: C: is /bbs, D: is /data, the host is in /bbs/doors.
DosPathContext context_over(const FakeTree& tree, const std::string& cwd = "/bbs/doors") {
    DosPathContext context;
    context.drive_root[2] = "/bbs";
    context.drive_root[3] = "/data";
    context.current_drive = 2;
    context.host_cwd = cwd;
    context.exists = [&tree](const std::string& p) { return tree.exists(p); };
    context.list_dir = [&tree](const std::string& d, std::vector<std::string>& n) { return tree.list(d, n); };
    return context;
}

// The tree most cases use.
FakeTree sample_tree() {
    return FakeTree{{"/bbs", "/bbs/doors", "/bbs/doors/door.sys", "/bbs/doors/Menu.Txt", "/bbs/Menus",
                     "/bbs/Menus/MAIN.TXT", "/bbs/PENDREL.CNF", "/bbs/mixed", "/bbs/mixed/menu",
                     "/bbs/mixed/MENU", "/bbs/mixed/Menu", "/data", "/data/list.txt", "/home", "/home/sysop",
                     "/home/other"}};
}

struct PathCase {
    const char* dos;
    const char* host;
};

TEST(DosPaths, MapsDrivesSeparatorsAndCase) {
    FakeTree tree = sample_tree();
    DosPathContext context = context_over(tree);
    const PathCase cases[] = {
        {"DOOR.SYS", "/bbs/doors/door.sys"},  // relative to the host's directory, any case
        {"menu.txt", "/bbs/doors/Menu.Txt"},
        {"C:\\MENUS\\MAIN.TXT", "/bbs/Menus/MAIN.TXT"},                // absolute on C:
        {"\\menus/main.txt", "/bbs/Menus/MAIN.TXT"},                   // forward slash, no drive
        {"c:\\\\Menus\\.\\\\main.txt", "/bbs/Menus/MAIN.TXT"},         // doubled separators and "."
        {"C:pendrel.cnf\\..\\PENDREL.CNF", "/bbs/doors/PENDREL.CNF"},  // current drive, relative
        {"..\\PENDREL.CNF", "/bbs/PENDREL.CNF"},
        {"D:LIST.TXT", "/data/list.txt"},             // other drive: relative to its root
        {"d:\\New\\File.Bat", "/data/New/File.Bat"},  // absent names kept as written
        {"NEW.BAT", "/bbs/doors/NEW.BAT"},
        {"C:", "/bbs/doors"},
        {"C:\\", "/bbs"},
        {"..\\..\\..\\etc\\passwd", "/bbs/etc/passwd"},  // ".." stops at the root
        {"C:\\..\\..", "/bbs"},
        {"D:..\\..\\x", "/data/x"},
        {"C:\\mixed\\menu", "/bbs/mixed/menu"},  // the exact name wins
        {"C:\\mixed\\mEnU", "/bbs/mixed/MENU"},  // else the first in sorted order
    };
    for (const PathCase& c : cases) {
        machine::MappedPath mapped = map_dos_path(c.dos, context);
        EXPECT_EQ(mapped.error, 0) << c.dos;
        EXPECT_EQ(mapped.host_path, c.host) << c.dos;
    }
}

// A file to be made keeps its own name: no other-case name stands in for
// it, though the directories above it are still matched without regard to
// case.
TEST(DosPaths, NewFileKeepsItsNameAsWritten) {
    FakeTree tree = sample_tree();
    DosPathContext context = context_over(tree);
    const PathCase cases[] = {
        {"DOOR.SYS", "/bbs/doors/DOOR.SYS"},  // door.sys exists, but is another name
        {"door.sys", "/bbs/doors/door.sys"},
        {"\\MENUS\\main.txt", "/bbs/Menus/main.txt"},  // directory matched, name kept
        {"C:\\MIXED\\mEnU", "/bbs/mixed/mEnU"},
        {"..\\DOORS\\..", "/bbs"},  // ".." at the end keeps its meaning
    };
    for (const PathCase& c : cases) {
        machine::MappedPath mapped = machine::map_dos_new_path(c.dos, context);
        EXPECT_EQ(mapped.error, 0) << c.dos;
        EXPECT_EQ(mapped.host_path, c.host) << c.dos;
    }
    EXPECT_EQ(machine::map_dos_new_path("E:\\X", context).error, DOS_ERROR_PATH_NOT_FOUND);

    for (const char* directory : {"C:", ".", "..", "OUT\\", "C:\\", "a/b/", "OUT\\.", "d:.."})
        EXPECT_TRUE(machine::dos_path_is_directory_form(directory)) << directory;
    for (const char* file : {"DOOR.BAT", "OUT", "C:DOOR.BAT", "..\\DOOR.BAT", ".DOOR", "a/b"})
        EXPECT_FALSE(machine::dos_path_is_directory_form(file)) << file;
}

TEST(DosPaths, EmptyPathAndAbsentDriveAreErrors) {
    FakeTree tree = sample_tree();
    DosPathContext context = context_over(tree);
    EXPECT_EQ(map_dos_path("", context).error, DOS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(map_dos_path("E:\\X", context).error, DOS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(map_dos_path("a:x", context).error, DOS_ERROR_PATH_NOT_FOUND);
}

TEST(DosPaths, HostDirectoryOutsideTheDriveRoot) {
    FakeTree tree = sample_tree();
    DosPathContext context = context_over(tree, "/home/sysop");
    EXPECT_EQ(map_dos_path("..\\OTHER", context).host_path, "/home/other");
    EXPECT_EQ(map_dos_path("..\\..\\..", context).host_path, "/");
    EXPECT_EQ(map_dos_path("\\MENUS", context).host_path, "/bbs/Menus");  // absolute stays on the drive
    EXPECT_EQ(machine::dos_cwd_text(context), "C:\\home\\sysop");
}

// A host directory that cannot be read gives relative names on the current
// drive no place to start: they are "path not found", never a guess such
// as "/". Absolute names and other drives do not need it.
TEST(DosPaths, UnreadableHostDirectoryMakesRelativePathsNotFound) {
    FakeTree tree = sample_tree();
    DosPathContext context = context_over(tree, "");
    for (const char* relative : {"DOOR.BAT", "door.sys", ".", "..\\Menus", "C:DOOR.BAT", "c:..\\x"}) {
        EXPECT_EQ(map_dos_path(relative, context).error, DOS_ERROR_PATH_NOT_FOUND) << relative;
        EXPECT_EQ(machine::map_dos_new_path(relative, context).error, DOS_ERROR_PATH_NOT_FOUND) << relative;
    }
    EXPECT_EQ(map_dos_path("\\MENUS\\MAIN.TXT", context).host_path, "/bbs/Menus/MAIN.TXT");
    EXPECT_EQ(map_dos_path("C:\\PENDREL.CNF", context).host_path, "/bbs/PENDREL.CNF");
    EXPECT_EQ(map_dos_path("D:LIST.TXT", context).host_path, "/data/list.txt");
    EXPECT_EQ(machine::dos_cwd_text(context), "");
}

TEST(DosPaths, CurrentDirectoryText) {
    FakeTree tree = sample_tree();
    EXPECT_EQ(machine::dos_cwd_text(context_over(tree, "/bbs/doors")), "C:\\doors");
    EXPECT_EQ(machine::dos_cwd_text(context_over(tree, "/bbs")), "C:\\");
    EXPECT_EQ(machine::dos_cwd_text(context_over(tree, "/bbsx/a")), "C:\\bbsx\\a");  // not below /bbs
    DosPathContext on_d = context_over(tree, "/data/sub");
    on_d.current_drive = 3;
    EXPECT_EQ(machine::dos_cwd_text(on_d), "D:\\sub");
}

TEST(DosPaths, HostDirectoryHelpers) {
    EXPECT_EQ(machine::normalise_host_dir("a/../b/./c/", "/x"), "/x/b/c");
    EXPECT_EQ(machine::normalise_host_dir("//a//b", "/x"), "/a/b");
    EXPECT_EQ(machine::normalise_host_dir("/..", "/x"), "/");
    EXPECT_TRUE(machine::host_path_within("/bbs", "/bbs"));
    EXPECT_TRUE(machine::host_path_within("/bbs/x", "/bbs"));
    EXPECT_FALSE(machine::host_path_within("/bbsx", "/bbs"));
    EXPECT_TRUE(machine::host_path_within("/anything", "/"));
}

}  // namespace
