#include "io/process.h"
#include "sorvel-decode/command_line.h"

int main(int argc, char** argv) {
    platform_arguments(argc, argv);
    if (!platform_setup_process()) return refuse_to_start();
    return run_sorvel_decode(argc, argv);
}
