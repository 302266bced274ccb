#include "io/process.h"
#include "sorvel-decode/command_line.h"

#if defined(__MINGW32__)
// INPUT and OUTPUT are names, never patterns: the C runtime must hand them
// over as typed.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char** argv) {
    platform_arguments(argc, argv);
    if (!platform_setup_process()) return refuse_to_start();
    return run_sorvel_decode(argc, argv);
}
