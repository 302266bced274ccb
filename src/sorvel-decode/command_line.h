// Sorvel-decode's command line: options, usage and the run.
#pragma once

// Runs the program on its command line and returns the exit status.
int run_sorvel_decode(int argc, char** argv);
