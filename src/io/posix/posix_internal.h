// What the POSIX files share with the process start-up: the named
// temporaries that the signal handler removes if the process is ended.
#pragma once

#include <string>

// Bracket the creation of a named temporary up to its arming: an
// interruption meanwhile waits until the temporary is armed, so that it is
// removed too. Any thread may create temporaries.
void begin_temporary();
void end_temporary();

// Makes `path`, which must exist, one of the temporaries for the handler to
// remove; returns its slot, or -1 when it cannot be held.
int arm_cleanup(const std::string& path);
// The slot's temporary is gone or has taken the output's name.
void disarm_cleanup(int slot);
