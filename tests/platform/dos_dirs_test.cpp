// DOS drive and directory services over the host's current directory.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos.h"
#include "tests/support/dos_test_dir.h"

namespace {

using DosDirs = DosTestDir;

// The DOS current directory, or "<too long>" when 100 bytes do not hold it.
std::string cwd_text() {
    char buf[100];
    return dos_getcwd(buf, sizeof buf) ? buf : "<too long>";
}

TEST_F(DosDirs, CurrentDirectoryFitsOrNot) {
    make_dir("Bbs/Doors");
    ASSERT_EQ(dos_chdir("BBS\\DOORS"), 0);
    EXPECT_EQ(cwd_text(), "C:\\Bbs\\Doors");  // host case kept
    const std::string text = "C:\\Bbs\\Doors";
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(dos_getcwd(buf, static_cast<int>(text.size())), nullptr);  // no room for the NUL
    EXPECT_EQ(buf[0], '#');                                              // left unchanged
    EXPECT_EQ(dos_getcwd(buf, static_cast<int>(text.size() + 1)), buf);
    EXPECT_STREQ(buf, text.c_str());
}

TEST_F(DosDirs, ChangeDirectoryStaysOnTheDrive) {
    make_dir("A/B");
    write("A/FILE.TXT", "x");
    EXPECT_EQ(dos_chdir("a/b"), 0);
    EXPECT_EQ(cwd_text(), "C:\\A\\B");
    EXPECT_EQ(dos_chdir("..\\..\\..\\.."), 0);  // stops at the drive's root
    EXPECT_EQ(cwd_text(), "C:\\");
    char host[PATH_MAX];
    ASSERT_NE(::getcwd(host, sizeof host), nullptr);
    EXPECT_EQ(std::string(host), dir);
    EXPECT_EQ(dos_chdir("C:\\A"), 0);
    EXPECT_EQ(cwd_text(), "C:\\A");
    EXPECT_EQ(dos_chdir("NOWHERE"), DOS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("FILE.TXT"), DOS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir(""), DOS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("Q:\\"), DOS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(cwd_text(), "C:\\A");
}

TEST_F(DosDirs, DrivesSelectRootsAndRelativePaths) {
    make_dir("c/sub");
    make_dir("d");
    write("d/ON_D.TXT", "d");
    configure_drives({{2, dir + "/c"}, {3, dir + "/d"}});
    ASSERT_EQ(dos_chdir("C:\\SUB"), 0);
    EXPECT_EQ(dos_getdisk(), 2);

    dos_setdisk(16);  // Q: has no root: nothing changes
    EXPECT_EQ(dos_getdisk(), 2);
    EXPECT_EQ(cwd_text(), "C:\\sub");

    dos_setdisk(3);
    EXPECT_EQ(dos_getdisk(), 3);
    EXPECT_EQ(cwd_text(), "D:\\");
    int handle = -1;
    ASSERT_EQ(dos_open("on_d.txt", DOS_OPEN_READ, &handle), 0);  // relative now means D:
    EXPECT_EQ(dos_close(handle), 0);

    dos_setdisk(2);  // C:'s current directory is its root again
    EXPECT_EQ(cwd_text(), "C:\\");
    EXPECT_EQ(dos_chdir("D:\\NONE"), DOS_ERROR_PATH_NOT_FOUND);
}

TEST_F(DosDirs, HostDirectoryOutsideEveryDriveShowsUnderC) {
    make_dir("c");
    make_dir("elsewhere");
    configure_drives({{2, dir + "/c"}});
    ASSERT_EQ(::chdir((dir + "/elsewhere").c_str()), 0);
    EXPECT_EQ(
        cwd_text(), "C:" + [&] {
            std::string dos = dir + "/elsewhere";
            for (char& c : dos)
                if (c == '/') c = '\\';
            return dos;
        }());
}

}  // namespace
