// Whole-screen goldens: the local screen's 80 x 25 cells and its cursor as
// readable text, kept under tests/goldens/ and compared exactly, so that a
// column drift or a wrong attribute shows where a substring check would not.
//
// A golden file has four parts, each screen row framed by '|' so that no
// editor trims its trailing blanks:
//
//   characters         25 rows of 80 glyphs, code page 437 as UTF-8 (00h,
//                      which the PC shows blank like 20h, as U+2400)
//   foreground         25 rows of one hex digit per cell: attribute bits 0-3
//   background         25 rows of one hex digit per cell: attribute bits 4-7
//                      (8 to F: the blink bit is set)
//   cursor             "cursor row R column C shown" (or "hidden")
//
// PENDREL_UPDATE_GOLDENS=1 in the environment rewrites the golden files
// with the screens the tests see (after a change that is meant to alter a
// scene); otherwise a screen that differs fails, with a diff by row and
// column.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/screen.h"

namespace golden {

// The screen in the golden file format.
std::string screen_text(const machine::TextScreen& screen);

// Compares text (in the format above) with tests/goldens/NAME.txt, or
// rewrites that file when PENDREL_UPDATE_GOLDENS=1.
::testing::AssertionResult matches(const std::string& name, const std::string& text);

}  // namespace golden
