// The door menu: the program entry, the configuration file, the door list,
// the selection loop, the hand-off through DOOR.BAT and the exit banner.
#include "app/door_menu.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "console/paging.h"
#include "console/screen_guard.h"
#include "platform/dos.h"
#include "platform/session_log.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "session/utility.h"

int16_t door_count = 0;
char menu_file[80];
char door_list_file[80];
FILE* door_list = nullptr;
char door_choice[50];

// The configuration file read when no path is given.
static const char DEFAULT_CONFIG_PATH[] = "PENDREL.CNF";
// Scratch line for the discard of a line's rest: up to 98 characters.
constexpr int REST_SIZE = 99;
// The prompt and the looked-up name: a name of up to 249 characters.
constexpr int LINE_BUFFER_SIZE = 250;
// The hand-off command "COPY %s DOOR.BAT": a name of up to 69 characters.
constexpr int COMMAND_SIZE = 84;
// Longest BBS name kept from configuration line 2.
constexpr int BBS_NAME_WIDTH = 58;
// Ticks the invalid-selection message stays up (about two seconds).
constexpr uint16_t INVALID_PAUSE_TICKS = 36;
// Ticks the exit banner stays up (about one second).
constexpr uint16_t BANNER_PAUSE_TICKS = 18;
// The version the exit banner shows.
constexpr int VERSION_MAJOR = 1;
constexpr int VERSION_MINOR = 0;
static const char VERSION_SUFFIX[] = " ";
static const char BUILD_DATE[] = "08/31/90";

char line_buffer[LINE_BUFFER_SIZE];

// Reads the rest of the current line (up to 98 characters) and drops it.
static void discard_rest(FILE* file) {
    char rest[REST_SIZE];
    if (fgets(rest, sizeof rest, file) == nullptr) rest[0] = '\0';
}

// Reads configuration line 1's word, keeping its first 49 characters in
// drop_dir; the rest of a longer word is read and dropped.
static void read_drop_dir_word(FILE* file) {
    static_assert(sizeof door_session.drop_dir == 50, "the width below is drop_dir's");
    if (fscanf(file, "%49s", door_session.drop_dir) == 1) fscanf(file, "%*[^ \t\n\v\f\r]");
}

// Reads a decimal number (base 10) or a hexadecimal one (base 16) into
// *value; leaves it unchanged when the next word is not a number.
static void read_number(FILE* file, int base, long* value) {
    long read = 0;
    unsigned long read_hex = 0;
    if (base == 16) {
        if (fscanf(file, "%lx", &read_hex) == 1) *value = static_cast<long>(read_hex);
    } else if (fscanf(file, "%ld", &read) == 1) {
        *value = read;
    }
}

// Removes the last character of text, whatever it is (normally the line end).
static void drop_last_char(char* text) {
    size_t length = strlen(text);
    if (length > 0) text[length - 1] = '\0';
}

// Reads a whole line of up to limit characters, line end included, then
// removes its last character, and keeps at most width characters in field.
static void read_whole_line(FILE* file, int limit, char* field, int width) {
    char line[REST_SIZE];
    if (fgets(line, limit + 1, file) == nullptr) return;
    drop_last_char(line);
    size_t length = strnlen(line, width);
    memcpy(field, line, length);
    field[length] = '\0';
}

// Opens the configuration file and reads lines 1 to 5; returns the stream at
// line 6. Prints "Could Not Read" and exits with code 1 when it cannot be opened.
FILE* read_config_header(const char* path) {
    DoorSession& s = door_session;
    long value = 0;
    FILE* file = dos_fopen(path, "rt");
    if (file == nullptr) {
        pre_session_printf("\n\nCould Not Read %s\n", path);
        note_session_outcome("fault: could not read %s", path);
        session_log_end(noted_session_outcome(), EXIT_CANNOT_OPEN);
        dos_exit(EXIT_CANNOT_OPEN);
    }
    read_drop_dir_word(file);
    discard_rest(file);
    read_whole_line(file, REST_SIZE - 1, s.bbs_name, BBS_NAME_WIDTH);
    read_number(file, 10, &value);
    s.pcboard_flag = value != 0 ? 1 : 0;
    discard_rest(file);
    value = 0;
    read_number(file, 10, &value);
    s.custom_irq = static_cast<int16_t>(value);
    discard_rest(file);
    value = 0;
    read_number(file, 16, &value);
    s.custom_base = static_cast<uint16_t>(value);
    discard_rest(file);
    return file;
}

// Reads configuration lines 6 to 8 (door count, menu file, door list) and
// closes the file.
static void read_config_rest(FILE* file) {
    long value = 0;
    read_number(file, 10, &value);
    door_count = clamp16(value);  // 99999 doors offer 1 to 32767, not a negative range
    discard_rest(file);
    if (fgets(menu_file, sizeof menu_file, file) == nullptr) menu_file[0] = '\0';
    if (fgets(door_list_file, sizeof door_list_file, file) == nullptr) door_list_file[0] = '\0';
    fclose(file);
    drop_last_char(menu_file);
    drop_last_char(door_list_file);
}

// Tells the sysop's error in bright red with a beep and ends through the
// exit banner with code -1.
static void missing_file_exit(const char* message, const char* name) {
    note_session_outcome("fault: %s missing", name);
    put_color(color_bright_red);
    put_string(message, 1, 1);
    exit_with_banner(EXIT_MISSING_FILE);
}

