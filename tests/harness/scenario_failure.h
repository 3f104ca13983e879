// The failure a scenario reports for an expect the door never met.
//
// Index
//   fail_unmet_expect   fails the running test, showing where the script stood
#pragma once
#include <source_location>

#include "tests/harness/harness.h"

namespace harness {

// Fails the running test at where for r's unmet expect, showing where the
// script stood, the screen at the end, and the line output the script had
// not matched yet.
void fail_unmet_expect(const Result& r, const std::source_location& where);

}  // namespace harness
