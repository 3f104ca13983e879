// The sysop's status bar on local rows 23 and 24 and its clock. The bar is
// written to the local console only, never to the caller. Each line is
// formatted into a buffer first and then fitted to the screen, so that no
// line wraps onto the next row and nothing makes the screen scroll.
#include "sysop/status_bar.h"

#include <cstdio>
#include <cstring>

#include "caller/output.h"
#include "caller/paging.h"
#include "caller/screen_guard.h"
#include "platform/ascii.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "session/door_session.h"
#include "session/utility.h"
#include "sysop/sysop_keys.h"

const char status_bar_color[] = "\x1b[0;30;47m";
StatusBar status_bar;

// Black on white, blinking: the colon of the clock.
static const char STATUS_BLINK[] = "\x1b[30;47;5m";
// BIOS attribute the bar's rows are cleared with: black on white.
constexpr uint8_t STATUS_ATTRIBUTE = 0x70;
// Rows of the bar and the column where the clock's hh:mm starts.
constexpr uint8_t STATUS_ROW_CALLER = STATUS_BAR_FIRST_ROW;
constexpr uint8_t STATUS_ROW_DETAIL = LAST_ROW;
constexpr uint8_t CLOCK_COLUMN = 74;
constexpr int CLOCK_LENGTH = 5;
// Seconds between two clock refreshes.
constexpr int32_t CLOCK_INTERVAL = 60;
// Visible columns a line may fill: all 80 on row 23 (a write in column 79
// only wraps to row 24), 79 on row 24, where a write in column 79 would wrap
// and scroll the whole screen.
constexpr int CALLER_ROW_COLUMNS = SCREEN_COLUMNS;
constexpr int DETAIL_ROW_COLUMNS = SCREEN_COLUMNS - 1;
// Room for one formatted line with its colour sequences (the compiler's
// bound for the fields, so that no format is ever cut).
constexpr int LINE_SIZE = 1024;
using ascii::ESC;

// Blanks rows 23 and 24 in black on white.
static void clear_bar_rows() {
    video_scroll_up(0, STATUS_ATTRIBUTE, {STATUS_ROW_CALLER, 0}, {STATUS_ROW_DETAIL, LAST_COLUMN});
}

// The present time as "hh:mm" in current_time_text.
static void take_current_time() {
    rt_strtime(status_bar.current_time_text);
    status_bar.current_time_text[CLOCK_LENGTH] = '\0';
}

// True for the bytes the local console acts on instead of showing them.
static bool is_console_control(char c) {
    return c == '\a' || c == '\b' || c == '\t' || c == '\n' || c == '\r' || c == ESC;
}

// Copies a field for display, control bytes the console would act on shown
// as spaces, so that no drop-file text can move the cursor or scroll.
static const char* shown(const char* field, char* copy, size_t size) {
    size_t i = 0;
    for (; field[i] != '\0' && i + 1 < size; ++i) copy[i] = is_console_control(field[i]) ? ' ' : field[i];
    copy[i] = '\0';
    return copy;
}

// Length of the escape sequence at text (ESC [ parameters final byte), or 0.
static size_t escape_length(const char* text) {
    if (text[0] != ESC || text[1] != '[') return 0;
    size_t n = 2;
    while (text[n] != '\0' && !(text[n] >= 0x40 && text[n] <= 0x7E)) ++n;
    return text[n] == '\0' ? n : n + 1;
}

// Writes line to the local console with at most columns visible characters:
// later characters are dropped, later colour sequences still written.
// Returns the number of visible characters written.
static int write_fitted(const char* line, int columns) {
    int visible = 0;
    while (*line != '\0') {
        size_t sequence = escape_length(line);
        if (sequence > 0) {
            console_printf("%.*s", static_cast<int>(sequence), line);
            line += sequence;
            continue;
        }
        if (visible < columns) {
            console_putc(static_cast<unsigned char>(*line));
            ++visible;
        }
        ++line;
    }
    return visible;
}

// Writes the first line on row 23 and moves to row 24 (a full line is
// already there by its wrap), then the second line on row 24.
static void write_bar_lines(const char* first, const char* second) {
    if (write_fitted(first, CALLER_ROW_COLUMNS) < CALLER_ROW_COLUMNS) console_putc('\n');
    write_fitted(second, DETAIL_ROW_COLUMNS);
}

// Page 0: node, rate (or "Local"), name, start time and clock; calls and transfers.
static void format_caller_page(char* first, char* second) {
    char name[sizeof door_session.user_name];
    char date[sizeof door_session.last_date_called];
    char rate[8];
    const DoorSession& s = door_session;
    if (local_mode != 0) snprintf(rate, sizeof rate, "%-5s", "Local");
    else snprintf(rate, sizeof rate, "%5u", static_cast<unsigned>(static_cast<uint16_t>(s.connect_baud)));
    snprintf(first, LINE_SIZE, "%s%2d (%s) %-35s                     %s  %c%c%s%c%s%c%c", status_bar_color,
             s.node_number, rate, shown(s.user_name, name, sizeof name), s.start_time_text,
             status_bar.current_time_text[0], status_bar.current_time_text[1], STATUS_BLINK, ':',
             status_bar_color, status_bar.current_time_text[3], status_bar.current_time_text[4]);
    snprintf(second, LINE_SIZE, " %s  TO = %4ld    Level = %3d    U = %4ld    D = %4ld        [End]=Keys",
             shown(s.last_date_called, date, sizeof date), static_cast<long>(s.times_on), s.security_level,
             static_cast<long>(s.total_uploads), static_cast<long>(s.total_downloads));
}