// Checks that the menu file and the door list are there and opens the door list.
static void open_door_files() {
    if (file_missing(menu_file) != 0)
        missing_file_exit("\r\nPlease Notify Sysop! Unable to Locate Menu File!\r\n", menu_file);
    if (file_missing(door_list_file) != 0)
        missing_file_exit("\r\nPlease Notify Sysop! Unable to Locate Data File!\r\n", door_list_file);
    door_list = dos_fopen(door_list_file, "rt");
    if (door_list == nullptr)
        missing_file_exit("\r\nPlease Notify Sysop! Unable to Open Data File!\r\n", door_list_file);
}

// Shows the prompt: in colour with ANSI, plain without.
static void show_prompt() {
    if (ansi_mode != 0)
        snprintf(line_buffer, sizeof line_buffer, "%sWhich Door Would You Like To Enter ?%s (1 - %d) ",
                 color_bright_green, color_bright_white, door_count);
    else
        snprintf(line_buffer, sizeof line_buffer, "Which Door Would You Like To Enter ? (1 - %d) ",
                 door_count);
    put_string(line_buffer, 0, 0);
}

// Reads the next word of the door list into line_buffer. Returns false at
// the end of the file; *too_long is set when the word did not fit.
static bool read_door_word(bool* too_long) {
    char word[LINE_BUFFER_SIZE];
    static_assert(LINE_BUFFER_SIZE == 250, "the width below is the buffer's");
    if (fscanf(door_list, "%249s", word) != 1) return false;
    int next = fgetc(door_list);
    *too_long = next != EOF && !isspace(next);
    if (*too_long) fscanf(door_list, "%*s");
    else if (next != EOF) ungetc(next, door_list);
    strcpy(line_buffer, word);
    return true;
}

// Looks up door n in the door list: the n-th word, or the word beginning
// with "9" that ends the list, or the last word when the file ends first.
// Returns false when no usable name was found (no word, or one too long).
static bool look_up_door(int n) {
    bool too_long = false;
    line_buffer[0] = '\0';
    for (int i = 1; i <= n; ++i) {
        bool word_too_long = false;
        if (!read_door_word(&word_too_long)) break;
        too_long = word_too_long;
        if (line_buffer[0] == '9') break;
    }
    return !too_long && line_buffer[0] != '\0';
}

// Tells the caller the door file is missing and waits for a key; the next
// lookup starts at the top of the door list again.
static void door_file_missing() {
    put_color(color_bright_red);
    put_string("\r\nPlease Notify SysOp! Unable to Door File!", 1, 1);
    rewind(door_list);
    new_lines(1);
    press_any_key();
}

// Copies the chosen door's file to DOOR.BAT and ends with code -99. A name
// that does not fit the command is reported as missing, and so is a copy
// that failed (the disk refused DOOR.BAT): errorlevel 157 would make the
// BBS run whatever DOOR.BAT there is, so the caller is asked again instead.
static void hand_off_door() {
    char command[COMMAND_SIZE];
    int length = snprintf(command, sizeof command, "COPY %s DOOR.BAT", line_buffer);
    if (length < 0 || length >= COMMAND_SIZE || file_missing(line_buffer) != 0) {
        door_file_missing();
        return;
    }
    if (dos_system(command) != 0) {
        door_file_missing();
        return;
    }
    fclose(door_list);
    door_list = nullptr;
    exit_with_banner(EXIT_DOOR_CHOSEN);
}

// One pass of the selection loop: menu, prompt, answer, and what it asks for.
static void selection_pass() {
    local_clear();
    display_file(menu_file);
    show_prompt();
    door_choice[0] = ' ';
    door_choice[1] = '\0';
    line_input(door_choice);
    if (door_choice[0] == 'C') {
        ansi_mode = ansi_mode != 0 ? 0 : 1;
        return;
    }
    if (door_choice[0] == 'X') {
        note_session_outcome("left with X");
        exit_with_banner(EXIT_NORMAL);
    }
    int n = atoi(door_choice);
    if (n < 1 || n > door_count) {
        put_color(color_bright_red);
        put_string("\r\nInvalid Selection!\r\n", 1, 1);
        tick_delay(INVALID_PAUSE_TICKS);
        return;
    }
    if (!look_up_door(n)) {
        door_file_missing();
        return;
    }
    note_session_outcome("door %d chosen (%s)", n, line_buffer);
    hand_off_door();
}

// Program entry: configuration, session start, door files, then the loop.
int door_main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : DEFAULT_CONFIG_PATH;
    FILE* config = read_config_header(path);
    door_startup();
    read_config_rest(config);
    open_door_files();
    for (;;) selection_pass();
}

// Shows the exit banner and ends through door_shutdown(code).
void exit_with_banner(int16_t code) {
    char version[LINE_BUFFER_SIZE];
    clear_screen();
    put_color(color_bright_cyan);
    put_string("\r\nPendrel ", 0, 0);
    snprintf(version, sizeof version, "v%d.%d %s\r\nCompile Date - %s", VERSION_MAJOR, VERSION_MINOR,
             VERSION_SUFFIX, BUILD_DATE);
    put_string(version, 0, 1);
    put_string("A door menu for bulletin-board systems\r\n", 0, 1);
    tick_delay(BANNER_PAUSE_TICKS);
    door_shutdown(code);
}
