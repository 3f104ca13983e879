// DOS file services on the real host: handles and their error codes, text
// and binary streams.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>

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

TEST_F(DosFiles, HugeTextFileIsRefused) {
    write("BIG.TXT", "");
    ASSERT_EQ(::truncate((dir + "/BIG.TXT").c_str(), 17 * 1024 * 1024), 0);  // sparse
    EXPECT_EQ(dos_fopen("BIG.TXT", "rt"), nullptr);
    FILE* f = dos_fopen("BIG.TXT", "rb");  // a binary stream reads as it goes
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

}  // namespace
