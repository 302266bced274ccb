// Sorvel's command line: banner, usage, and the search for the files to
// convert.
#pragma once

// Runs the tool on its command line and returns the exit status: every
// argument is searched in turn and every regular file it matches converted.
int run_sorvel(int argc, char** argv);

// The exit status when the process cannot be set up safely (a standard
// descriptor is closed and the null device cannot take its place); the only
// one that is not 0.
inline constexpr int SORVEL_CANNOT_START = 1;
