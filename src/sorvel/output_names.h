// How an output is named after its input.
#pragma once

#include <string>

inline constexpr char OUTPUT_EXTENSION[] = ".vox";

// The output path for an input path: the same directory and base name, with
// the extension (from the last dot of the last path component on) replaced by
// ".vox". A name without a dot gets ".vox" appended.
std::string output_path_for(const std::string& input_path);

// The same, with `extension` (".wav" for -w) in place of ".vox".
std::string output_path_for(const std::string& input_path, const char* extension);

// The output path for an input path when outputs go into `directory`: the
// name output_path_for gives, without its directory part, in `directory`.
std::string output_path_in(const std::string& directory, const std::string& input_path);
std::string output_path_in(const std::string& directory, const std::string& input_path, const char* extension);

// The same, keeping the folders of `input_path` from byte `kept_from` on (a
// `**` pattern's match keeps those below the pattern's fixed leading
// folders): "lib/en/a.wav" from 4 on in "vox" is "vox/en/a.vox".
std::string output_path_in(const std::string& directory, const std::string& input_path, const char* extension,
                           std::size_t kept_from);

// Where the folders an output keeps begin in its path: after `directory`
// and the separator that follows it.
std::size_t kept_folders_start(const std::string& directory);
