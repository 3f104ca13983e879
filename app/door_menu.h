// The door menu: program entry, configuration file, door list, the selection
// loop, the hand-off through DOOR.BAT and the exit banner.
#pragma once
#include <cstdint>
#include <cstdio>

extern int16_t door_count;       // configuration line 6: highest door number
extern char menu_file[80];       // configuration line 7
extern char door_list_file[80];  // configuration line 8
extern FILE* door_list;          // the open door list
extern char door_choice[50];     // the caller's answer
extern char line_buffer[250];    // the prompt, the door name of a lookup

// Program entry: the configuration path is the first argument, or PENDREL.CNF.
int door_main(int argc, char** argv);

// Opens the configuration file and reads lines 1 to 5 into door_session;
// returns the stream at line 6. Exits with code 1 when it cannot be opened.
FILE* read_config_header(const char* path);

// Shows the exit banner and ends through door_shutdown(code).
[[noreturn]] void exit_with_banner(int16_t code);
