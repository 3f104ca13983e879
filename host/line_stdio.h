// The caller on standard input and output, as Linux BBS servers start native
// doors (often on a pty). Opened lazily at first use, so a session that never
// opens its serial port never touches standard input. When standard input is
// a terminal it is put into raw mode (no echo, no line editing, no signal
// keys, no CR/LF translation either way, 8-bit clean) and its exact terminal
// settings are restored at close(), and failing that at process exit, on a
// fatal signal and for a stop (raw again after the process is continued).
// A terminal whose settings cannot be read or set fails to open.
#pragma once
#include "host/line_fd.h"

namespace host {

class StdioLine : public FdLine {
public:
    StdioLine();
    ~StdioLine() override;
    void close() override;
    void refresh() override;

protected:
    machine::LineOpen open_now() override;

private:
    unsigned resumes_seen_ = 0;  // resume_count() when raw mode was last set
};

// Puts standard input's terminal settings back if a StdioLine changed them.
void restore_stdio_terminal();

}  // namespace host
