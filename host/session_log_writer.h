// The host side of the sysop's session log (PENDREL_LOG): where the
// machine's log lines go.
//
//   make_session_log_writer(setting)   the writer for the machine's
//                                      configuration; nullptr for no log
//
// A file is opened for appending at the first line, created with mode 0644
// (less the umask) when it is not there, and each line is one write() of
// "time text\n", so the doors of several nodes can share one file without
// their lines mixing. The open never follows a symbolic link and never
// waits; the file is then checked through its descriptor and refused
// (a log that cannot be written) unless it is a regular file with one
// name, owned by the door's effective user or root. So a link, FIFO,
// device or hard link that another user put in the log's place is never
// written to, and the door never hangs on it. syslog gets the text alone (it stamps the time
// itself), as "pendrel" with the process id, facility user, level info.
#pragma once
#include "host/settings.h"
#include "platform/machine/machine.h"

namespace host {

// The writer the setting asks for; nullptr when it asks for none.
machine::SessionLogWriter make_session_log_writer(const LogSetting& setting);

// Why the file writer could not append to the log file at path, told
// without writing or making it: "" when it would (the file is there and
// passes the rules above, or it is missing and its directory lets the
// door's user make it); else a short reason ("a symbolic link", "owned by
// another user", "Permission denied", "cannot be made in DIR: ..."). For
// the set-up check.
std::string log_file_refusal(const std::string& path);

}  // namespace host
