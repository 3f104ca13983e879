// A run's result on its way from the child to the parent: the bytes the
// child writes into the pipe, and the Result the parent reads back.
//
// Index
//   encode_result    a Result as bytes
//   decode_result    the bytes back as a Result
#pragma once
#include <string>

#include "tests/harness/harness.h"

namespace harness {

// The bytes of r. The screen goes along only when with_screen (a child whose
// machine never booted has none); virtual_seconds and unmet_waiting_since
// travel in whole milliseconds (wake_times too), unmet_waiting_since -1 as "never reached".
std::string encode_result(const Result& r, bool with_screen);

// Fills r from bytes made by encode_result, screen_text too when a screen
// came; false when they are incomplete (r's exit_code is then left as it was).
bool decode_result(const std::string& data, Result* r);

}  // namespace harness
