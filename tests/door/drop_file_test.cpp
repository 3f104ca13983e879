// The DOOR.SYS reader on real server output and on damaged files: every line
// feeds only its own field, nothing is read past a buffer, and the node
// number follows the record-locking rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "caller/output.h"
#include "caller/paging.h"
#include "session/door_session.h"
#include "tests/harness/harness.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Reads a fixture from tests/data/doorsys.
std::string fixture(const std::string& name) {
    // Binary mode keeps the CR LF pairs and any control bytes of the fixture as they are, since
    // the line end is part of what the reader is tested on. The path starts at the source
    // directory, so the working directory of the test run does not matter.
    std::ifstream in(std::string(PENDREL_SOURCE_DIR) + "/tests/data/doorsys/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // A file that cannot be opened leaves the stream empty, so this check also catches a missing
    // or misnamed fixture. It is an EXPECT because the ASSERT macros need a function that returns
    // void.
    EXPECT_FALSE(content.str().empty()) << name;
    return content.str();
}

// Joins lines with a line end after each.
std::string lines(const std::vector<std::string>& text, const std::string& end = "\r\n") {
    std::string joined;
    // The last line gets its end as well, and an empty list gives an empty string, which the test
    // of files that end early uses as its file of zero lines.
    for (const auto& line : text) joined += line + end;
    return joined;
}

// Reports every field the reader sets.
void report_fields(int rc) {
    // The names given to report become the keys of Result::values, so a name used in a Fields
    // table must match one of these exactly. The mode flags and the page length live outside
    // DoorSession and are reported beside it, so that one map holds the whole outcome of a read.
    const DoorSession& s = door_session;
    harness::report("rc", rc);
    harness::report("local_mode", local_mode);
    harness::report("com_port_index", s.com_port_index);
    harness::report("connect_baud", s.connect_baud);
    harness::report("data_bits", s.data_bits);
    harness::report("node_number", s.node_number);
    harness::report("port_baud", s.port_baud);
    harness::report("screen_on", s.screen_on);
    harness::report("printer_on", s.printer_on);
    harness::report("page_bell_on", s.page_bell_on);
    harness::report("caller_alarm_on", s.caller_alarm_on);
    harness::report("user_name", s.user_name);
    harness::report("first_name", s.first_name);
    harness::report("last_name", s.last_name);
    harness::report("city", s.city);
    harness::report("home_phone", s.home_phone);
    harness::report("business_phone", s.business_phone);
    harness::report("password", s.password);
    harness::report("security_level", s.security_level);
    harness::report("times_on", s.times_on);
    harness::report("last_date_called", s.last_date_called);
    harness::report("minutes_remaining", s.minutes_remaining);
    harness::report("ansi_mode", ansi_mode);
    harness::report("page_length", paging.page_length);
    harness::report("expert_mode", s.expert_mode);
    harness::report("expiration_date", s.expiration_date);
    harness::report("user_record_number", s.user_record_number);
    harness::report("total_uploads", s.total_uploads);
    harness::report("total_downloads", s.total_downloads);
    harness::report("daily_download_k", s.daily_download_k);
    harness::report("daily_download_limit_k", s.daily_download_limit_k);
    harness::report("birth_date", s.birth_date);
    harness::report("main_dir", s.main_dir);
    harness::report("gen_dir", s.gen_dir);
    harness::report("sysop_name", s.sysop_name);
    harness::report("alias_name", s.alias_name);
    harness::report("event_time", s.event_time);
    harness::report("default_color", s.default_color);
    harness::report("time_adjust", s.time_adjust);
    harness::report("last_scan_date", s.last_scan_date);
    harness::report("max_daily_files", s.max_daily_files);
    harness::report("files_today", s.files_today);
    harness::report("total_k_uploaded", s.total_k_uploaded);
    harness::report("total_k_downloaded", s.total_k_downloaded);
    harness::report("doors_opened", s.doors_opened);
    harness::report("messages_left", s.messages_left);
    // The terminators of the text fields must still be inside their buffers.
    harness::report("terminated",
                    strnlen(s.user_name, sizeof s.user_name) < sizeof s.user_name &&
                            strnlen(s.business_phone, sizeof s.business_phone) < sizeof s.business_phone &&
                            strnlen(s.event_time, sizeof s.event_time) < sizeof s.event_time &&
                            strnlen(s.main_dir, sizeof s.main_dir) < sizeof s.main_dir
                        ? 1
                        : 0);
}

// Options of one reader run.
struct ReadSetup {
    // Aggregate initialisation is used on this struct, as in {".", true, {}}, so the order of the
    // members matters to the tests below.
    std::string drop_dir = ".";
    bool pcboard = false;
    std::vector<std::string> extra_files;  // made empty, e.g. a DUMMYLOK.DAT
};

// Writes content as DOOR.SYS and runs read_drop_file in a fresh door.
harness::Result read_drop(const std::string& content, const ReadSetup& setup = {}) {
    harness::Scenario s;
    s.file("DOOR.SYS", content);
    for (const auto& name : setup.extra_files) s.file(name, "");
    // The values are copied into locals and captured by value, so the body run by the scenario
    // holds no reference to setup.
    std::string dir = setup.drop_dir;
    bool pcboard = setup.pcboard;
    return s.run([dir, pcboard] {
        snprintf(door_session.drop_dir, sizeof door_session.drop_dir, "%s", dir.c_str());
        door_session.pcboard_flag = pcboard ? 1 : 0;
        // The argument is evaluated first, so the read is finished by the time report_fields looks
        // at the globals.
        report_fields(read_drop_file());
    });
}

// Checks the expected fields of a finished read.
void expect_fields(const harness::Result& r, const Fields& expected, const std::string& label) {
    // A failed ASSERT leaves this function but not the test that called it, so the remaining rows
    // of a table still run. It also has to come before the at() calls, which throw if the run
    // ended before anything was reported.
    ASSERT_EQ(r.exit_code, harness::RETURNED) << label;
    EXPECT_EQ(r.values.at("rc"), "0") << label;
    EXPECT_EQ(r.values.at("terminated"), "1") << label;
    for (const auto& [key, value] : expected) {
        auto it = r.values.find(key);
        // Looking the key up with find and stopping here turns a misspelt field name into a
        // labelled failure, and keeps the next line from dereferencing the end iterator.
        ASSERT_NE(it, r.values.end()) << label << ": " << key;
        EXPECT_EQ(it->second, value) << label << ": " << key;
    }
}

// One drop file with the fields to check after reading it. Fields that are not listed are not
// compared, so a row names just the values that tell something about its layout.
struct FixtureCase {
    const char* file;
    Fields expected;
};

// Real server output and documentation samples, and files in their style.
// A table laid out by hand: the formatter leaves it as it is.
// clang-format off
const std::vector<FixtureCase> fixture_cases = {
    {"GAP_STANDARD_DOC.SYS",
     {{"local_mode", "0"}, {"com_port_index", "0"}, {"connect_baud", "2400"}, {"data_bits", "8"},
      {"node_number", "1"}, {"port_baud", "19200"}, {"screen_on", "1"}, {"caller_alarm_on", "1"},
      {"user_name", "Rick Greer"}, {"first_name", "Rick"}, {"last_name", "Greer"},
      {"city", "Lewisville, Tx."}, {"home_phone", "214 221-7814"}, {"password", "PASSWORD"},
      {"security_level", "110"}, {"times_on", "1456"}, {"last_date_called", "03/14/88"},
      {"minutes_remaining", "126"}, {"ansi_mode", "1"}, {"page_length", "23"}, {"expert_mode", "1"},
      {"expiration_date", "01/01/99"}, {"user_record_number", "1"}, {"daily_download_limit_k", "999999"},
      {"birth_date", "10/22/88"}, {"main_dir", "G:\\GAP\\MAIN"}, {"gen_dir", "G:\\GAP\\GEN"},
      {"sysop_name", "Michael"}, {"alias_name", "Stud"}, {"event_time", "00:05\n"},
      {"default_color", "14"}, {"time_adjust", "10"}, {"last_scan_date", "07/07/90\n"},
      {"max_daily_files", "6"}, {"files_today", "3"}, {"total_k_uploaded", "23456"},
      {"total_k_downloaded", "76329"}, {"doors_opened", "10"}, {"messages_left", "10283"}}},
    // Three lines lost in the published sample: each line still feeds only
    // its own field, and nothing after line 49 is invented.
    {"RA_DOC_EXAMPLE_49LINES.SYS",
     {{"connect_baud", "9600"}, {"port_baud", "19200"}, {"printer_on", "0"},
      {"user_name", "John Parlin"}, {"city", "Brooklyn Center, MN, USA"}, {"password", "100"},
      {"security_level", "379"}, {"times_on", "4"}, {"last_date_called", "18780"},
      {"minutes_remaining", "0"}, {"ansi_mode", "0"}, {"page_length", "0"}, {"expert_mode", "0"},
      {"expiration_date", "3"}, {"user_record_number", "7"}, {"total_uploads", "8192"},
      {"total_downloads", "3"}, {"daily_download_k", "0"}, {"birth_date", "Bruce Mo"},
      {"main_dir", "Bruce"}, {"gen_dir", "01:55"}, {"sysop_name", "Y"}, {"alias_name", "N"},
      {"event_time", "Y\n"}, {"node_number", "1"}, {"default_color", "14"}, {"time_adjust", "7"},
      {"last_scan_date", "32768\n"}, {"max_daily_files", "580"}, {"files_today", "0"},
      {"total_k_downloaded", "296"}, {"doors_opened", "0"}, {"messages_left", "0"}}},
    // 115200 on lines 2 and 5 keeps its low 16 bits; long dates are cut to their fields.
    {"BINKTERM_DOSBOX_TESTDATA.SYS",
     {{"connect_baud", "-15872"}, {"port_baud", "49664"}, {"user_name", "Test User"},
      {"first_name", "Test"}, {"last_name", "User"}, {"last_date_called", "01/01/20"},
      {"expiration_date", "01/01/202"}, {"birth_date", "01011990"}, {"main_dir", "C:\\"},
      {"sysop_name", "Sysop"}, {"alias_name", "Test BBS via DOSBox Bridge"}, {"node_number", "1"},
      {"time_adjust", "120"}, {"last_scan_date", "01/01/2024\n"}, {"max_daily_files", "9999"},
      {"messages_left", "32768"}}},
    {"BINKTERM_LORD_NODE1_FOOBAR.SYS",
     {{"user_name", "foobar"}, {"first_name", "Foobar"}, {"last_name", ""}, {"security_level", "30"},
      {"user_record_number", "291"}, {"main_dir", "C:\\devel\\binktest\\src/../data/run/door_sessions/"},
      {"gen_dir", "C:\\devel\\binktest\\src/../data/run/door_sessions/"}}},
    {"BINKTERM_LORD_NODE1_SYSOP.SYS",
     {{"user_name", "Matthew Asham"}, {"first_name", "Matthew"}, {"last_name", "Asham"},
      {"security_level", "255"}, {"times_on", "1"}, {"node_number", "1"}}},
    {"BINKTERM_LORD_NODE2_ADMIN.SYS",
     {{"user_name", "admin"}, {"first_name", "Admin"}, {"node_number", "2"}, {"ansi_mode", "1"}}},
    // A generator with its own layout from line 25 on: fields are wrong but in place.
    {"BINKTERM_NATIVE_MISALIGNED.SYS",
     {{"page_length", "23"}, {"expiration_date", "0"}, {"total_downloads", "0"},
      {"daily_download_k", "0"}, {"birth_date", "Matthew "}, {"main_dir", "awehttamdev"},
      {"sysop_name", "Y"}, {"event_time", "Y\n"}, {"node_number", "1"}, {"default_color", "0"},
      {"max_daily_files", "0"}, {"doors_opened", "1"}, {"messages_left", "115200"}}},
    // Blank lines 23 to 25 and 27 shift nothing.
    {"MYSTIC_STYLE_BLANK_LINES.SYS",
     {{"com_port_index", "1"}, {"connect_baud", "-27136"}, {"port_baud", "38400"},
      {"node_number", "3"}, {"printer_on", "0"}, {"first_name", "Jane"}, {"last_name", "Q"},
      {"expiration_date", ""}, {"user_record_number", "17"}, {"total_uploads", "5"},
      {"total_downloads", "12"}, {"daily_download_k", "100"}, {"daily_download_limit_k", "2048"},
      {"birth_date", "06/15/70"}, {"main_dir", "c:\\mystic\\data\\"}, {"gen_dir", "c:\\mystic\\"},
      {"sysop_name", "Frank"}, {"alias_name", "Janie"}, {"event_time", "23:00\n"},
      {"default_color", "7"}, {"time_adjust", "15"}, {"max_daily_files", "20"},
      {"total_k_downloaded", "1280"}, {"doors_opened", "33"}, {"messages_left", "44"}}},
    // "COM1" without its colon, 57600 on lines 2 and 5, LF line ends.
    {"WWIV_STYLE_NO_COLON.SYS",
     {{"local_mode", "0"}, {"com_port_index", "0"}, {"connect_baud", "-7936"}, {"port_baud", "57600"},
      {"user_name", "Sam Spade"}, {"city", "San Francisco, CA"}, {"ansi_mode", "0"},
      {"page_length", "25"}, {"expert_mode", "1"}, {"main_dir", "C:\\WWIV"}, {"sysop_name", "WWIV"},
      {"alias_name", "Sammy"}, {"node_number", "1"}, {"default_color", "14"},
      {"total_k_downloaded", "20"}, {"doors_opened", "3"}, {"messages_left", "4"}}},
    // The old 31-line layout: "N" on line 5 copies the connect rate.
    {"OLD_31_LINES.SYS",
     {{"connect_baud", "2400"}, {"port_baud", "2400"}, {"node_number", "0"},
      {"daily_download_limit_k", "512"}, {"default_color", "14"}, {"alias_name", ""},
      {"event_time", ""}}},
    {"OLD_31_LINES_PADDED.SYS",
     {{"connect_baud", "2400"}, {"port_baud", "2400"}, {"node_number", "0"},
      {"daily_download_limit_k", "512"}, {"default_color", "14"}, {"alias_name", ""},
      {"event_time", "\n"}}},
    // A local session; "Y" on line 5 is 19200.
    {"LOCAL_COM0_CORE_ONLY.SYS",
     {{"local_mode", "1"}, {"com_port_index", "0"}, {"port_baud", "19200"}, {"node_number", "0"},
      {"page_length", "0"}, {"minutes_remaining", "1440"}, {"sysop_name", "Sysop"},
      {"default_color", "14"}}},
};
// clang-format on

TEST(DropFile, RealAndServerStyleFilesFeedEachLineItsOwnField) {
    // The baud values follow from 16-bit storage: 115200 is 65536 + 49664, so the unsigned port
    // rate reads 49664 and the signed connect rate 49664 - 65536 = -15872. In the same way 38400
    // shows as -27136 and 57600 as -7936 in connect_baud.
    for (const auto& c : fixture_cases) expect_fields(read_drop(fixture(c.file)), c.expected, c.file);
}

// Takes the CR out of the standard sample and compares the two complete value maps, so a stray CR
// left at the end of any reported text field would show.
TEST(DropFile, LfAndCrLfLineEndsReadAlike) {
    std::string crlf = fixture("GAP_STANDARD_DOC.SYS");
    std::string lf;
    for (char c : crlf)
        if (c != '\r') lf += c;
    harness::Result a = read_drop(crlf);
    harness::Result b = read_drop(lf);
    ASSERT_EQ(a.exit_code, harness::RETURNED);
    EXPECT_EQ(a.values, b.values);
}

// The 52 lines of the standard sample, for files built from it.
std::vector<std::string> standard_lines() {
    // getline splits at LF and the CR is taken off here, so the lines carry no end of their own
    // and lines() can put either kind back.
    std::vector<std::string> result;
    std::istringstream in(fixture("GAP_STANDARD_DOC.SYS"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
    }
    EXPECT_EQ(result.size(), 52u);
    return result;
}

// The standard sample with line n (1-based) replaced.
std::string with_line(int n, const std::string& text) {
    // Works on a fresh copy of the sample on each call, so replacements do not add up between
    // cases. n must lie in 1 to 52, as nothing checks it.
    auto l = standard_lines();
    l[n - 1] = text;
    return lines(l);
}

TEST(DropFile, LineRulesOnSingleLines) {
    struct LineCase {
        int line;
        std::string text;
        Fields expected;
    };
    const std::vector<LineCase> cases = {
        {1, "COM0:", {{"local_mode", "1"}, {"com_port_index", "0"}}},
        {1, "COM2:", {{"local_mode", "0"}, {"com_port_index", "1"}}},
        {1, "COM1", {{"local_mode", "0"}, {"com_port_index", "0"}}},
        {1, "LOCAL", {{"local_mode", "1"}}},
        {1, "COM", {{"local_mode", "1"}}},
        {2, "57600", {{"connect_baud", "-7936"}}},
        {2, "  38400 BPS", {{"connect_baud", "-27136"}}},
        {5, "N", {{"port_baud", "2400"}}},
        {5, "Y", {{"port_baud", "19200"}}},
        {5, "38400", {{"port_baud", "38400"}}},
        {5, "57600", {{"port_baud", "57600"}}},
        {5, "y", {{"port_baud", "0"}}},
        {6, "y", {{"screen_on", "0"}}},
        {10, "jOHN q PUBLIC the third", {{"first_name", "John"}, {"last_name", "Q"}}},
        {10, "Cher", {{"first_name", "Cher"}, {"last_name", ""}}},
        {10,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 Smith",
         {{"user_name", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
          {"first_name", "Abcdefghijklmnopqrstuvwx"},
          {"last_name", ""}}},
        {14, "ABCDEFGHIJKLMNOPQRSTUVWXY", {{"password", "ABCDEFGHIJKLMNOPQRST"}}},
        {20, "NG", {{"ansi_mode", "0"}}},
        {20, "GRX", {{"ansi_mode", "0"}}},
        {20, "7E", {{"ansi_mode", "0"}}},
        {32, "01/01/1990", {{"birth_date", "01/01/19"}}},
        {32, "01/01/70", {{"birth_date", "01/01/70"}}},
        {32, "1/1/70", {{"birth_date", "1/1/70\n"}}},
        {35, "Michael Stud", {{"sysop_name", "Michael"}}},
        {40, "N", {{"node_number", "0"}}},
        {40, "Y", {{"node_number", "1"}}},
        {37, "12345678901234", {{"event_time", "1234567890\n"}}},
    };
    // The label carries the line number and the replaced text, which is the one way to tell from a
    // failure which row it came from.
    for (const auto& c : cases)
        expect_fields(read_drop(with_line(c.line, c.text)), c.expected,
                      "line " + std::to_string(c.line) + " '" + c.text + "'");
}

TEST(DropFile, CountsBeyondTheirFieldStopAtItsEndInsteadOfWrapping) {
    struct BoundCase {
        int line;
        std::string text;
        Fields expected;
    };
    // The inputs are picked so that wrapping would give a believable wrong number. 65541 is 65536
    // + 5 and would leave 5 minutes, 65636 would become security level 100, and 40000 would turn
    // negative as -25536. times_on has 32 bits, so its case is 4294967301, which is 2^32 + 5.
    const std::vector<BoundCase> cases = {
        {19, "32767", {{"minutes_remaining", "32767"}}},
        {19, "32768", {{"minutes_remaining", "32767"}}},
        {19, "40000", {{"minutes_remaining", "32767"}}},
        {19, "65535", {{"minutes_remaining", "32767"}}},
        {19, "65541", {{"minutes_remaining", "32767"}}},
        {19, "100000", {{"minutes_remaining", "32767"}}},
        {19, "99999999999999999999999", {{"minutes_remaining", "32767"}}},
        {19, "-40000", {{"minutes_remaining", "-32768"}}},
        {42, "70000", {{"time_adjust", "32767"}}},
        {21, "40000", {{"page_length", "32767"}}},
        {15, "65636", {{"security_level", "32767"}}},
        {16, "4294967301", {{"times_on", "2147483647"}}},
        {16, "-4294967301", {{"times_on", "-2147483648"}}},
        // Rates keep their low 16 bits, so that the port rate reads them back.
        {2, "38400", {{"connect_baud", "-27136"}}},
    };
    for (const auto& c : cases)
        expect_fields(read_drop(with_line(c.line, c.text)), c.expected,
                      "line " + std::to_string(c.line) + " '" + c.text + "'");
}

TEST(DropFile, ConferenceLinesOfAnyLengthAreSkippedWhole) {
    // The lengths lie around the limit of fgets(buf, 99), which takes at most 98 characters. 97
    // digits and their line end just fit, 98 leave the line end behind, 99 leave a digit and the
    // line end, and 300 need four reads.
    for (size_t length : {97u, 98u, 99u, 300u}) {
        std::string content = with_line(23, std::string(length, '1'));
        expect_fields(read_drop(content), {{"expiration_date", "01/01/99"}, {"user_record_number", "1"}},
                      "conference line of " + std::to_string(length));
    }
}

TEST(DropFile, LongLinesAreCutToTheirFieldsAndNeverContinue) {
    auto l = standard_lines();
    for (int n = 10; n <= 14; ++n) l[n - 1] = std::string(300, 'A' + n);
    l[32] = std::string(300, 'M');  // line 33, the main directory
    l[36] = std::string(300, 'E');  // line 37, the event time
    expect_fields(read_drop(lines(l)),
                  {{"user_name", std::string(32, 'K')},
                   {"city", std::string(30, 'L')},
                   {"home_phone", std::string(14, 'M')},
                   {"business_phone", std::string(97, 'N')},
                   {"password", std::string(20, 'O')},
                   {"security_level", "110"},
                   {"main_dir", std::string(49, 'M')},
                   {"gen_dir", "G:\\GAP\\GEN"},
                   {"event_time", std::string(10, 'E') + "\n"},
                   {"default_color", "14"}},
                  "300-character lines");
}

// The drop file read the published way, with the C library's word, number
// and line reads in turn on one text stream (CR LF read as LF), for files
// where that reading is sound: all 52 lines, each of the kind expected.
// Words wider than their fields are cut to them. Gives the fields as
// report_fields names them.
std::map<std::string, std::string> read_as_published(const std::string& raw) {
    // Copies the input as a DOS text stream would deliver it: it ends at the first 0x1A byte, and
    // a CR goes away only when an LF follows, so a lone CR stays.
    std::string text;
    for (size_t i = 0; i < raw.size() && raw[i] != '\x1a'; ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    // The stream reads straight from the buffer of text, so text must stay unchanged and alive
    // until fclose.
    FILE* f = fmemopen(text.data(), text.size(), "r");
    std::map<std::string, std::string> v;
    char buf[512];
    long x = 0;
    // Skips white space, line ends included, then stops right after the word and leaves the rest
    // of its line unread. A blank line is therefore passed over and the next line's word is taken
    // instead, which is why this reading suits sound files only.
    auto word = [&] {
        buf[0] = '\0';
        EXPECT_EQ(fscanf(f, "%511s", buf), 1);
        return std::string(buf);
    };
    // Gives up to 98 characters with the line end still on them. After a word or number read, the
    // first call returns just the remainder of that same line, often a bare "\n", so it takes a
    // second call to get the next line.
    auto line = [&] {
        buf[0] = '\0';
        EXPECT_NE(fgets(buf, 99, f), nullptr);
        return std::string(buf);
    };
    // Takes off the line end first and cuts afterwards. The other order would cost a long text its
    // last real character: a 40-character name would come out with 31 characters instead of 32.
    auto chopped = [](std::string t, size_t width) {
        if (!t.empty()) t.pop_back();
        return t.substr(0, width);
    };
    // Keeps the low 16 bits and reads them as signed, so 115200 gives -15872. Counts beyond 16
    // bits would wrap here, while the reader under test stops them at the end of the range, so
    // files with such counts do not belong in this comparison.
    auto i16 = [&](const char* key) {
        x = 0;
        EXPECT_EQ(fscanf(f, "%ld", &x), 1);
        v[key] = std::to_string(static_cast<int16_t>(static_cast<uint16_t>(x)));
    };
    auto i32 = [&](const char* key) {
        x = 0;
        EXPECT_EQ(fscanf(f, "%ld", &x), 1);
        v[key] = std::to_string(x);
    };
    auto yes = [&](const char* key) { v[key] = word()[0] == 'Y' ? "1" : "0"; };
    // Lowers the whole word before raising its first letter, so "mARY" becomes "Mary". Only A to Z
    // and a to z are touched, whatever the locale.
    auto capital = [](std::string w) {
        for (char& c : w)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
        return w.substr(0, 24);
    };
    std::string port = word();
    // Reads the number from the fourth character on: "COM12:" gives "12:", which atoi takes as 12,
    // and the index becomes 11. Without a number, or with COM0, p is 0 and the session counts as
    // local. The length check comes first because substr throws when the start lies beyond the
    // end.
    int p = port.size() > 3 ? atoi(port.substr(3, 3).c_str()) : 0;
    v["local_mode"] = p == 0 ? "1" : "0";
    v["com_port_index"] = std::to_string(p == 0 ? 0 : p - 1);
    i16("connect_baud");
    i16("data_bits");
    i16("node_number");
    std::string rate = word();
    v["port_baud"] = rate[0] == 'N'   ? std::to_string(static_cast<uint16_t>(std::stol(v["connect_baud"])))
                     : rate[0] == 'Y' ? "19200"
                                      : std::to_string(static_cast<uint16_t>(atol(rate.c_str())));
    yes("screen_on");
    yes("printer_on");
    yes("page_bell_on");
    yes("caller_alarm_on");
    line();
    v["user_name"] = chopped(line(), 32);
    // The names are split from the user name after it was cut to 32 characters, so 64 bytes hold
    // either word. Both arrays start empty, which leaves last_name empty for a one-word name such
    // as "Cher"; a third word is ignored.
    char first[64] = "", last[64] = "";
    sscanf(v["user_name"].c_str(), "%63s %63s", first, last);
    v["first_name"] = capital(first);
    v["last_name"] = capital(last);
    v["city"] = chopped(line(), 30);
    v["home_phone"] = chopped(line(), 14);
    // 97 is the most this read can give: fgets returns 98 characters at most and the last one is
    // chopped.
    v["business_phone"] = chopped(line(), 97);
    v["password"] = chopped(line(), 20);
    i16("security_level");
    i32("times_on");
    v["last_date_called"] = word().substr(0, 8);
    word();
    i16("minutes_remaining");
    v["ansi_mode"] = word() == "GR" ? "1" : "0";
    i16("page_length");
    yes("expert_mode");
    line();
    // A conference line longer than one read comes in pieces, and reading goes on until a piece
    // holds the line end. With 150 digits that takes two reads, of 98 and then 52 digits with the
    // "\n". The feof test ends the loop if the text stops inside the line.
    while (line().find('\n') == std::string::npos && !feof(f)) {}
    word();
    v["expiration_date"] = word().substr(0, 9);
    i32("user_record_number");
    word();
    i32("total_uploads");
    i32("total_downloads");
    i32("daily_download_k");
    i32("daily_download_limit_k");
    line();
    // The line end is not chopped here, so a short date keeps it: "1/1/70" is stored as
    // "1/1/70\n".
    v["birth_date"] = line().substr(0, 8);
    v["main_dir"] = word().substr(0, 49);
    v["gen_dir"] = word().substr(0, 49);
    v["sysop_name"] = word().substr(0, 15);
    line();
    v["alias_name"] = chopped(line(), 31);
    v["event_time"] = line();
    line();
    line();
    if (line()[0] == 'N') v["node_number"] = "0";
    i16("default_color");
    i16("time_adjust");
    line();
    v["last_scan_date"] = line();
    line();
    line();
    i16("max_daily_files");
    i16("files_today");
    i32("total_k_uploaded");
    i32("total_k_downloaded");
    line();
    line();
    i32("doors_opened");
    i32("messages_left");
    fclose(f);
    return v;
}

TEST(DropFile, SoundFilesReadExactlyAsThePublishedReading) {
    std::vector<std::string> files;
    for (const char* name :
         {"GAP_STANDARD_DOC.SYS", "BINKTERM_DOSBOX_TESTDATA.SYS", "BINKTERM_LORD_NODE1_FOOBAR.SYS",
          "BINKTERM_LORD_NODE1_SYSOP.SYS", "BINKTERM_LORD_NODE2_ADMIN.SYS", "WWIV_STYLE_NO_COLON.SYS"})
        files.push_back(fixture(name));
    files.push_back(harness::drop_file(true));
    files.push_back(harness::drop_file(false, 5, "57600"));
    // Short and long values, names of one and three words, every port form.
    auto l = standard_lines();
    l[0] = "COM12:";
    l[4] = "N";
    l[9] = "mARY ann o'HARA";
    l[10] = "";
    l[31] = "1/1/70";
    l[34] = "Bob Smith Jones";
    l[36] = "";
    l[39] = "N";
    l[42] = "1/2/3";
    files.push_back(lines(l));
    l = standard_lines();
    // The second variant covers the rest with LF line ends: a local port, a connect rate beyond 16
    // bits beside a port rate of "Y", which stays 19200, a one-word name, a conference line that
    // needs two reads and a birth date cut to "01/01/19".
    l[0] = "COM0:";
    l[1] = "115200";
    l[4] = "Y";
    l[9] = "Cher";
    l[22] = std::string(150, '1');
    l[31] = "01/01/1970";
    files.push_back(lines(l, "\n"));
    for (const auto& content : files) {
        std::map<std::string, std::string> published = read_as_published(content);
        harness::Result r = read_drop(content, {".", false, {}});
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        // Goes through the keys of the published reading, so values that only the door reports,
        // such as rc and terminated, are left out of the comparison.
        for (const auto& [key, value] : published)
            EXPECT_EQ(r.values.at(key), value) << key << " in\n" << content;
    }
}

TEST(DropFile, BlankLinesLeaveTheirFieldsAndShiftNothing) {
    auto l = standard_lines();
    for (int n : {2, 15, 16, 19, 21, 26, 28, 41, 42}) l[n - 1] = "";
    expect_fields(read_drop(lines(l)),
                  {{"connect_baud", "0"},
                   {"data_bits", "8"},
                   {"security_level", "0"},
                   {"times_on", "0"},
                   {"last_date_called", "03/14/88"},
                   {"minutes_remaining", "0"},
                   {"ansi_mode", "1"},
                   {"page_length", "0"},
                   {"user_record_number", "0"},
                   {"total_uploads", "0"},
                   {"total_downloads", "0"},
                   {"default_color", "14"},
                   {"time_adjust", "0"},
                   {"last_scan_date", "07/07/90\n"}},
                  "blank number lines");
}

TEST(DropFile, FilesThatEndEarlyKeepTheRestAtDefaults) {
    auto l = standard_lines();
    for (size_t keep : {0u, 1u, 5u, 9u, 13u, 34u, 35u, 36u, 39u, 40u, 51u}) {
        std::vector<std::string> part(l.begin(), l.begin() + keep);
        std::string content = lines(part);
        Fields expected = {{"time_adjust", keep >= 42 ? "10" : "0"}};
        if (keep < 52) expected.push_back({"messages_left", "0"});
        if (keep < 40) expected.push_back({"node_number", "0"});  // DUMMYLOK.DAT is nowhere
        else expected.push_back({"node_number", "1"});
        if (keep < 10) expected.push_back({"user_name", ""});
        expect_fields(read_drop(content), expected, "first " + std::to_string(keep) + " lines");
    }
    // Ending inside a line, without its line end.
    std::string cut = lines(std::vector<std::string>(l.begin(), l.begin() + 9)) + "Rick Gr";
    // The final "r" must survive, as there is no line end to take off. Chopping the last character
    // blindly, as read_as_published does, would give "Rick G".
    expect_fields(read_drop(cut), {{"user_name", "Rick Gr"}, {"first_name", "Rick"}, {"last_name", "Gr"}},
                  "ending inside line 10");
}

TEST(DropFile, BinaryGarbageIsReadWithoutHarm) {
    std::string garbage;
    // The fixed seed and the wrapping 32-bit arithmetic give the same bytes on every run, so a
    // failure can be repeated. Bits 16 to 23 are used because the low bits of such a generator
    // repeat after short periods.
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245 + 12345;
        garbage += static_cast<char>((x >> 16) & 0xFF);
    }
    // Besides the random bytes this tries 2000 NULs, 4000 characters without any line end, and a
    // valid first line with garbage after it. Field values are not checked, just that the read
    // returns 0 and the text fields checked by report_fields still end inside their buffers.
    for (const std::string& content :
         {garbage, std::string(2000, '\0'), std::string(4000, 'x'), std::string("COM1:\r\n") + garbage}) {
        harness::Result r = read_drop(content);
        ASSERT_EQ(r.exit_code, harness::RETURNED);
        EXPECT_EQ(r.values.at("rc"), "0");
        EXPECT_EQ(r.values.at("terminated"), "1");
    }
}

TEST(DropFile, RecordLockingRulesDecideTheNodeNumber) {
    auto l = standard_lines();
    std::vector<std::string> core(l.begin(), l.begin() + 35);
    std::vector<std::string> core_here = core;
    core_here[32] = ".";
    std::vector<std::string> core_data = core;
    core_data[32] = "DATA\\";
    std::vector<std::string> padded31(l.begin(), l.begin() + 31);
    padded31.resize(52);
    const ReadSetup none{};
    const ReadSetup host_flag{".", true, {}};
    const ReadSetup lock_here{".", false, {"DUMMYLOK.DAT"}};
    const ReadSetup lock_in_data{".", false, {"DATA/DUMMYLOK.DAT"}};
    struct LockCase {
        std::string label;
        std::string content;
        ReadSetup setup;
        std::string node;
    };
    const std::vector<LockCase> cases = {
        {"core only, no DUMMYLOK.DAT", lines(core), none, "0"},
        {"31 lines padded, no DUMMYLOK.DAT", lines(padded31), none, "0"},
        {"core only, host flag set", lines(core), host_flag, "1"},
        {"core only, DUMMYLOK.DAT in the main directory", lines(core_here), lock_here, "1"},
        {"main directory ending in a backslash", lines(core_data), lock_in_data, "1"},
        {"line 40 N beats DUMMYLOK.DAT", with_line(40, "N"), lock_here, "0"},
        {"line 40 Y without DUMMYLOK.DAT", with_line(33, "."), none, "1"},
    };
    for (const auto& c : cases)
        expect_fields(read_drop(c.content, c.setup), {{"node_number", c.node}}, c.label);
}

TEST(DropFile, DropDirectoryWithOrWithoutSeparator) {
    // The file is in the same place each time and only the spelling of the directory changes: a
    // missing separator has to be added, and one that is there, of either kind, has to be
    // accepted.
    for (const char* dir : {"NODE1", "NODE1\\", "NODE1/"}) {
        harness::Scenario s;
        s.file("NODE1/DOOR.SYS", fixture("GAP_STANDARD_DOC.SYS"));
        std::string d = dir;
        harness::Result r = s.run([d] {
            snprintf(door_session.drop_dir, sizeof door_session.drop_dir, "%s", d.c_str());
            harness::report("rc", read_drop_file());
            harness::report("user_name", door_session.user_name);
        });
        ASSERT_EQ(r.exit_code, harness::RETURNED) << dir;
        EXPECT_EQ(r.values.at("rc"), "0") << dir;
        EXPECT_EQ(r.values.at("user_name"), "Rick Greer") << dir;
    }
}

TEST(DropFile, MissingFileReturnsOneAndClearsTheCallerFields) {
    harness::Scenario s;
    harness::Result r = s.run([] {
        strcpy(door_session.drop_dir, "NOWHERE");
        // The old name is planted so that an empty result proves the reader cleared the field; in
        // a fresh session an untouched field could be empty anyway.
        strcpy(door_session.user_name, "stale");
        harness::report("rc", read_drop_file());
        harness::report("user_name", door_session.user_name);
    });
    ASSERT_EQ(r.exit_code, harness::RETURNED);
    EXPECT_EQ(r.values.at("rc"), "1");
    EXPECT_EQ(r.values.at("user_name"), "");
}

}  // namespace
