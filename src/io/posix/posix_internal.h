// What the POSIX files share with the process start-up: the one named
// temporary that the signal handler removes if the process is ended.
#pragma once

#include <string>

// Makes `path` the temporary for the handler to remove; it must exist.
void arm_cleanup(const std::string& path);
// The temporary is gone or has taken the output's name.
void disarm_cleanup();
