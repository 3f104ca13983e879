// The door menu: program entry, configuration file, door list, the selection
// loop, the hand-off through DOOR.BAT and the exit banner.
#pragma once
#include <cstdint>
#include <cstdio>

// The door menu's own state: configuration lines 6 to 8 (lines 1 to 5 go
// into door_session, which the session frame reads), the open door list and
// the caller's answer. All zero at load.
struct DoorMenu {
    int16_t door_count = 0;        // line 6: highest door number offered
    char menu_file[80] = {};       // line 7: the menu text file (a path of up to 78 characters)
    char door_list_file[80] = {};  // line 8: the door list (a path of up to 78 characters)
    FILE* door_list = nullptr;     // the door list, open from before the loop to the hand-off
    char door_choice[50] = {};     // the caller's answer
    char line_buffer[250] = {};    // the prompt, and the name a lookup reads (up to 249 characters)
};
extern DoorMenu door_menu;

// Program entry: the configuration path is the first argument, or PENDREL.CNF.
int door_main(int argc, char** argv);

// The configuration path of a command line: its first argument, or PENDREL.CNF.
const char* config_path(int argc, char** argv);

// Opens the configuration file and reads lines 1 to 5 into door_session;
// returns the stream at line 6. Exits with code 1 when it cannot be opened.
FILE* read_config_header(const char* path);

// The configuration read in two steps without acting on what is found (the
// set-up check's way in; read_config_header and door_main use them):
// open_config opens the file and reads lines 1 to 5 (nullptr when it cannot
// be opened); read_config_rest reads lines 6 to 8 and closes the file.
FILE* open_config(const char* path);
void read_config_rest(FILE* file);

// Looks up door n in the open door list (door_menu.door_list, read from
// where it stands) into door_menu.line_buffer: the n-th word, or the word
// beginning with "9" that ends the list, or the last word when the file
// ends first. False when no usable name was found.
bool look_up_door(int n);

// True when a door file name fits the hand-off command and the file is
// present, as the hand-off requires.
bool door_file_present(const char* name);

// Shows the exit banner and ends through door_shutdown(code).
[[noreturn]] void exit_with_banner(int16_t code);
