// The host side of the sysop's session log (PENDREL_LOG): where the
// machine's log lines go.
//
//   make_session_log_writer(setting)   the writer for the machine's
//                                      configuration; nullptr for no log
//
// A file is opened for appending at the first line, created with mode 0644
// (less the umask) when it is not there, and each line is one write() of
// "time text\n", so the doors of several nodes can share one file without
// their lines mixing. syslog gets the text alone (it stamps the time
// itself), as "pendrel" with the process id, facility user, level info.
#pragma once
#include "host/settings.h"
#include "platform/machine/machine.h"

namespace host {

// The writer the setting asks for; nullptr when it asks for none.
machine::SessionLogWriter make_session_log_writer(const LogSetting& setting);

}  // namespace host
