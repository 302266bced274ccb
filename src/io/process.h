// Process start-up, the same two calls first in every program's main.
#pragma once

// On Windows, replaces the arguments with the command line as the system
// holds it, in UTF-16, converted to UTF-8 without loss (the C runtime's own
// arguments went through the ANSI code page, which turns characters it cannot
// hold into others or into "?"). Nothing to do on POSIX, where the arguments
// are the names' bytes already.
void platform_arguments(int& argc, char**& argv);

// Called once at start-up: closed standard descriptors are reopened on the
// null device so that no file the program opens can take their place;
// standard output is unbuffered on a terminal (each progress mark shows at
// once) and fully buffered when redirected; an interruption removes any
// temporary output file before the process ends. False when a closed
// descriptor cannot be reopened (no usable null device): the program must
// then end before it opens any file.
bool platform_setup_process();

// Whether standard output was closed when the process started (it is the
// null device since).
bool standard_output_was_closed();

// Called once as the program ends. On Windows, when the console has a
// visible window that is this process's alone (Explorer made it for files
// dropped on the program, and closes it the moment the program ends), says
// "Press any key to close this window." and waits for a key, so that the
// results can be read; never when the program was started from a console, a
// script or a pipe, with its input or output redirected, in a hidden console
// (a scheduled task, a service, CREATE_NO_WINDOW), or after
// platform_run_unattended. Nothing on POSIX.
void platform_end_of_run();

// The run is for a script (Sorvel's -s): platform_end_of_run waits for
// nobody.
void platform_run_unattended();

// Whether the program runs in a window of its own that a person reads, the
// window platform_end_of_run waits in: false on POSIX.
bool platform_window_of_its_own();

// From an output's commit until the file's lines are written out, an
// interruption waits (POSIX: the signals that end the process are held), so
// that a run ended by a signal has printed the lines of every output it put
// in place. Calls nest; each hold is released once. Nothing to hold on
// Windows, where the console's handler runs on a thread of its own.
void interruptions_hold();
void interruptions_release();
