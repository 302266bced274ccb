#include "io/process.h"
#include "sorvel/command_line.h"

int main(int argc, char** argv) {
    platform_arguments(argc, argv);
    // Nothing is converted when a closed standard descriptor cannot be
    // filled: a file the program opened could take its place.
    if (!platform_setup_process()) return SORVEL_CANNOT_START;
    const int status = run_sorvel(argc, argv);
    platform_end_of_run();
    return status;
}
