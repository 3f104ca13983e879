// DOS file services on the real host: handles and their error codes, text
// and binary streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>

#include "platform/dos.h"
#include "tests/support/dos_test_dir.h"

namespace {

using DosFiles = DosTestDir;

// The result of dos_open, closing the handle when the open worked.
int open_result(const char* path) {
    int handle = -1;
    int error = dos_open(path, DOS_OPEN_READ | DOS_SHARE_DENY_NONE, &handle);
    if (error == 0) {
        EXPECT_EQ(dos_close(handle), 0) << path;
    }
    return error;
}

// Everything left in a stream, read with fgetc.
std::string rest_of(FILE* stream) {
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST_F(DosFiles, OpenReportsDosErrorCodes) {
    write("DOORS/MENU.TXT", "menu");
    write("PLAIN.TXT", "x");
    struct Case {
        const char* path;
        int error;
    } cases[] = {
        {"DOORS\\MENU.TXT", 0},
        {"doors/menu.txt", 0},  // names match without regard to case
        {"C:\\Doors\\Menu.Txt", 0},
        {"DOORS\\NONE.TXT", DOS_ERROR_FILE_NOT_FOUND},
        {"", DOS_ERROR_FILE_NOT_FOUND},
        {"NODIR\\MENU.TXT", DOS_ERROR_PATH_NOT_FOUND},
        {"PLAIN.TXT\\X", DOS_ERROR_PATH_NOT_FOUND},  // a file used as a directory
        {"Q:\\MENU.TXT", DOS_ERROR_PATH_NOT_FOUND},  // a drive with no root
        {"DOORS", DOS_ERROR_ACCESS_DENIED},          // a directory
    };
    for (const Case& c : cases) EXPECT_EQ(open_result(c.path), c.error) << c.path;
}

TEST_F(DosFiles, OpenWithoutPermissionIsAccessDenied) {
    write("LOCKED.DAT", "x");
    ASSERT_EQ(::chmod((dir + "/LOCKED.DAT").c_str(), 0), 0);
    EXPECT_TRUE(in_unprivileged_child([] {
        return open_result("LOCKED.DAT") == DOS_ERROR_ACCESS_DENIED &&
               dos_fopen("locked.dat", "rt") == nullptr && dos_fopen("LOCKED.DAT", "rb") == nullptr;
    }));
}

TEST_F(DosFiles, HandlesRunOutAndCloseOnce) {
    write("A.TXT", "a");
    std::vector<int> handles;
    int handle = -1;
    for (int i = 0; i < machine::DOS_HANDLE_COUNT; ++i) {
        ASSERT_EQ(dos_open("A.TXT", DOS_OPEN_READ, &handle), 0);
        handles.push_back(handle);
    }
    EXPECT_EQ(dos_open("A.TXT", DOS_OPEN_READ, &handle), DOS_ERROR_TOO_MANY_FILES);
    ASSERT_EQ(dos_close(handles.back()), 0);
    EXPECT_EQ(dos_close(handles.back()), DOS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(dos_open("A.TXT", DOS_OPEN_READ, &handle), 0);  // the freed handle is used again
    EXPECT_EQ(handle, handles.back());
    handles.back() = handle;
    for (int h : handles) EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(dos_close(0), DOS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(dos_close(-1), DOS_ERROR_INVALID_HANDLE);
}

// Descriptors the process has open.
int open_descriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A new machine's DOS has every handle free (the old one's descriptors
// closed), no allocation set to fail and no message hook.
TEST_F(DosFiles, ABootStartsFromNothing) {
    write("A.TXT", "a");
    const int descriptors = open_descriptors();
    int handle = -1;
    for (int i = 0; i < machine::DOS_HANDLE_COUNT; ++i)
        ASSERT_EQ(dos_open("A.TXT", DOS_OPEN_READ, &handle), 0);
    machine::dos_fail_next_allocations(1);
    machine::MachineConfig config;
    config.drive_root[2] = dir;
    test_machine::boot(std::move(config));
    EXPECT_EQ(open_descriptors(), descriptors) << "the old machine's handles closed";
    void* block = dos_malloc(1);
    EXPECT_NE(block, nullptr);
    dos_free(block);
    machine::dos_message("x");
    EXPECT_EQ(messages, "") << "no hook of the old machine";
    for (int i = 0; i < machine::DOS_HANDLE_COUNT; ++i)
        ASSERT_EQ(dos_open("A.TXT", DOS_OPEN_READ, &handle), 0);
}

TEST_F(DosFiles, TextStreamReadsLikeDos) {
    write("DOOR.SYS",
          "COM1:\r\n  -42 70000\r\nJOHN DOE\r\nlast\x1A"
          "after the end\r\n");
    FILE* f = dos_fopen("door.sys", "rt");
    ASSERT_NE(f, nullptr);
    char word[64] = {};
    char line[64] = {};
    int number = 0;
    long big = 0;
    ASSERT_EQ(std::fscanf(f, "%63s", word), 1);
    EXPECT_STREQ(word, "COM1:");
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);  // rest of line 1
    EXPECT_STREQ(line, "\n");
    ASSERT_EQ(std::fscanf(f, "%d %ld", &number, &big), 2);
    EXPECT_EQ(number, -42);
    EXPECT_EQ(big, 70000);
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "\n");
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "JOHN DOE\n");
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);  // last line, no line end before Ctrl-Z
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_TRUE(std::feof(f));

