// How an output is named after its input, the same in both programs.
#pragma once

#include <cstddef>
#include <string>

// The output path for `input_path`: the same path with the extension of its
// last component (from its last dot on) replaced by `extension` (".vox",
// ".wav"), or `extension` appended to a name without one. Dots that begin a
// name only mark it hidden: ".vox" and "..wav" have no extension, and give
// ".vox.wav" and "..wav.vox".
// With `directory`, the output goes there under that name, keeping the
// folders of `input_path` from byte `kept_from` on (a `**` pattern's match
// keeps those below the pattern's fixed leading folders; npos: none):
// "lib/en/a.wav" from 4 on in "vox" is "vox/en/a.vox".
std::string output_path(const std::string& input_path, const char* extension, const char* directory = nullptr,
                        std::size_t kept_from = std::string::npos);

// Where the folders an output keeps begin in its path: after `directory`
// and the separator that follows it.
std::size_t kept_folders_start(const std::string& directory);

// The folders of `path` from byte `kept_from` up to its last separator, as
// output_path keeps them below the output directory; empty for npos.
std::string kept_folders(const std::string& path, std::size_t kept_from);

// Where `folders` (folders as kept_folders gives them, each ending in a
// separator) begin in `path`: they must be its last folders, whole, and
// none of them "." or "..". npos for empty folders; false when they do not
// fit.
bool kept_from_folders(const std::string& path, const std::string& folders, std::size_t& kept_from);
