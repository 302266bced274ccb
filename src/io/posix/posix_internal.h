// What the POSIX files share with the process start-up: the named
// temporaries that the signal handler removes if the process is ended (one
// per output in flight), and the holding of signals while a temporary takes
// or changes its name.
#pragma once

#include <csignal>
#include <sys/stat.h>

#include "io/run_records.h"

// A file's identity as stat gives it.
file_identity posix_identity_from(const struct stat& info);

// Makes `name` in the directory open as `directory` a temporary for the
// handler to remove, and returns the slot that holds it (-1 when none can:
// a name longer than any file system takes, or more outputs in flight than a
// run has). Called before the name is created, with signals held, so that no
// moment passes in which it exists unknown to the handler.
int arm_cleanup(int directory, const char* name);
// The slot's temporary is gone or has taken the output's name.
void disarm_cleanup(int slot);

// Holds (blocks) every signal that can be held for as long as it exists: a
// signal that arrives meanwhile takes effect when it goes, after the names
// have been put in order. The workers hold every signal all the time, so the
// handler runs on the main thread; it waits until no other thread is within
// such a stretch, and once it has begun no thread enters one.
struct signals_held {
    sigset_t previous;
    bool outermost = false;  // the first of this thread's: it sets the mask and puts it back
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};
