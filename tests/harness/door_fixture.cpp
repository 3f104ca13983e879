// The door set-ups of the scenario tests.
#include "tests/harness/door_fixture.h"

#include <fstream>
#include <sstream>

#include "tests/harness/harness.h"

namespace harness {

// Joins lines with CR LF.
std::string dos_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// A configuration file for the scenario's directory.
std::string config(const std::string& menu, const std::string& list, int doors, const std::string& bbs) {
    return ".\r\n" + bbs + "\r\n0\r\n4\r\n3E8\r\n" + std::to_string(doors) + "\r\n" + menu + "\r\n" + list +
           "\r\n";
}

// The drop file of door()'s session.
std::string drop_file(bool remote, int minutes, const std::string& connect, int credit) {
    // A table laid out by hand: the formatter leaves it as it is.
    // clang-format off
    return dos_lines({
        remote ? "COM1:" : "COM0:", connect, "8", "1", connect, "Y", "Y", "Y", "Y", "Rick Greer",
        "Lewisville, Tx.", "214 221-7814", "214 221-7815", "SECRET", "110", "1456", "03/14/88", "7560",
        std::to_string(minutes), "GR", "0", "Y", "1,2,3,4,5,6,7", "7", "01/01/99", "1", "Y", "3", "4", "0",
        "999999", "10/22/88", ".", ".", "Michael", "Stud", "00:05", "Y", "N", "Y", "14", std::to_string(credit), "07/07/90",
        "14:32", "07:30", "6", "3", "23456", "76329", "A File Sucker", "10", "10283"});
    // clang-format on
}

// The set-up's files, and COM1 when remote.
void write_door(Scenario& s, bool remote, const DoorFiles& files) {
    s.remote = remote;
    s.file("PENDREL.CNF", files.config);
    s.file("DOOR.SYS", files.drop);
    s.file("MENU.TXT", files.menu);
    std::vector<std::string> list;
    for (const auto& [name, text] : files.doors) list.push_back(name);
    s.file("DOORS.LST", dos_lines(list));
    for (const auto& [name, text] : files.doors) s.file(name, text);
}

// The "Test BBS" door and its three batch files.
void door(Scenario& s, bool remote) {
    write_door(s, remote,
               {config(),
                drop_file(remote),
                "The door menu\r\n 1) One\r\n 2) Two\r\n 3) Three\r\n",
                {{"ONE.BAT", "one\r\n"}, {"TWO.BAT", "two\r\n"}, {"THREE.BAT", "three\r\n"}}});
}

// PENDREL.CNF, DOOR.SYS, MENU.TXT, DOORS.LST and three door batch files.
void standard_door(Scenario& s, bool remote) {
    const std::string rate = remote ? "38400" : "0";
    // A table laid out by hand: the formatter leaves it as it is.
    // clang-format off
    const std::string drop = dos_lines({
        remote ? "COM1:" : "COM0:",  // 1 port
        rate,                        // 2 connect rate
        "8",                         // 3 data bits
        "1",                         // 4 node
        rate,                        // 5 port rate
        "Y", "Y", "Y", "Y",          // 6-9 screen, printer, page bell, caller alarm
        "JOHN SMITH",                // 10 caller
        "Springfield, IL",           // 11 city
        "555-123-4567",              // 12 home phone
        "555-765-4321",              // 13 business phone
        "SECRET",                    // 14 password
        "100",                       // 15 security level
        "42",                        // 16 times on
        "12/01/26",                  // 17 last call
        "3600",                      // 18 seconds left
        "60",                        // 19 minutes left
        "NG",                        // 20 graphics
        "23",                        // 21 page length
        "N",                         // 22 expert
        "1,2,3",                     // 23 conferences
        "1",                         // 24 conference
        "12/31/27",                  // 25 expiry
        "17",                        // 26 record number
        "Z",                         // 27 protocol
        "5", "10", "0", "1000",      // 28-31 uploads, downloads, today's K, limit
        "01/01/70",                  // 32 birth date
        "C:\\BBS",                   // 33 main directory
        "C:\\BBS\\GEN",              // 34 general directory
        "Sysop Jones",               // 35 sysop
        "Johnny",                    // 36 alias
        "00:00",                     // 37 event time
        "Y", "Y",                    // 38-39 error correction, ANSI in NG
        "Y",                         // 40 record locking
        "14",                        // 41 default colour
        "0",                         // 42 time credit
        "12/20/26",                  // 43 last new-files scan
        "12:00", "11:00",            // 44-45 this call, last call
        "999", "0",                  // 46-47 daily files, files today
        "100", "200",                // 48-49 K up, K down
        "A comment",                 // 50 comment
        "3", "7",                    // 51-52 doors opened, messages left
    });
    // clang-format on
    write_door(
        s, remote,
        {config("MENU.TXT", "DOORS.LST", 3, "Pendrel Test BBS"),
         drop,
         dos_lines({"Pendrel Test Menu", "", "  1) First Door", "  2) Second Door", "  3) Third Door", ""}),
         {{"DOOR1.BAT", dos_lines({"@ECHO OFF", "REM first door", "FIRST.EXE"})},
          {"DOOR2.BAT", dos_lines({"@ECHO OFF", "REM second door", "SECOND.EXE"})},
          {"DOOR3.BAT", dos_lines({"@ECHO OFF", "REM third door", "THIRD.EXE"})}}});
}

// A file of the scenario's directory, or "(absent)".
std::string read_file(const Scenario& s, const std::string& name) {
    std::ifstream in(s.dir + "/" + name, std::ios::binary);
    if (!in) return "(absent)";
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// True when text occurs in haystack.
bool has(const std::string& haystack, const std::string& text) {
    return haystack.find(text) != std::string::npos;
}

}  // namespace harness
