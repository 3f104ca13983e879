// DOS path mapping: pure string work over an injected directory lookup.
#include "platform/machine/dos_paths.h"

#include <algorithm>

#include "platform/dos.h"

namespace machine {

namespace {

// True for the two DOS path separators.
bool is_separator(char c) { return c == '\\' || c == '/'; }

// Lower-cases an ASCII letter; other bytes stay as they are.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits text at separators, dropping empty components.
std::vector<std::string> split_components(const std::string& text, bool (*separator)(char)) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (separator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// True for the host's only separator.
bool is_host_separator(char c) { return c == '/'; }

// Joins a host directory and components into one host path.
std::string join_host(const std::string& dir, const std::vector<std::string>& parts) {
    std::string path = dir;
    for (const std::string& part : parts) {
        if (path.empty() || path.back() != '/') path += '/';
        path += part;
    }
    return path.empty() ? "/" : path;
}

// The components of path below dir (path must lie within dir).
std::vector<std::string> components_below(const std::string& path, const std::string& dir) {
    return split_components(path.substr(dir == "/" ? 0 : dir.size()), is_host_separator);
}

// The name to use for a component in a host directory: exact, else the first
// sorted match without regard to case, else the name as written.
std::string resolve_component(const std::string& dir, const std::string& name,
                              const DosPathContext& context) {
    std::string exact = join_host(dir, {name});
    if (context.exists && context.exists(exact)) return name;
    std::vector<std::string> names;
    if (!context.list_dir || !context.list_dir(dir, names)) return name;
    std::sort(names.begin(), names.end());
    for (const std::string& candidate : names)
        if (dos_names_match(candidate, name)) return candidate;
    return name;
}

// True when a DOS path starts with a drive letter and a colon.
bool has_drive_prefix(const std::string& dos_path) {
    char first = ascii_lower(dos_path.empty() ? '\0' : dos_path[0]);
    return dos_path.size() >= 2 && dos_path[1] == ':' && first >= 'a' && first <= 'z';
}

// Maps a DOS path; keep_last keeps the last component's name as written.
MappedPath map_path(const std::string& dos_path, const DosPathContext& context, bool keep_last) {
    MappedPath result;
    if (dos_path.empty()) {
        result.error = DOS_ERROR_FILE_NOT_FOUND;
        return result;
    }

    // Drive prefix.
    int drive = dos_path_drive(dos_path, context.current_drive);
    std::string rest = has_drive_prefix(dos_path) ? dos_path.substr(2) : dos_path;
    if (drive < 0 || drive >= 26 || context.drive_root[drive].empty()) {
        result.error = DOS_ERROR_PATH_NOT_FOUND;
        return result;
    }

    // Starting point and the floor that ".." cannot pass.
    const std::string& root = context.drive_root[drive];
    std::string floor = root;
    std::vector<std::string> kept;  // host components below floor, already resolved
    bool absolute = !rest.empty() && is_separator(rest[0]);
    if (!absolute && drive == context.current_drive) {
        if (context.host_cwd.empty()) {
            result.error = DOS_ERROR_PATH_NOT_FOUND;
            return result;
        }
        if (!host_path_within(context.host_cwd, root)) floor = "/";
        kept = components_below(context.host_cwd, floor);
    }

    // Walk the components.
    std::vector<std::string> parts = split_components(rest, is_separator);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        bool as_written = keep_last && i + 1 == parts.size();
        kept.push_back(as_written ? part : resolve_component(join_host(floor, kept), part, context));
    }
    result.host_path = join_host(floor, kept);
    return result;
}

}  // namespace

bool dos_names_match(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

int dos_path_drive(const std::string& dos_path, int current_drive) {
    return has_drive_prefix(dos_path) ? ascii_lower(dos_path[0]) - 'a' : current_drive;
}

std::string normalise_host_dir(const std::string& dir, const std::string& cwd) {
    std::string absolute = (!dir.empty() && dir[0] == '/') ? dir : cwd + "/" + dir;
    std::vector<std::string> kept;
    for (const std::string& part : split_components(absolute, is_host_separator)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    return join_host("/", kept);
}

bool host_path_within(const std::string& path, const std::string& dir) {
    if (dir == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, dir.size(), dir) != 0) return false;
    return path.size() == dir.size() || path[dir.size()] == '/';
}

std::string host_directory_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

MappedPath map_dos_path(const std::string& dos_path, const DosPathContext& context) {
    return map_path(dos_path, context, false);
}

MappedPath map_dos_new_path(const std::string& dos_path, const DosPathContext& context) {
    return map_path(dos_path, context, true);
}

bool dos_path_is_directory_form(const std::string& dos_path) {
    std::string rest = has_drive_prefix(dos_path) ? dos_path.substr(2) : dos_path;
    if (rest.empty() || is_separator(rest.back())) return true;
    std::vector<std::string> parts = split_components(rest, is_separator);
    return parts.back() == "." || parts.back() == "..";
}

std::string dos_cwd_text(const DosPathContext& context) {
    if (context.host_cwd.empty()) return "";
    int drive = context.current_drive;
    std::string root = (drive >= 0 && drive < 26) ? context.drive_root[drive] : "";
    if (root.empty() || !host_path_within(context.host_cwd, root)) root = "/";
    std::string text;
    text += static_cast<char>('A' + (drive >= 0 && drive < 26 ? drive : 2));
    text += ":\\";
    std::vector<std::string> parts = components_below(context.host_cwd, root);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += '\\';
        text += parts[i];
    }
    return text;
}

}  // namespace machine
