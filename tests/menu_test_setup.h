// A small door set-up for the menu, start-up and supervision tests: a
// configuration file, a drop file, a menu and a door list in the scenario's
// directory, each replaceable.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace menu_test {

// The drop file of a session: COM0: (local) or COM1: (remote) at 2400 bps
// with the given minutes left and time credit (line 42), the standard layout
// otherwise.
inline std::string drop_file(bool remote, int minutes = 60, const std::string& connect = "2400", int credit = 0)
{
    std::vector<std::string> l = {
        remote ? "COM1:" : "COM0:", connect, "8", "1", connect, "Y", "Y", "Y", "Y", "Rick Greer",
        "Lewisville, Tx.", "214 221-7814", "214 221-7815", "SECRET", "110", "1456", "03/14/88", "7560",
        std::to_string(minutes), "GR", "0", "Y", "1,2,3,4,5,6,7", "7", "01/01/99", "1", "Y", "3", "4", "0",
        "999999", "10/22/88", ".", ".", "Michael", "Stud", "00:05", "Y", "N", "Y", "14", std::to_string(credit), "07/07/90",
        "14:32", "07:30", "6", "3", "23456", "76329", "A File Sucker", "10", "10283"};
    std::string text;
    for (const auto& line : l)
        text += line + "\r\n";
    return text;
}

// A configuration file for the scenario's directory.
inline std::string config(const std::string& menu = "MENU.TXT", const std::string& list = "DOORS.LST",
                          int doors = 3, const std::string& bbs = "Test BBS")
{
    return ".\r\n" + bbs + "\r\n0\r\n4\r\n3E8\r\n" + std::to_string(doors) + "\r\n" + menu + "\r\n" + list +
           "\r\n";
}

// Writes the whole door: PENDREL.CNF, DOOR.SYS, MENU.TXT, DOORS.LST with
// ONE.BAT, TWO.BAT and THREE.BAT.
inline void door(harness::Scenario& s, bool remote = false)
{
    s.remote = remote;
    s.file("PENDREL.CNF", config());
    s.file("DOOR.SYS", drop_file(remote));
    s.file("MENU.TXT", "The door menu\r\n 1) One\r\n 2) Two\r\n 3) Three\r\n");
    s.file("DOORS.LST", "ONE.BAT\r\nTWO.BAT\r\nTHREE.BAT\r\n");
    s.file("ONE.BAT", "one\r\n");
    s.file("TWO.BAT", "two\r\n");
    s.file("THREE.BAT", "three\r\n");
}

// The contents of a file in the scenario's directory, or "(absent)".
inline std::string read_file(const harness::Scenario& s, const std::string& name)
{
    std::ifstream in(s.dir + "/" + name, std::ios::binary);
    if (!in)
        return "(absent)";
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// True when text occurs in haystack.
inline bool has(const std::string& haystack, const std::string& text)
{
    return haystack.find(text) != std::string::npos;
}

}  // namespace menu_test
