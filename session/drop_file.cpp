// The session record and the drop-file reader.
//
// DOOR.SYS is read line by line. Each of its 52 lines feeds only its own
// field, by the rule its row of drop_layout gives, applied to that line's
// text alone: a blank line, or a line without the number or word its rule
// expects, leaves the field as it was, and never moves a later value onto the
// wrong field. Every line is read whole, whatever its length, and cut to its
// field. Lines 1 to 35 (the core block) are always read; lines 36 to 52 (the
// extended block) only when the file goes on after line 35.
#include "session/door_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "caller/output.h"
#include "caller/paging.h"
#include "platform/dos.h"
#include "session/utility.h"

// How one drop-file line is read and where its value goes.
enum class DropRule : uint8_t {
    skip,            // read, not stored
    word,            // the first word, cut to the field
    line,            // the line's text, cut to the field
    line_keep_end,   // the line's text cut to the field, its line end kept
    line_prefix,     // the first characters of the line, line end included
    rate16,          // a decimal rate, its low 16 bits (38400 reads back unsigned)
    number16,        // a decimal number, held to the signed 16-bit range
    number32,        // a decimal number, held to the signed 32-bit range
    yes_no,          // 1 when the first character of the word is "Y", else 0
    port,            // line 1: COMn:, COM0: for a local session
    port_rate,       // line 5: N copies the connect rate, Y is 19200
    caller_name,     // line 10: full name, then first and last name
    graphics,        // line 20: ANSI only for exactly "GR"
    record_locking,  // line 40: "N" clears the node number
};

// One row of the drop-file layout. Text fields give their width in
// characters (the buffer holds one more for the NUL); number and flag fields
// point at a 16-bit, 32-bit or byte field.
struct DropLine {
    DropRule rule;
    char* text = nullptr;
    uint8_t width = 0;
    int16_t* number16 = nullptr;
    int32_t* number32 = nullptr;
    uint8_t* flag = nullptr;
};

// Lines of the core block and of the whole layout.
constexpr int CORE_LINES = 35;
constexpr int DROP_LINES = 52;
// The record-locking line of the extended block.
constexpr int RECORD_LOCKING_LINE = 40;
// Longest line text kept for a rule; longer lines are cut (no field is wider).
constexpr int LINE_BUFFER_SIZE = 256;
// Room for a directory, a separator and a file name.
constexpr int PATH_BUFFER_SIZE = DROP_PATH_SIZE;
// Rate of a port line that says "Y" (locked at 19200).
constexpr uint16_t LOCKED_PORT_RATE = 19200;
// Width of first_name and last_name.
constexpr int NAME_WORD_WIDTH = 24;

static DoorSession& ds = door_session;

