// The session record and the session's hooks: the state every layer of the
// door reads, defined apart from the code of any layer.
#include "session/door_session.h"

#include "session/session_hooks.h"

DoorSession door_session;
SessionHooks session_hooks;
