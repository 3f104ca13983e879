// Where the pre-session messages go when no console kept them on a terminal (the
// messages of a door that could not start, see pre_session_printf):
//
//   standard output    unless it may be the caller's line: some port's line
//                      is stdio, or an fd:N open on the same file
//   standard error     when standard output may be the caller's, unless
//                      standard error is open on the caller's line too
//   nowhere            then: the caller never receives the pre-session messages
//
// The door's port is named by the drop file, which may be the very file that
// could not be read, so every port's setting counts.
#pragma once
#include <string>

#include "host/settings.h"

namespace host {

// The descriptor for the pre-session messages under these settings: 1, 2 or -1.
int pre_session_messages_fd(const Settings& settings);

// Writes text to pre_session_messages_fd(settings), when there is one.
void write_pre_session_messages(const Settings& settings, const std::string& text);

}  // namespace host
