// DOS and C run-time services as the door sees them.
//
// Index
//   Console      dos_console_out (06h), console_putc / console_printf (the
//                standard output stream: the local console), pre_session_printf,
//                sysop_exit_note
//   Files        dos_open (3Dh) / dos_close (3Eh) with DOS error codes;
//                dos_fopen for buffered text ("rt") and binary ("rb") streams;
//                dos_extended_error (59h): why the last of them failed
//   Time         rt_time, rt_ctime, rt_strtime, rt_strdate, dos_getdate (2Ah),
//                dos_gettime (2Ch), visit_start_time
//   Time slice   release_time_slice (the multiplex service 1680h): until when
//                a waiting door's polling acts the same
//   Directories  dos_getdisk (19h), dos_setdisk (0Eh), dos_getcwd (47h),
//                dos_chdir (3Bh)
//   Programs     dos_system (the command interpreter), dos_exit (4Ch)
//   Memory       dos_malloc / dos_free
//
// Paths are DOS paths: a drive letter and backslashes are mapped to the host
// file system, and a name is matched without regard to case when the exact
// name is absent. Streams are the C library's FILE, so fscanf, fgets, fgetc,
// setvbuf, rewind, fseek and fclose work on them as written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Console -------------------------------------------------------------

// DOS direct console output (service 06h): one byte to the local console,
// through the ANSI console driver and the video BIOS. No translation.
void dos_console_out(uint8_t c);

// Writes one byte to the standard output stream, the local console; a line
// feed is written as CR LF, as DOS text mode does. Written through at once.
void console_putc(int c);

