#include "io/output_names.h"

#include "io/search.h"

namespace {

// Where the last component of `path` starts.
std::size_t name_start_of(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (platform_is_path_separator(path[i])) start = i + 1;
    return start;
}

}  // namespace

std::string output_path(const std::string& input_path, const char* extension, const char* directory,
                        std::size_t kept_from) {
    const std::size_t name_start = name_start_of(input_path);
    std::size_t base_end = input_path.size();
    std::size_t i = name_start;
    while (i < input_path.size() && input_path[i] == '.') ++i;
    for (; i < input_path.size(); ++i)
        if (input_path[i] == '.') base_end = i;
    const std::string base = input_path.substr(0, base_end) + extension;
    if (directory == nullptr) return base;
    const std::string dir(directory);
    const std::size_t from = kept_from < name_start ? kept_from : name_start;
    const bool ends_in_separator = !dir.empty() && platform_is_path_separator(dir.back());
    return dir + (ends_in_separator ? "" : PATH_SEPARATOR) + base.substr(from);
}

std::size_t kept_folders_start(const std::string& directory) {
    const bool ends_in_separator = !directory.empty() && platform_is_path_separator(directory.back());
    return directory.size() + (ends_in_separator ? 0 : 1);
}

std::string kept_folders(const std::string& path, std::size_t kept_from) {
    const std::size_t name_start = name_start_of(path);
    return kept_from < name_start ? path.substr(kept_from, name_start - kept_from) : std::string();
}

bool kept_from_folders(const std::string& path, const std::string& folders, std::size_t& kept_from) {
    kept_from = std::string::npos;
    if (folders.empty()) return true;
    const std::size_t name_start = name_start_of(path);
    if (folders.size() > name_start || !platform_is_path_separator(folders.back())) return false;
    const std::size_t from = name_start - folders.size();
    if (path.compare(from, folders.size(), folders) != 0) return false;
    if (from > 0 && !platform_is_path_separator(path[from - 1])) return false;
    // Each folder whole, named, and leading nowhere but down.
    std::size_t start = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!platform_is_path_separator(folders[i])) continue;
        const std::string name = folders.substr(start, i - start);
        if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos) return false;
        start = i + 1;
    }
    kept_from = from;
    return true;
}
