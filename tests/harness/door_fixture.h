// Door set-ups for scenarios: the files a door needs in the scenario's
// directory, each replaceable afterwards with Scenario::file, and a look at
// the files a run leaves there.
//
// Index
//   dos_lines        lines joined with CR LF, the DOS line end
//   config           a PENDREL.CNF for the scenario's directory
//   drop_file        the DOOR.SYS of door(): time, rate and credit to choose
//   DoorFiles / write_door   the files of a set-up, and writing them
//   door             "Test BBS": Rick Greer at 2400 bps with ANSI, doors
//                    ONE.BAT to THREE.BAT
//   standard_door    "Pendrel Test BBS": JOHN SMITH at 38400 bps (local: 0)
//                    without ANSI, doors DOOR1.BAT to DOOR3.BAT
//   read_file / has  what a run left
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace harness {

class Scenario;

// Joins lines with CR LF, the DOS line end.
std::string dos_lines(const std::vector<std::string>& lines);

// A configuration file for the scenario's directory: the menu and door list
// named, doors doors, the BBS called bbs.
std::string config(const std::string& menu = "MENU.TXT", const std::string& list = "DOORS.LST", int doors = 3,
                   const std::string& bbs = "Test BBS");

// The drop file of door()'s session: COM0: (local) or COM1: (remote) at
// connect bps with the given minutes left and time credit (line 42), the
// standard layout otherwise.
std::string drop_file(bool remote, int minutes = 60, const std::string& connect = "2400", int credit = 0);

// The files of a door set-up.
struct DoorFiles {
    std::string config;  // PENDREL.CNF
    std::string drop;    // DOOR.SYS
    std::string menu;    // MENU.TXT
    std::vector<std::pair<std::string, std::string>>
        doors;  // each batch file's name and text, as DOORS.LST lists them
};

// Writes PENDREL.CNF, DOOR.SYS, MENU.TXT, DOORS.LST and the batch files, and
// makes COM1 a line when remote.
void write_door(Scenario& s, bool remote, const DoorFiles& files);

// The "Test BBS" door: PENDREL.CNF, DOOR.SYS, MENU.TXT, DOORS.LST with
// ONE.BAT, TWO.BAT and THREE.BAT.
void door(Scenario& s, bool remote = false);

// A minimal working door set-up for scenarios: PENDREL.CNF pointing at the
// current directory, a local (or, with remote, COM1) DOOR.SYS, a menu, a
// door list of three doors and their batch files.
void standard_door(Scenario& s, bool remote = false);

// The contents of a file in the scenario's directory, or "(absent)".
std::string read_file(const Scenario& s, const std::string& name);

// True when text occurs in haystack.
bool has(const std::string& haystack, const std::string& text);

}  // namespace harness