// One row of the key help page: the table's entries for that row, each at
// its column, in black on white.
static void format_key_help_row(char* line, uint8_t row) {
    char text[SCREEN_COLUMNS + 1];
    size_t end = 0;
    memset(text, ' ', SCREEN_COLUMNS);
    for (size_t i = 0; i < sysop_key_count; ++i) {
        const SysopKey& key = sysop_keys[i];
        if (key.help == nullptr || key.help_row != row) continue;
        const size_t length = strlen(key.help);
        memcpy(text + key.help_column, key.help, length);
        if (key.help_column + length > end) end = key.help_column + length;
    }
    text[end] = '\0';
    snprintf(line, LINE_SIZE, "%s%s", status_bar_color, text);
}

// Page 2: the sysop's keys, as the key table names them.
static void format_keys_page(char* first, char* second) {
    format_key_help_row(first, 0);
    format_key_help_row(second, 1);
}

// Page 4: city and phones; the password masked, subscription and page length.
static void format_details_page(char* first, char* second) {
    char city[sizeof door_session.city];
    char home[sizeof door_session.home_phone];
    char business[sizeof door_session.business_phone];
    char expires[sizeof door_session.expiration_date];
    char mask[sizeof door_session.password];
    const DoorSession& s = door_session;
    size_t length = strlen(s.password);
    memset(mask, '*', length);
    mask[length] = '\0';
    snprintf(first, LINE_SIZE, "%s %-29s   Home : %-13s   Bus : %-13s", status_bar_color,
             shown(s.city, city, sizeof city), shown(s.home_phone, home, sizeof home),
             shown(s.business_phone, business, sizeof business));
    snprintf(second, LINE_SIZE, " Pwrd : %-12s     Subscription : %s       Page : %d", mask,
             shown(s.expiration_date, expires, sizeof expires), paging.page_length);
}

// Draws page 0, 2 or 4 on rows 23 and 24; the cursor goes back where it was
// and the next local output is bright yellow.
void status_bar_draw(int16_t page) {
    char first[LINE_SIZE] = "";
    char second[LINE_SIZE] = "";
    take_current_time();
    guard.status_line_busy = 1;
    ScreenPlace saved = video_read_cursor();
    set_cursor_visible(0);
    clear_bar_rows();
    video_set_cursor(STATUS_ROW_CALLER, 0);
    if (page == PAGE_CALLER_LINE) format_caller_page(first, second);
    else if (page == PAGE_KEY_HELP) format_keys_page(first, second);
    else if (page == PAGE_CALLER_DETAILS) format_details_page(first, second);
    write_bar_lines(first, second);
    status_bar.caller_line_shown = page == PAGE_CALLER_LINE ? 1 : 0;
    set_cursor_visible(1);
    video_set_cursor(saved.row, saved.column);
    guard.status_line_busy = 0;
    console_printf("%s", color_bright_yellow);
}

// Rewrites the caller line's hh:mm in columns 74 to 78, character by
// character, keeping the attributes there (the colon keeps blinking).
static void redraw_clock() {
    take_current_time();
    guard.status_line_busy = 1;
    ScreenPlace saved = video_read_cursor();
    set_cursor_visible(0);
    video_set_cursor(STATUS_ROW_CALLER, CLOCK_COLUMN);
    for (int i = 0; i < CLOCK_LENGTH; ++i) {
        video_write_char(static_cast<uint8_t>(status_bar.current_time_text[i]));
        video_set_cursor(STATUS_ROW_CALLER, static_cast<uint8_t>(CLOCK_COLUMN + 1 + i));
    }
    video_set_cursor(saved.row, saved.column);
    set_cursor_visible(1);
    guard.status_line_busy = 0;
}

// Tells the machine when status_clock can next draw: the second a minute
// after the last refresh while the caller line is shown, else never (a page
// change comes by a key). Only the local screen changes then.
static void declare_next_refresh() {
    int32_t next = status_bar.caller_line_shown != 0
                       ? clamp32(static_cast<long long>(status_bar.clock_last_time) + CLOCK_INTERVAL)
                       : INT32_MAX;
    release_time_slice(next, SLICE_FOR_LOCAL_SCREEN);
}

// Refreshes the clock when the caller line is shown and a minute has passed
// since the last refresh; the first call only notes the time. Either way it
// declares when it can next draw.
void status_clock() {
    int32_t now = rt_time();
    if (status_bar.clock_first != 0) {
        status_bar.clock_last_time = now;
        status_bar.clock_first = 0;
        declare_next_refresh();
        return;
    }
    if (status_bar.caller_line_shown != 0 && now - status_bar.clock_last_time >= CLOCK_INTERVAL) {
        status_bar.clock_last_time = now;
        redraw_clock();
    }
    declare_next_refresh();
}
