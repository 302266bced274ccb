#include "sorvel/output_names.h"

#include "io/search.h"

std::string output_path_for(const std::string& input_path) { return output_path_for(input_path, OUTPUT_EXTENSION); }

std::string output_path_in(const std::string& directory, const std::string& input_path) {
    return output_path_in(directory, input_path, OUTPUT_EXTENSION);
}

std::string output_path_for(const std::string& input_path, const char* extension) {
    // Only the last component has an extension.
    std::size_t extension_start = std::string::npos;
    for (std::size_t i = 0; i < input_path.size(); ++i) {
        const char c = input_path[i];
        if (platform_is_path_separator(c)) {
            extension_start = std::string::npos;
        } else if (c == '.') {
            extension_start = i;
        }
    }
    return input_path.substr(0, extension_start) + extension;
}

std::string output_path_in(const std::string& directory, const std::string& input_path, const char* extension) {
    return output_path_in(directory, input_path, extension, std::string::npos);
}

std::string output_path_in(const std::string& directory, const std::string& input_path, const char* extension,
                           std::size_t kept_from) {
    const std::string beside = output_path_for(input_path, extension);
    std::size_t name_start = 0;
    for (std::size_t i = 0; i < beside.size(); ++i)
        if (platform_is_path_separator(beside[i])) name_start = i + 1;
    const std::size_t from = kept_from < name_start ? kept_from : name_start;
    const bool ends_in_separator = !directory.empty() && platform_is_path_separator(directory.back());
    return directory + (ends_in_separator ? "" : PATH_SEPARATOR) + beside.substr(from);
}

std::size_t kept_folders_start(const std::string& directory) {
    const bool ends_in_separator = !directory.empty() && platform_is_path_separator(directory.back());
    return directory.size() + (ends_in_separator ? 0 : 1);
}