// Formats and writes text to the standard output stream (as console_putc).
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints a message for the sysop. Only for the failures that end the door
// before a session exists (unreadable configuration or drop file), and so
// followed by dos_exit: the message is held until the local console has been
// put away, then stays in view on the sysop's terminal; without one it goes
// to the host's standard output, or to its standard error when standard
// output may be the caller's line. The caller never receives it.
void pre_session_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Holds a note for the sysop on why the door is ending (a file it needs
// that cannot be read, and why), shown at the exit the way the pre-session
// messages are: it stays in view on the sysop's terminal once the door's
// screen has gone, or goes to standard output or error. The caller never
// receives it. Lines end in "\n"; other control bytes are shown as '?'.
void sysop_exit_note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Files ---------------------------------------------------------------

// DOS error codes returned by dos_open.
constexpr int DOS_ERROR_FILE_NOT_FOUND = 2;
constexpr int DOS_ERROR_PATH_NOT_FOUND = 3;
constexpr int DOS_ERROR_TOO_MANY_FILES = 4;
constexpr int DOS_ERROR_ACCESS_DENIED = 5;
constexpr int DOS_ERROR_INVALID_HANDLE = 6;
constexpr int DOS_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr int DOS_ERROR_READ_FAULT = 30;

// Access modes of dos_open.
constexpr uint8_t DOS_OPEN_READ = 0x00;
constexpr uint8_t DOS_SHARE_DENY_NONE = 0x40;

// Opens a file (service 3Dh). Returns 0 and the handle in *handle, or a DOS
// error code: 2 file not found (also an empty path), 3 path not found,
// 4 no handles left, 5 access denied (a directory, or no permission).
int dos_open(const char* path, uint8_t mode, int* handle);

// Closes a handle from dos_open (service 3Eh). Returns 0, or 6 for a bad handle.
int dos_close(int handle);

// Opens a buffered stream for reading. Mode "rt" (or "r") is DOS text mode:
// CR LF reads as LF and a Ctrl-Z byte ends the file. Mode "rb" reads every
// byte as it is. Returns nullptr when the file cannot be opened or is not a
// regular file. Close with fclose. A text stream is read whole at the open,
// so its reads cannot fail later; a binary stream reads as it goes.
FILE* dos_fopen(const char* path, const char* mode);

// What DOS keeps of the last file service that failed (its extended error,
// service 59h): a failed dos_open or dos_fopen, or a failed read of a
// binary stream from dos_fopen (fgetc then gives EOF and ferror is set).
struct DosExtendedError {
    // 2 file not found, 3 path not found, 4 too many open files, 5 access
    // denied (no permission, a directory, not a regular file), 8 too large to
    // read in (a text stream), 30 read fault.
    int code = 0;
    // The DOS path the service was given.
    const char* path = "";
    // Why, in a few words for the sysop: "Permission denied", "Is a
    // directory", "not a regular file but a FIFO", "Too many open files", "No
    // such file or directory", "Input/output error" ...
    const char* reason = "";
};

// The last failure's record (code 0, empty texts before any). The texts stay
// valid until the next failure.
DosExtendedError dos_extended_error();

// ---- Time ----------------------------------------------------------------

// Seconds since 1 January 1970, as the C run time's time() gives them.
int32_t rt_time();

// The second (rt_time's count) at which the caller's visit to the board
// began, when the machine was told (a start script that runs the door again
// after each door tells it once, at the first); otherwise the present time,
// as rt_time gives it.
int32_t visit_start_time();

// The C run time's 25-character calendar text of t plus its NUL, as ctime()
// gives it: "Tue Dec 22 12:45:13 2026\n".
void rt_ctime(int32_t t, char text[26]);

// The present time as "hh:mm:ss" (8 characters and a NUL).
void rt_strtime(char text[9]);

// The present date as "mm/dd/yy" (8 characters and a NUL).
void rt_strdate(char text[9]);

// DOS date (service 2Ah).
struct DosDate {
    uint16_t year;    // 1980 ...
    uint8_t month;    // 1 to 12
    uint8_t day;      // 1 to 31
    uint8_t weekday;  // 0 Sunday to 6 Saturday
};

// DOS time (service 2Ch).
struct DosTime {
    uint8_t hour, minute, second, hundredths;
};

// Reads the DOS date (service 2Ah).
void dos_getdate(DosDate* date);

// Reads the DOS time (service 2Ch). Like DOS, it reads the BIOS tick count
// and advances the date when the BIOS midnight flag (0040:0070) is set.
void dos_gettime(DosTime* time);

// ---- Time slice ----------------------------------------------------------

// What a moment given to release_time_slice matters to.
constexpr uint8_t SLICE_FOR_SESSION = 0;       // the session: a limit, a message to the caller
constexpr uint8_t SLICE_FOR_LOCAL_SCREEN = 1;  // only what the local screen shows

// Gives up the time slice, as a DOS program does through the multiplex
// service 1680h, and says until when: as far as the time of day goes, the
// poll that calls it acts the same until the second `until` (rt_time's
// count) begins. The machine keeps the earliest moment declared since it
// last waited and, when the door's polling finds nothing to do, sleeps
// until that moment unless input comes first. A time read (rt_time,
// rt_strtime, rt_strdate) after the last declaration makes the next wait
// end at the next second, as if nothing was declared. Only a hint: an
// early wake-up costs a wake-up, so a poller must never name a moment
// later than the first at which it would act. SLICE_FOR_LOCAL_SCREEN
// moments wake the machine only while a sysop can see the local screen.
void release_time_slice(int32_t until, uint8_t what);

// ---- Drives and directories ----------------------------------------------

// Returns the current drive (service 19h): 0 for A:, 2 for C:.
int dos_getdisk();

// Selects the current drive (service 0Eh).
void dos_setdisk(int drive);

// Writes the full current directory with drive, colon and backslash
// ("C:\BBS\DOORS") into buf and returns buf; returns nullptr, leaving buf
// unchanged, when it does not fit in size bytes with its NUL.
char* dos_getcwd(char* buf, int size);

// Changes the current directory (service 3Bh). Returns 0, or a DOS error code.
int dos_chdir(const char* path);

// ---- Programs ------------------------------------------------------------

// Runs a command line through the command interpreter ("/c") and waits for
// it. "COPY source target" is done by the machine: a binary copy written to
// a temporary name and renamed, so the target is whole or absent; a copy
// that fails once the target is to be replaced (no room, a write or rename
// refused) removes the old target as well and returns 1. "COMMAND"
// runs the sysop's interactive shell on the local screen. Returns the
// command's exit code, or -1 when it cannot be run.
int dos_system(const char* command);

// Ends the process (service 4Ch) with the low byte of code, after the
// machine has flushed the line and restored the host terminal.
[[noreturn]] void dos_exit(int code);

// ---- Memory --------------------------------------------------------------

// Takes a block of size bytes from the heap; nullptr when none is left.
void* dos_malloc(size_t size);

// Gives a block from dos_malloc back; nullptr is ignored.
void dos_free(void* block);
