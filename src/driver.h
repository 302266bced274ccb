// The command line: banner, usage, the search for matching files and the
// naming of each output.
#pragma once

#include <string>

inline constexpr char OUTPUT_EXTENSION[] = ".vox";

// The output path for an input path: the same directory and base name, with
// the extension (from the last dot of the last path component on) replaced by
// ".vox". A name without a dot gets ".vox" appended.
std::string output_path_for(const std::string& input_path);

// Runs the tool on its command line and returns the exit status: every
// argument is searched in turn and every regular file it matches converted.
int run_sorvel(int argc, char** argv);