    std::rewind(f);
    EXPECT_EQ(std::fgetc(f), 'C');
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(rest_of(f), "COM1:\n  -42 70000\nJOHN DOE\nlast");
    EXPECT_EQ(std::fclose(f), 0);
}

TEST_F(DosFiles, TextStreamTranslationCases) {
    struct Case {
        std::string raw;
        std::string text;
    } cases[] = {
        {"", ""},
        {"\x1A", ""},
        {"a\rb\r\n", "a\rb\n"},  // a lone CR stays
        {"a\r\r\nb", "a\r\nb"},
        {"end\r", "end\r"},  // a CR at the very end stays
        {"x\r\x1A\r\n", "x\r"},
        {"unix\nlines\n", "unix\nlines\n"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const Case& c : cases) {
        write("T.TXT", c.raw);
        FILE* f = dos_fopen("T.TXT", "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(rest_of(f), c.text);
        EXPECT_TRUE(std::feof(f));
        std::fclose(f);
    }
}

TEST_F(DosFiles, EmptyTextFileIsAtEndAtOnce) {
    write("EMPTY.TXT", "");
    FILE* f = dos_fopen("EMPTY.TXT", "rt");
    ASSERT_NE(f, nullptr);
    int number = 7;
    char line[8];
    EXPECT_EQ(std::fscanf(f, "%d", &number), EOF);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_TRUE(std::feof(f));
    std::fclose(f);
}

TEST_F(DosFiles, BinaryStreamKeepsEveryByte) {
    write("MENU",
          "{a\r\n\x1A"
          "b");
    FILE* f = dos_fopen("menu", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<char> buffer(4096);
    ASSERT_EQ(std::setvbuf(f, buffer.data(), _IOFBF, buffer.size()), 0);
    EXPECT_EQ(rest_of(f),
              "{a\r\n\x1A"
              "b");
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), '{');
    std::fclose(f);
}

TEST_F(DosFiles, StreamsOpenOnlyRegularReadableFiles) {
    make_dir("SUB");
    EXPECT_EQ(dos_fopen("SUB", "rt"), nullptr);
    EXPECT_EQ(dos_fopen("SUB", "rb"), nullptr);
    EXPECT_EQ(dos_fopen("NONE.TXT", "rt"), nullptr);
    EXPECT_EQ(dos_fopen("", "rb"), nullptr);
    ASSERT_EQ(::mkfifo((dir + "/PIPE").c_str(), 0600), 0);
    EXPECT_EQ(dos_fopen("PIPE", "rt"), nullptr);  // and does not block waiting for a writer
    write("A.TXT", "a");
    EXPECT_EQ(dos_fopen("A.TXT", "w"), nullptr);
}

// Every failure is kept with its DOS error code, the path given and the
// reason for the sysop: the open refused (missing, a directory, a FIFO, no
// permission, no descriptor left, too large to read in) or a read of a
// binary stream that fails part way (the process's own memory file reads
// its unmapped first page as an input/output error).
TEST_F(DosFiles, EveryFailureKeepsItsCodePathAndReason) {
    make_dir("SUB");
    ASSERT_EQ(::mkfifo((dir + "/PIPE").c_str(), 0600), 0);
    write("A.TXT", "a");
    write("BIG.TXT", "");
    ASSERT_EQ(::truncate((dir + "/BIG.TXT").c_str(), 17 * 1024 * 1024), 0);  // sparse
    configure_drives({{2, dir}, {'P' - 'A', "/proc/self"}});
    auto opened = [](const char* path) {
        int handle = -1;
        int error = dos_open(path, DOS_OPEN_READ, &handle);
        if (error == 0) dos_close(handle);
        return error == 0;
    };
    auto fopened = [](const char* path, const char* mode) {
        FILE* f = dos_fopen(path, mode);
        if (f != nullptr) std::fclose(f);
        return f != nullptr;
    };
    auto record = [] {
        DosExtendedError e = dos_extended_error();
        return std::to_string(e.code) + " " + e.path + ": " + e.reason;
    };
    EXPECT_EQ(record(), "0 : ") << "nothing has failed yet";
    struct Case {
        std::function<bool()> fails;
        const char* record;
    } cases[] = {
        {[&] { return !opened("NONE.TXT"); }, "2 NONE.TXT: No such file or directory"},
        {[&] { return !opened("NODIR\\X.TXT"); }, "3 NODIR\\X.TXT: No such file or directory"},
        {[&] { return !opened("SUB"); }, "5 SUB: Is a directory"},
        {[&] { return !fopened("sub", "rt"); }, "5 sub: Is a directory"},
        {[&] { return !fopened("PIPE", "rb"); }, "5 PIPE: not a regular file but a FIFO"},
        {[&] { return !fopened("BIG.TXT", "rt"); }, "8 BIG.TXT: File too large"},
        {[&] {
             FILE* f = dos_fopen("P:\\mem", "rb");
             bool failed = f != nullptr && std::fgetc(f) == EOF && std::ferror(f) != 0;
             if (f != nullptr) std::fclose(f);
             return failed;
         },
         "30 P:\\mem: Input/output error"},
        {[&] {
             struct rlimit saved;
             ::getrlimit(RLIMIT_NOFILE, &saved);
             int lowest = ::dup(0);
             ::close(lowest);
             struct rlimit none = saved;
             none.rlim_cur = static_cast<rlim_t>(lowest);
             ::setrlimit(RLIMIT_NOFILE, &none);
             bool failed = !opened("A.TXT");
             ::setrlimit(RLIMIT_NOFILE, &saved);
             return failed;
         },
         "4 A.TXT: Too many open files"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.fails()) << c.record;
        EXPECT_EQ(record(), c.record);
    }
    write("LOCKED.DAT", "x");
    ASSERT_EQ(::chmod((dir + "/LOCKED.DAT").c_str(), 0), 0);
    EXPECT_TRUE(in_unprivileged_child([&] {
        return dos_fopen("LOCKED.DAT", "rt") == nullptr && record() == "5 LOCKED.DAT: Permission denied";
    }));
}

TEST_F(DosFiles, HugeTextFileIsRefused) {
    write("BIG.TXT", "");
    ASSERT_EQ(::truncate((dir + "/BIG.TXT").c_str(), 17 * 1024 * 1024), 0);  // sparse
    EXPECT_EQ(dos_fopen("BIG.TXT", "rt"), nullptr);
    FILE* f = dos_fopen("BIG.TXT", "rb");  // a binary stream reads as it goes
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

}  // namespace
