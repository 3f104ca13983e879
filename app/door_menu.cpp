// The door menu: the program entry, the configuration file, the door list,
// the selection loop, the hand-off through DOOR.BAT and the exit banner.
#include "app/door_menu.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "caller/input.h"
#include "caller/local_screen.h"
#include "caller/output.h"
#include "caller/paging.h"
#include "platform/dos.h"
#include "platform/session_log.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "session/utility.h"

DoorMenu door_menu;

// The configuration file read when no path is given.
static const char DEFAULT_CONFIG_PATH[] = "PENDREL.CNF";
// Scratch line for the discard of a line's rest: up to 98 characters.
constexpr int REST_SIZE = 99;
// The prompt and the looked-up name: a name of up to 249 characters.
constexpr int LINE_BUFFER_SIZE = sizeof DoorMenu::line_buffer;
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

// How one configuration line is read. Every rule but text reads its value
// first and then the rest of the line (up to 98 characters), which it drops.
enum class ConfigRule : uint8_t {
    directory,        // line 1: a word, its first characters kept, the rest of a longer word dropped
    text,             // the whole line up to its limit; its last character removed, the rest cut to the field
    flag,             // a decimal number: 1 when it is not 0 (a line without one leaves 0)
    decimal_low16,    // a decimal number, its low 16 bits
    hex_low16,        // a hexadecimal number, its low 16 bits
    decimal_clamped,  // a decimal number, held to the signed 16-bit range
};

// One row of the configuration layout: the rule and the field it fills.
struct ConfigLine {
    ConfigRule rule;
    char* text = nullptr;                 // directory, text: the field
    int limit = 0;                        // text: the longest line read, line end included
    int width = 0;                        // directory, text: the characters the field keeps
    int16_t* number = nullptr;            // decimal_low16, decimal_clamped
    uint16_t* unsigned_number = nullptr;  // hex_low16
    uint8_t* flag = nullptr;              // flag
};

// Lines read before the door session starts (1 to 5) and in all.
constexpr int CONFIG_HEADER_LINES = 5;
constexpr int CONFIG_LINES = 8;
// Longest lines 2, 7 and 8 as read; widths of the fields they fill.
constexpr int BBS_NAME_LIMIT = REST_SIZE - 1;
constexpr int PATH_LINE_LIMIT = 79;
constexpr int DROP_DIR_WIDTH = 49;
constexpr int PATH_WIDTH = 78;

static DoorSession& cs = door_session;

// The eight lines of the configuration file, in order.
// clang-format off
static const ConfigLine config_layout[CONFIG_LINES] = {
    {.rule = ConfigRule::directory, .text = cs.drop_dir, .width = DROP_DIR_WIDTH},                                // 1 drop-file directory
    {.rule = ConfigRule::text, .text = cs.bbs_name, .limit = BBS_NAME_LIMIT, .width = BBS_NAME_WIDTH},            // 2 BBS name
    {.rule = ConfigRule::flag, .flag = &cs.pcboard_flag},                                                         // 3 host flag
    {.rule = ConfigRule::decimal_low16, .number = &cs.custom_irq},                                                // 4 IRQ
    {.rule = ConfigRule::hex_low16, .unsigned_number = &cs.custom_base},                                          // 5 port base
    {.rule = ConfigRule::decimal_clamped, .number = &door_menu.door_count},                                       // 6 doors
    {.rule = ConfigRule::text, .text = door_menu.menu_file, .limit = PATH_LINE_LIMIT, .width = PATH_WIDTH},       // 7 menu
    {.rule = ConfigRule::text, .text = door_menu.door_list_file, .limit = PATH_LINE_LIMIT, .width = PATH_WIDTH},  // 8 list
};
// clang-format on
static_assert(sizeof door_session.drop_dir == DROP_DIR_WIDTH + 1 &&
                  sizeof door_session.bbs_name > BBS_NAME_WIDTH &&
                  sizeof door_menu.menu_file == PATH_WIDTH + 2,
              "the widths above are the fields'");

// Reads the rest of the current line (up to 98 characters) and drops it.
static void discard_rest(FILE* file) {
    char rest[REST_SIZE];
    if (fgets(rest, sizeof rest, file) == nullptr) rest[0] = '\0';
}

