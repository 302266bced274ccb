#include "driver.h"
#include "platform.h"

#if defined(__MINGW32__)
// The program expands its patterns itself, so the C runtime must hand them
// over as typed instead of expanding them first.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char** argv) {
    platform_setup_process();
    return run_sorvel(argc, argv);
}
