#include "driver.h"
#include "platform.h"

int main(int argc, char** argv) {
    platform_setup_process();
    return run_sorvel(argc, argv);
}
