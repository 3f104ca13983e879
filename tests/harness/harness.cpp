// The scenario itself: its temporary directory and files, and the text
// views of a run's screen. The script is in scenario_script.cpp, the run in
// scenario_child.cpp.
#include "tests/harness/harness.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/harness/scenario_script.h"

namespace harness {

// The 25 rows of a screen as text, '\n' after each, trailing spaces cut.
std::string screen_text(const machine::TextScreen& screen) {
    std::string out;
    for (int r = 0; r < machine::TEXT_ROWS; ++r) {
        std::string line;
        for (const auto& cell : screen.cells[r]) line.push_back(static_cast<char>(cell.ch));
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out.push_back('\n');
    }
    return out;
}

// Row r of the screen, trailing spaces cut.
std::string Result::row(int r) const {
    if (r < 0 || r >= machine::TEXT_ROWS) return {};
    std::string line;
    for (const auto& cell : screen.cells[r]) line.push_back(static_cast<char>(cell.ch));
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// A fresh temporary directory, made the current directory.
Scenario::Scenario() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "pendrel-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    if (!dir.empty() && chdir(dir.c_str()) != 0) dir.clear();
}

// Takes over other's directory and script; other is left with neither.
Scenario::Scenario(Scenario&& other) noexcept
    : dir(std::move(other.dir)),
      remote(other.remote),
      start_wall_seconds(other.start_wall_seconds),
      max_virtual_seconds(other.max_virtual_seconds),
      max_real_seconds(other.max_real_seconds),
      sleeps(other.sleeps),
      console(std::move(other.console)),
      events_(std::move(other.events_)),
      old_cwd_(std::move(other.old_cwd_)) {
    other.dir.clear();
    other.events_.clear();
    other.old_cwd_.clear();
}

// Back to the old directory; the temporary one removed.
Scenario::~Scenario() {
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {
        // nothing more to do: the directory is removed all the same
    }
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

// Writes a file under dir, making its directories.
Scenario& Scenario::file(const std::string& name, const std::string& content) {
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return *this;
}

}  // namespace harness
