// The session log's lines: formatted here from the machine's clock, written
// by the host's log (a file or syslog) through the machine's configuration.
#include "platform/session_log.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/dos.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"

namespace {

constexpr int SECONDS_PER_MINUTE = 60;
// What DOS keeps of an exit code: its low byte (-99 is errorlevel 157).
constexpr int ERRORLEVEL_MASK = 0xFF;

// PC text as UTF-8, each control byte (and DEL) as '?', each '"' as '\''.
std::string log_text(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F) {
            out += '?';
        } else if (*p == '"') {
            out += '\'';
        } else if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            char utf8[4];
            out.append(utf8, machine::utf8_encode(machine::cp437_glyph(*p), utf8));
        }
    }
    return out;
}

// The machine's local date and time as "YYYY-MM-DD hh:mm:ss".
std::string log_time(int64_t seconds) {
    std::tm tm{};
    machine::current().clock().local_time(seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Hands one line to the host's log; the first failure's reason is kept for
// the end of the session.
void write_line(int64_t seconds, const std::string& text) {
    machine::SessionLog& log = machine::current().session_log();
    std::string why;
    if (!log.write(log_time(seconds), text, &why) && log.failure.empty()) log.failure = why;
}

// Tells the sysop, once and on the local screen only (never the caller),
// that lines were lost. It comes at the session's end, so that it is among
// the last lines left in view on the sysop's screen.
void report_failure() {
    machine::Machine& m = machine::current();
    machine::SessionLog& log = m.session_log();
    if (log.failure.empty() || log.failure_reported) return;
    log.failure_reported = true;
    const std::string note = "\r\nThe session log cannot be written: " + log.failure + "\r\n";
    for (char c : note) m.console_out(static_cast<uint8_t>(c));
}

}  // namespace

// Notes who the session is for.
void session_log_caller(int node, const char* caller) {
    machine::SessionLog& log = machine::current().session_log();
    if (!log.write) return;
    log.who = "node " + std::to_string(node) + ", \"" + log_text(caller) + "\"";
}

// Notes the start time and writes the begin line; a line that has hung up
// already (a door started again after its caller left) has no session to
// log, so neither line is written.
void session_log_begin() {
    machine::Machine& m = machine::current();
    machine::SessionLog& log = m.session_log();
    if (!log.write || log.begun || log.ended) return;
    if (m.line_hung_up()) {
        log.ended = true;
        return;
    }
    log.begun = true;
    log.begin_seconds = m.clock().wall_seconds();
    write_line(log.begin_seconds, log.who + ": session begins");
}

// Writes the end line: outcome, errorlevel, whole minutes since the begin.
void session_log_end(const char* outcome, int code) {
    machine::Machine& m = machine::current();
    machine::SessionLog& log = m.session_log();
    if (!log.write || log.ended) return;
    log.ended = true;
    const int64_t now = m.clock().wall_seconds();
    const int64_t minutes = log.begun ? (now - log.begin_seconds) / SECONDS_PER_MINUTE : 0;
    write_line(now, log.who + ": " + log_text(outcome) + "; exit " + std::to_string(code & ERRORLEVEL_MASK) +
                        "; " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes"));
    report_failure();
}
