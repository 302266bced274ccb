// Sorvel-decode's command line: options, usage and the run.
#pragma once

// Runs the program on its command line and returns the exit status.
int run_sorvel_decode(int argc, char** argv);

// Says that a standard descriptor is closed and the null device cannot take
// its place, and returns the exit status for that failure; nothing is opened.
int refuse_to_start();
