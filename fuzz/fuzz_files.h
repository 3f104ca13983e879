// Files of the fuzz targets: a private working directory made once and
// removed at exit, and whole files written into it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_files {

// Makes a fresh directory (prefix-XXXXXX under the temporary directory) that
// is removed with everything in it when the fuzzer exits.
inline std::string make_work_dir(const char* prefix) {
    static std::string made;
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    made = pattern;
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return made;
}

// Writes size bytes of data as dir/name, replacing it; aborts when it cannot.
inline void write_file(const std::string& dir, const std::string& name, const void* data, size_t size) {
    FILE* file = fopen((dir + "/" + name).c_str(), "wb");
    if (file == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, file) != size) abort();
    fclose(file);
}

}  // namespace fuzz_files