// Reads a word, keeping its first width characters in field; the rest of a
// longer word is read and dropped.
static void read_word(FILE* file, char* field, int width) {
    char format[16];
    snprintf(format, sizeof format, "%%%ds", width);
    if (fscanf(file, format, field) == 1) fscanf(file, "%*[^ \t\n\v\f\r]");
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
// A file that has ended leaves the field as it was.
static void read_whole_line(FILE* file, int limit, char* field, int width) {
    char line[REST_SIZE];
    if (fgets(line, limit + 1, file) == nullptr) return;
    drop_last_char(line);
    size_t length = strnlen(line, width);
    memcpy(field, line, length);
    field[length] = '\0';
}

// Reads one configuration line by its rule.
static void read_config_line(FILE* file, const ConfigLine& line) {
    long value = 0;
    switch (line.rule) {
    case ConfigRule::text: read_whole_line(file, line.limit, line.text, line.width); return;
    case ConfigRule::directory: read_word(file, line.text, line.width); break;
    case ConfigRule::flag:
        read_number(file, 10, &value);
        *line.flag = value != 0 ? 1 : 0;
        break;
    case ConfigRule::decimal_low16:
        read_number(file, 10, &value);
        *line.number = static_cast<int16_t>(value);
        break;
    case ConfigRule::hex_low16:
        read_number(file, 16, &value);
        *line.unsigned_number = static_cast<uint16_t>(value);
        break;
    case ConfigRule::decimal_clamped:
        read_number(file, 10, &value);
        *line.number = clamp16(value);  // 99999 doors offer 1 to 32767, not a negative range
        break;
    }
    discard_rest(file);
}

// Reads configuration lines first to last (counting from 1).
static void read_config_lines(FILE* file, int first, int last) {
    for (int line = first; line <= last; ++line) read_config_line(file, config_layout[line - 1]);
}

// The first argument, or PENDREL.CNF.
const char* config_path(int argc, char** argv) { return argc > 1 ? argv[1] : DEFAULT_CONFIG_PATH; }

// Opens the configuration file and reads lines 1 to 5; returns the stream at
// line 6, or nullptr when it cannot be opened.
FILE* open_config(const char* path) {
    FILE* file = dos_fopen(path, "rt");
    if (file != nullptr) read_config_lines(file, 1, CONFIG_HEADER_LINES);
    return file;
}

// Opens the configuration file and reads lines 1 to 5; returns the stream at
// line 6. Prints "Could Not Read" and exits with code 1 when it cannot be opened.
FILE* read_config_header(const char* path) {
    FILE* file = open_config(path);
    if (file == nullptr) {
        pre_session_printf("\n\nCould Not Read %s\n", path);
        note_file_fault();
        session_log_end(noted_session_outcome(), EXIT_CANNOT_OPEN);
        dos_exit(EXIT_CANNOT_OPEN);
    }
    return file;
}

// Reads configuration lines 6 to 8 (door count, menu file, door list) and
// closes the file.
void read_config_rest(FILE* file) {
    read_config_lines(file, CONFIG_HEADER_LINES + 1, CONFIG_LINES);
    fclose(file);
}

// The caller's and the sysop's words for a menu file or door list that is
// missing or cannot be read.
static const char MENU_MISSING_MESSAGE[] = "\r\nPlease Notify Sysop! Unable to Locate Menu File!\r\n";
static const char LIST_MISSING_MESSAGE[] = "\r\nPlease Notify Sysop! Unable to Locate Data File!\r\n";
static const char LIST_UNOPENED_MESSAGE[] = "\r\nPlease Notify Sysop! Unable to Open Data File!\r\n";

// Tells the error in bright red with a beep (the sysop alone learns which
// file failed and why) and ends through the exit banner with code -1.
static void missing_file_exit(const char* message) {
    note_file_fault();
    put_color(color_bright_red);
    put_string(message, BEEP, NEWLINE);
    exit_with_banner(EXIT_MISSING_FILE);
}

// Checks that the menu file and the door list are there and opens the door
// list. A menu that is there but cannot be read is found when it is shown.
static void open_door_files() {
    if (file_missing(door_menu.menu_file) != 0) missing_file_exit(MENU_MISSING_MESSAGE);
    if (file_missing(door_menu.door_list_file) != 0) missing_file_exit(LIST_MISSING_MESSAGE);
    door_menu.door_list = dos_fopen(door_menu.door_list_file, "rt");
    if (door_menu.door_list == nullptr) missing_file_exit(LIST_UNOPENED_MESSAGE);
}

// Shows the prompt: in colour with ANSI, plain without.
static void show_prompt() {
    if (ansi_mode != 0)
        snprintf(door_menu.line_buffer, sizeof door_menu.line_buffer,
                 "%sWhich Door Would You Like To Enter ?%s (1 - %d) ", color_bright_green, color_bright_white,
                 door_menu.door_count);
    else
        snprintf(door_menu.line_buffer, sizeof door_menu.line_buffer,
                 "Which Door Would You Like To Enter ? (1 - %d) ", door_menu.door_count);
    put_string(door_menu.line_buffer, NO_BEEP, NO_NEWLINE);
}

// Reads the next word of the door list into door_menu.line_buffer. Returns false at
// the end of the file; *too_long is set when the word did not fit.
static bool read_door_word(bool* too_long) {
    char word[LINE_BUFFER_SIZE];
    static_assert(LINE_BUFFER_SIZE == 250, "the width below is the buffer's");
    if (fscanf(door_menu.door_list, "%249s", word) != 1) return false;
    int next = fgetc(door_menu.door_list);
    *too_long = next != EOF && !isspace(next);
    if (*too_long) fscanf(door_menu.door_list, "%*s");
    else if (next != EOF) ungetc(next, door_menu.door_list);
    strcpy(door_menu.line_buffer, word);
    return true;
}

// Looks up door n in the door list: the n-th word, or the word beginning
// with "9" that ends the list, or the last word when the file ends first.
// Returns false when no usable name was found (no word, or one too long).
bool look_up_door(int n) {
    bool too_long = false;
    door_menu.line_buffer[0] = '\0';
    for (int i = 1; i <= n; ++i) {
        bool word_too_long = false;
        if (!read_door_word(&word_too_long)) break;
        too_long = word_too_long;
        if (door_menu.line_buffer[0] == '9') break;
    }
    return !too_long && door_menu.line_buffer[0] != '\0';
}

// Tells the caller the door file is missing and waits for a key; the next
// lookup starts at the top of the door list again.
static void door_file_missing() {
    put_color(color_bright_red);
    put_string("\r\nPlease Notify SysOp! Unable to Door File!", BEEP, NEWLINE);
    rewind(door_menu.door_list);
    new_lines(1);
    press_any_key();
}

// Shows the sysop alone, on the local screen, the file the last failed file
// service was given and why ("DOOR9.BAT: No such file or directory").
static void show_file_fault() {
    char text[LINE_BUFFER_SIZE];
    DosExtendedError error = dos_extended_error();
    snprintf(text, sizeof text, "%s: %s\r\n", error.path, error.reason);
    local_print(text);
}

// Formats the hand-off command for name; false when the name does not fit.
static bool hand_off_command(const char* name, char (&command)[COMMAND_SIZE]) {
    int length = snprintf(command, sizeof command, "COPY %s DOOR.BAT", name);
    return length >= 0 && length < COMMAND_SIZE;
}

// True when name fits the hand-off command and the file is present.
bool door_file_present(const char* name) {
    char command[COMMAND_SIZE];
    return hand_off_command(name, command) && file_missing(name) == 0;
}

// Copies the chosen door's file to DOOR.BAT and ends with code -99. A name
// that does not fit the command is reported as missing, and so is a copy
// that failed (the door file could not be read, the disk refused DOOR.BAT):
// errorlevel 157 would make the BBS run whatever DOOR.BAT there is, so the
// caller is asked again instead. The sysop sees why on the local screen.
static void hand_off_door() {
    char command[COMMAND_SIZE];
    if (!hand_off_command(door_menu.line_buffer, command)) {
        door_file_missing();
        return;
    }
    if (file_missing(door_menu.line_buffer) != 0) {
        show_file_fault();
        door_file_missing();
        return;
    }
    if (dos_system(command) != 0) {
        door_file_missing();
        return;
    }
    fclose(door_menu.door_list);
    door_menu.door_list = nullptr;
    exit_with_banner(EXIT_DOOR_CHOSEN);
}

// One pass of the selection loop: menu, prompt, answer, and what it asks for.
static void selection_pass() {
    local_clear();
    display_file(door_menu.menu_file);
    if (paging.display_failed != 0) missing_file_exit(MENU_MISSING_MESSAGE);
    show_prompt();
    door_menu.door_choice[0] = ' ';
    door_menu.door_choice[1] = '\0';
    line_input(door_menu.door_choice);
    if (door_menu.door_choice[0] == 'C') {
        ansi_mode = ansi_mode != 0 ? 0 : 1;
        return;
    }
    if (door_menu.door_choice[0] == 'X') {
        note_session_outcome("left with X");
        exit_with_banner(EXIT_NORMAL);
    }
    int n = atoi(door_menu.door_choice);
    if (n < 1 || n > door_menu.door_count) {
        put_color(color_bright_red);
        put_string("\r\nInvalid Selection!\r\n", BEEP, NEWLINE);
        tick_delay(INVALID_PAUSE_TICKS);
        return;
    }
    if (!look_up_door(n)) {
        door_file_missing();
        return;
    }
    note_session_outcome("door %d chosen (%s)", n, door_menu.line_buffer);
    hand_off_door();
}

// Program entry: configuration, session start, door files, then the loop.
// Lines 1 to 5 of the configuration file are read before the session
// starts, because start-up needs them (the drop file's directory, the BBS
// name for the farewell, the host flag for the drop-file rules, the port's
// IRQ and base); lines 6 to 8 only concern the menu and are read from the
// same open file once the session is up, so that a menu or door list that
// is missing is told to the caller and the sysop through the session.
int door_main(int argc, char** argv) {
    FILE* config = read_config_header(config_path(argc, argv));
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
    put_string("\r\nPendrel ", NO_BEEP, NO_NEWLINE);
    snprintf(version, sizeof version, "v%d.%d %s\r\nCompile Date - %s", VERSION_MAJOR, VERSION_MINOR,
             VERSION_SUFFIX, BUILD_DATE);
    put_string(version, NO_BEEP, NEWLINE);
    put_string("A door menu for bulletin-board systems\r\n", NO_BEEP, NEWLINE);
    tick_delay(BANNER_PAUSE_TICKS);
    door_shutdown(code);
}
