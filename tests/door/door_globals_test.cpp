// The reset that puts the door's globals back between runs in one process
// (tests/harness/door_globals.h): every writable data symbol of the door
// library is one it puts back, so a new global or file static that the reset
// forgets fails here by name instead of leaking from one fuzz input or
// scenario child into the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The door library and the reset's header, as the build names them.
const std::string DOOR_LIBRARY = PENDREL_DOOR_LIBRARY;
const std::string RESET_HEADER = std::string(PENDREL_SOURCE_DIR) + "/tests/harness/door_globals.h";

// The standard output of a shell command; fails the test when it fails.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// True for a section whose contents the program may write: data and bss
// (thread-local ones too), not the relocated read-only data of constant
// tables that hold pointers.
bool writable_section(const std::string& section) {
    static const std::regex writable(R"(^\.(t?data|t?bss)(\..*)?$)");
    return std::regex_match(section, writable) && section.rfind(".data.rel.ro", 0) != 0;
}

// True for a symbol the toolchain makes (sanitizer and coverage records,
// the personality reference): door code never names one with a leading
// underscore or dot.
bool toolchain_symbol(const std::string& name) {
    return name.empty() || name[0] == '_' || name[0] == '.' || name.rfind("DW.ref.", 0) == 0;
}

// Trims the blanks around a field of nm's output.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The demangled names of the library's writable data symbols, from nm's
// System V listing (name | value | class | type | size | line | section).
std::set<std::string> writable_symbols(const std::string& library) {
    std::set<std::string> names;
    std::istringstream listing(command_output("nm -C -f sysv --defined-only '" + library + "' 2>/dev/null"));
    for (std::string line; std::getline(listing, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '|');) fields.push_back(trimmed(field));
        if (fields.size() < 7 || !writable_section(fields[6]) || toolchain_symbol(fields[0])) continue;
        names.insert(fields[0]);
    }
    return names;
}

// The body of door_globals::reset() in the header's text.
std::string reset_body(const std::string& header) {
    const size_t start = header.find("inline void reset()");
    if (start == std::string::npos) return "";
    const size_t end = header.find("\n}\n", start);
    return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The names the reset puts back: the target of an assignment at the start
// of a statement, or the first argument of a memset.
std::set<std::string> reset_targets(const std::string& body) {
    static const std::regex statement(R"(^\s*(?:(?:std::)?memset\(\s*)?([A-Za-z_]\w*)\s*(?:=[^=]|,))");
    std::set<std::string> names;
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, statement)) names.insert(match[1]);
    }
    return names;
}

// The whole text of a file.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DoorGlobals, ResetPutsBackEveryWritableSymbolOfTheDoorLibrary) {
    const std::set<std::string> symbols = writable_symbols(DOOR_LIBRARY);
    // The listing is real: the session record and start-up's record are there.
    ASSERT_TRUE(symbols.count("door_session") == 1 && symbols.count("session_frame") == 1)
        << "no door globals found in " << DOOR_LIBRARY;
    const std::set<std::string> covered = reset_targets(reset_body(file_text(RESET_HEADER)));
    std::string missing;
    for (const std::string& name : symbols)
        if (covered.count(name) == 0) missing += " " + name;
    EXPECT_EQ(missing, "")
        << "writable symbols of the door library that door_globals::reset() does not put back"
        << " (give each its load-time value there):" << missing;
}

}  // namespace