// The 52 lines of DOOR.SYS, in order.
static const DropLine drop_layout[DROP_LINES] = {
    {.rule = DropRule::port},                                                   // 1 COMn:
    {.rule = DropRule::rate16, .number16 = &ds.connect_baud},                   // 2 connect rate
    {.rule = DropRule::number16, .number16 = &ds.data_bits},                    // 3 data bits
    {.rule = DropRule::number16, .number16 = &ds.node_number},                  // 4 node number
    {.rule = DropRule::port_rate},                                              // 5 port rate
    {.rule = DropRule::yes_no, .flag = &ds.screen_on},                          // 6 screen
    {.rule = DropRule::yes_no, .flag = &ds.printer_on},                         // 7 printer
    {.rule = DropRule::yes_no, .flag = &ds.page_bell_on},                       // 8 page bell
    {.rule = DropRule::yes_no, .flag = &ds.caller_alarm_on},                    // 9 caller alarm
    {.rule = DropRule::caller_name, .text = ds.user_name, .width = 32},         // 10 full name
    {.rule = DropRule::line, .text = ds.city, .width = 30},                     // 11 city
    {.rule = DropRule::line, .text = ds.home_phone, .width = 14},               // 12 home phone
    {.rule = DropRule::line, .text = ds.business_phone, .width = 97},           // 13 data phone
    {.rule = DropRule::line, .text = ds.password, .width = 20},                 // 14 password
    {.rule = DropRule::number16, .number16 = &ds.security_level},               // 15 security
    {.rule = DropRule::number32, .number32 = &ds.times_on},                     // 16 times on
    {.rule = DropRule::word, .text = ds.last_date_called, .width = 8},          // 17 last call
    {.rule = DropRule::skip},                                                   // 18 seconds left
    {.rule = DropRule::number16, .number16 = &ds.minutes_remaining},            // 19 minutes left
    {.rule = DropRule::graphics},                                               // 20 GR, NG, 7E
    {.rule = DropRule::number16, .number16 = &paging.page_length},              // 21 page length
    {.rule = DropRule::yes_no, .number16 = &ds.expert_mode},                    // 22 expert
    {.rule = DropRule::skip},                                                   // 23 conferences
    {.rule = DropRule::skip},                                                   // 24 conference
    {.rule = DropRule::word, .text = ds.expiration_date, .width = 9},           // 25 expiry
    {.rule = DropRule::number32, .number32 = &ds.user_record_number},           // 26 record
    {.rule = DropRule::skip},                                                   // 27 protocol
    {.rule = DropRule::number32, .number32 = &ds.total_uploads},                // 28 uploads
    {.rule = DropRule::number32, .number32 = &ds.total_downloads},              // 29 downloads
    {.rule = DropRule::number32, .number32 = &ds.daily_download_k},             // 30 K today
    {.rule = DropRule::number32, .number32 = &ds.daily_download_limit_k},       // 31 K limit
    {.rule = DropRule::line_prefix, .text = ds.birth_date, .width = 8},         // 32 birth date
    {.rule = DropRule::word, .text = ds.main_dir, .width = 49},                 // 33 main dir
    {.rule = DropRule::word, .text = ds.gen_dir, .width = 49},                  // 34 general dir
    {.rule = DropRule::word, .text = ds.sysop_name, .width = 15},               // 35 sysop
    {.rule = DropRule::line, .text = ds.alias_name, .width = 31},               // 36 alias
    {.rule = DropRule::line_keep_end, .text = ds.event_time, .width = 10},      // 37 event time
    {.rule = DropRule::skip},                                                   // 38 error-correcting
    {.rule = DropRule::skip},                                                   // 39 ANSI in NG
    {.rule = DropRule::record_locking},                                         // 40 record locking
    {.rule = DropRule::number16, .number16 = &ds.default_color},                // 41 default colour
    {.rule = DropRule::number16, .number16 = &ds.time_adjust},                  // 42 time credits
    {.rule = DropRule::line_keep_end, .text = ds.last_scan_date, .width = 10},  // 43 last scan
    {.rule = DropRule::skip},                                                   // 44 this call
    {.rule = DropRule::skip},                                                   // 45 last call
    {.rule = DropRule::number16, .number16 = &ds.max_daily_files},              // 46 files a day
    {.rule = DropRule::number16, .number16 = &ds.files_today},                  // 47 files today
    {.rule = DropRule::number32, .number32 = &ds.total_k_uploaded},             // 48 K up
    {.rule = DropRule::number32, .number32 = &ds.total_k_downloaded},           // 49 K down
    {.rule = DropRule::skip},                                                   // 50 comment
    {.rule = DropRule::number32, .number32 = &ds.doors_opened},                 // 51 doors
    {.rule = DropRule::number32, .number32 = &ds.messages_left},                // 52 messages
};

// One line of the file as read: its text without the line end.
struct DropText {
    char text[LINE_BUFFER_SIZE];
    bool had_line_end;
};

bool record_locking_seen = false;

// Reads the next line of any length; keeps its first LINE_BUFFER_SIZE - 1
// bytes without the line end. Returns false at the end of the file.
static bool read_line(FILE* file, DropText& line) {
    int length = 0;
    int c = fgetc(file);
    if (c == EOF) return false;
    line.had_line_end = false;
    while (c != EOF) {
        if (c == '\n') {
            line.had_line_end = true;
            break;
        }
        if (length < LINE_BUFFER_SIZE - 1) line.text[length++] = static_cast<char>(c);
        c = fgetc(file);
    }
    if (length > 0 && line.text[length - 1] == '\r')
        --length;  // a CR left over from a CR CR LF or a lone CR line end
    line.text[length] = '\0';
    return true;
}

