// The standard output of a scenario's child, kept for Result::stdout_text.
//
// Index
//   capture_stdout   sends standard output to a file of its own
//   captured_stdout  what has been written there so far
#pragma once
#include <string>

namespace harness {

// Standard output goes to an unlinked temporary file (outside the scenario
// directory); left as it was when no such file can be made.
void capture_stdout();

// Everything written on standard output since capture_stdout.
std::string captured_stdout();

}  // namespace harness
