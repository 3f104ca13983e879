// The session record and the drop-file reader.
//
// DoorSession holds the configuration values the session frame reads, the
// caller's details from DOOR.SYS, and the start time. One global instance,
// door_session, lives for the whole run; every part of the door reads its
// fields directly. Text fields are NUL-terminated byte strings.
#pragma once
#include <cstdint>

struct DoorSession {
    // From the configuration file, lines 1 to 5.
    char drop_dir[50];     // directory that holds DOOR.SYS (49 characters)
    char bbs_name[60];     // for "Returning to %s." (58 characters)
    uint8_t pcboard_flag;  // 1: host writes PCBOARD.SYS; keeps line 4's node
    int16_t custom_irq;    // IRQ of COM3 and COM4
    uint16_t custom_base;  // I/O base of COM3 and COM4

    // Set by door start-up.
    int32_t session_start_time;  // seconds since 1970 when the door (or the visit) started
    int32_t current_time;        // present time, refreshed by every supervision check
    char start_time_text[6];     // "hh:mm" of the start

    // From DOOR.SYS (the line number in brackets).
    int16_t com_port_index;          // [1] port number - 1
    int16_t connect_baud;            // [2] caller's connect rate (low 16 bits)
    int16_t data_bits;               // [3]
    int16_t node_number;             // [4], forced to 0 by the record-locking rules
    uint16_t port_baud;              // [5] rate the UART is programmed with
    uint8_t screen_on;               // [6]
    uint8_t printer_on;              // [7]
    uint8_t page_bell_on;            // [8]
    uint8_t caller_alarm_on;         // [9]
    char user_name[33];              // [10] caller's full name
    char first_name[25];             // [10] first word, capitalised
    char last_name[25];              // [10] second word, capitalised
    char city[31];                   // [11]
    char home_phone[15];             // [12]
    char business_phone[98];         // [13]
    char password[21];               // [14]
    int16_t security_level;          // [15]
    int32_t times_on;                // [16]
    char last_date_called[9];        // [17]
    int16_t minutes_remaining;       // [19] minutes left when the door started
    int16_t expert_mode;             // [22]
    char expiration_date[10];        // [25]
    int32_t user_record_number;      // [26]
    int32_t total_uploads;           // [28]
    int32_t total_downloads;         // [29]
    int32_t daily_download_k;        // [30]
    int32_t daily_download_limit_k;  // [31]
    char birth_date[9];              // [32]
    char main_dir[50];               // [33]
    char gen_dir[50];                // [34]
    char sysop_name[16];             // [35] first word only
    char alias_name[32];             // [36]
    char event_time[12];             // [37] line end kept
    int16_t default_color = 14;      // [41]
    int16_t time_adjust;             // [42] signed minutes added to the budget
    char last_scan_date[12];         // [43] line end kept
    int16_t max_daily_files;         // [46]
    int16_t files_today;             // [47]
    int32_t total_k_uploaded;        // [48]
    int32_t total_k_downloaded;      // [49]
    int32_t doors_opened;            // [51]
    int32_t messages_left;           // [52]
};

// The one session record of the run.
extern DoorSession door_session;

// Set when the drop file's line 40 (record locking) was read and held text.
extern bool record_locking_seen;

// Room for the drop file's DOS path, its terminator included.
constexpr int DROP_PATH_SIZE = 80;

// The drop file's DOS path: drop_dir and "\DOOR.SYS" (one separator).
void drop_file_path(char* path);

// Reads drop_dir\DOOR.SYS into door_session, and sets local_mode, ansi_mode
// and page_length. Returns 0 when the file was opened and read (however much
// of it there was), 1 when it cannot be opened.
int16_t read_drop_file();