// True for the white space that separates words.
static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Copies the first word of text, cut to width characters, into word (which
// holds width + 1 bytes). Returns false when the text has no word.
static bool first_word(const char* text, char* word, int width) {
    while (is_blank(*text)) ++text;
    if (*text == '\0') return false;
    int length = 0;
    while (text[length] != '\0' && !is_blank(text[length]) && length < width) {
        word[length] = text[length];
        ++length;
    }
    word[length] = '\0';
    return true;
}

// Copies text, cut to width characters, into field.
static void store_text(char* field, const char* text, int width) {
    size_t length = strnlen(text, width);
    memcpy(field, text, length);
    field[length] = '\0';
}

// Reads a decimal number at the start of text (after blanks). Returns false
// when there is none.
static bool read_number(const char* text, long* value) { return sscanf(text, "%ld", value) == 1; }

// Characters 3 to 5 of the port word as a number: digits up to the first
// non-digit, none giving 0.
static int port_number(const char* word) {
    if (strlen(word) <= 3) return 0;
    int p = 0;
    for (int i = 3; i <= 5 && word[i] >= '0' && word[i] <= '9'; ++i) p = p * 10 + (word[i] - '0');
    return p;
}

// Line 1: COM0: (or no port digit) is a local session, COMn: port n - 1.
static void apply_port(const char* word) {
    int p = port_number(word);
    if (p == 0) {
        local_mode = 1;
        ds.com_port_index = 0;
    } else {
        local_mode = 0;
        ds.com_port_index = static_cast<int16_t>(p - 1);
    }
}

// Line 5: "N" copies the connect rate, "Y" is 19200, else the word's value.
static void apply_port_rate(const char* word) {
    if (word[0] == 'N') ds.port_baud = static_cast<uint16_t>(ds.connect_baud);
    else if (word[0] == 'Y') ds.port_baud = LOCKED_PORT_RATE;
    else ds.port_baud = static_cast<uint16_t>(strtol(word, nullptr, 10));
}

// Lower-cases A to Z of a word and capitalises its first character.
static void capitalise(char* word) {
    for (char* p = word; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    if (word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
}

// Line 10: the name cut to 32 characters, then its first two words as the
// first and last name. A one-word name leaves last_name as it was.
static void apply_caller_name(const char* text) {
    store_text(ds.user_name, text, 32);
    const char* p = ds.user_name;
    char word[sizeof ds.user_name];
    char* names[2] = {ds.first_name, ds.last_name};
    for (char* name : names) {
        while (is_blank(*p)) ++p;
        if (!first_word(p, word, static_cast<int>(sizeof word) - 1)) return;
        p += strlen(word);
        store_text(name, word, NAME_WORD_WIDTH);
        capitalise(name);
    }
}

// True when text holds nothing but white space.
static bool is_empty_line(const char* text) {
    while (is_blank(*text)) ++text;
    return *text == '\0';
}

// Stores a number into the field its row names. A rate keeps its low 16
// bits, as the port rate rule reads it back unsigned; any other count beyond
// its field stops at the field's end, so that 40000 minutes left is the
// most the field holds rather than a negative time that ends the session.
static void store_number(const DropLine& row, long value) {
    if (row.rule == DropRule::rate16) *row.number16 = static_cast<int16_t>(static_cast<uint16_t>(value));
    else if (row.number16 != nullptr) *row.number16 = clamp16(value);
    if (row.number32 != nullptr) *row.number32 = clamp32(value);
}

// Stores a Y/N flag into the byte or 16-bit field its row names.
static void store_flag(const DropLine& row, const char* word) {
    int value = word[0] == 'Y' ? 1 : 0;
    if (row.flag != nullptr) *row.flag = static_cast<uint8_t>(value);
    if (row.number16 != nullptr) *row.number16 = static_cast<int16_t>(value);
}

// Line 37 and 43: the text cut to the field, with its line end when it had one.
static void store_keeping_end(const DropLine& row, const DropText& line) {
    store_text(row.text, line.text, row.width);
    if (line.had_line_end) strcat(row.text, "\n");
}

// Line 32: the first characters of the line as read, so that a line shorter
// than the field keeps its line end.
static void store_prefix(const DropLine& row, const DropText& line) {
    store_text(row.text, line.text, row.width);
    size_t length = strlen(row.text);
    if (line.had_line_end && length < static_cast<size_t>(row.width)) strcat(row.text, "\n");
}

// True for the rules that store a line's whole text.
static bool is_text_rule(DropRule rule) {
    return rule == DropRule::line || rule == DropRule::line_keep_end || rule == DropRule::line_prefix ||
           rule == DropRule::caller_name;
}

// Applies the rule of one line to that line's text. A text line is stored as
// it is (an empty one leaves its empty field empty); a line without the
// number or word its rule needs changes nothing.
static void apply_line(const DropLine& row, const DropText& line) {
    char word[LINE_BUFFER_SIZE];
    long value = 0;
    bool has_word = first_word(line.text, word, LINE_BUFFER_SIZE - 1);
    if (!has_word && !is_text_rule(row.rule)) return;
    switch (row.rule) {
    case DropRule::skip: break;
    case DropRule::word: store_text(row.text, word, row.width); break;
    case DropRule::line: store_text(row.text, line.text, row.width); break;
    case DropRule::line_keep_end: store_keeping_end(row, line); break;
    case DropRule::line_prefix: store_prefix(row, line); break;
    case DropRule::rate16:
    case DropRule::number16:
    case DropRule::number32:
        if (read_number(line.text, &value)) store_number(row, value);
        break;
    case DropRule::yes_no: store_flag(row, word); break;
    case DropRule::port: apply_port(word); break;
    case DropRule::port_rate: apply_port_rate(word); break;
    case DropRule::caller_name: apply_caller_name(line.text); break;
    case DropRule::graphics: ansi_mode = strcmp(word, "GR") == 0 ? 1 : 0; break;
    case DropRule::record_locking:
        record_locking_seen = true;
        if (line.text[0] == 'N') ds.node_number = 0;
        break;
    }
}

// Joins a directory and a file name with one backslash, unless the
// directory already ends in a separator.
static void join_path(char* path, const char* dir, const char* name) {
    size_t length = strlen(dir);
    bool has_separator = length > 0 && (dir[length - 1] == '\\' || dir[length - 1] == '/');
    snprintf(path, PATH_BUFFER_SIZE, "%s%s%s", dir, has_separator ? "" : "\\", name);
}

// drop_dir\DOOR.SYS.
void drop_file_path(char* path) { join_path(path, ds.drop_dir, "DOOR.SYS"); }

// Reads lines first to last (1-based) of the layout; stops at the end of the file.
static void read_block(FILE* file, int first, int last) {
    DropText line;
    for (int n = first; n <= last; ++n) {
        if (!read_line(file, line)) return;
        if (n == RECORD_LOCKING_LINE && is_empty_line(line.text))
            continue;  // line 40 counts as read only when it holds text
        apply_line(drop_layout[n - 1], line);
    }
}

// True when the stream has no more bytes to read.
static bool at_end(FILE* file) {
    int c = fgetc(file);
    if (c == EOF) return true;
    ungetc(c, file);
    return false;
}

// Reads drop_dir\DOOR.SYS into door_session; 0 when read, 1 when it cannot be opened.
int16_t read_drop_file() {
    char path[PATH_BUFFER_SIZE];
    ds.user_name[0] = '\0';
    ds.city[0] = '\0';
    ds.password[0] = '\0';
    ds.alias_name[0] = '\0';
    drop_file_path(path);
    FILE* file = dos_fopen(path, "rt");
    if (file == nullptr) return 1;
    record_locking_seen = false;
    read_block(file, 1, CORE_LINES);
    if (!at_end(file)) read_block(file, CORE_LINES + 1, DROP_LINES);
    fclose(file);
    if (!record_locking_seen && ds.pcboard_flag == 0) {
        join_path(path, ds.main_dir, "DUMMYLOK.DAT");
        if (file_missing(path) != 0) ds.node_number = 0;
    }
    return 0;
}
