// What the POSIX files share with the process start-up: the one named
// temporary that the signal handler removes if the process is ended, and the
// holding of signals while a temporary takes or changes its name.
#pragma once

#include <csignal>

// Makes `name` in the directory open as `directory` the temporary for the
// handler to remove. Called before the name is created, with signals held,
// so that no moment passes in which it exists unknown to the handler.
void arm_cleanup(int directory, const char* name);
// The temporary is gone or has taken the output's name.
void disarm_cleanup();

// Holds (blocks) every signal that can be held for as long as it exists: a
// signal that arrives meanwhile takes effect when it goes, after the names
// have been put in order.
struct signals_held {
    sigset_t previous;
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};
