// POSIX process start-up: standard descriptors and output, and the signal
// handler that removes a named temporary output before the process ends.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/posix/posix_internal.h"
#include "io/process.h"

namespace {

// The temporary output that exists in the file system right now, as a name
// in an open directory, for the signal handler to remove. Written only while
// `cleanup_armed` is 0.
char cleanup_name[NAME_MAX + 1];
int cleanup_directory = -1;
volatile std::sig_atomic_t cleanup_armed = 0;

bool standard_output_closed = false;

}  // namespace

void arm_cleanup(int directory, const char* name) {
    cleanup_armed = 0;
    const std::size_t length = std::strlen(name);
    if (length >= sizeof cleanup_name) return;  // no file system takes such a name
    std::memcpy(cleanup_name, name, length + 1);
    cleanup_directory = directory;
    cleanup_armed = 1;
}

void disarm_cleanup() { cleanup_armed = 0; }

signals_held::signals_held() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
}

signals_held::~signals_held() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

namespace {

// Every signal whose default action ends the process and that a handler can
// catch. SIGXFSZ is not among them: it is ignored, so that a file-size limit
// is a failed write.
constexpr int FATAL_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,   SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The action each signal had before the handler was installed: what the
// signal does once the temporary is gone.
struct sigaction previous_actions[NSIG];

// Removes the temporary, then lets the signal take the action it had without
// this handler (for most, ending the process with the signal's own status).
// Every other signal is held meanwhile, so the removal is never interrupted.
void remove_temporary_and_resend(int signal_number) {
    if (cleanup_armed) {
        unlinkat(cleanup_directory, cleanup_name, 0);
        cleanup_armed = 0;
    }
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
    // Held until the handler returns; a fault recurs at its instruction.
    raise(signal_number);
}

void install_cleanup_handler(int signal_number) {
    if (signal_number <= 0 || signal_number >= NSIG) return;
    struct sigaction& previous = previous_actions[signal_number];
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_resend;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// The null device, opened as the lowest free descriptor; false when it
// cannot be opened or is not the device (a plain file would collect whatever
// was written to it).
bool open_null_device() {
    const int fd = open("/dev/null", O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        close(fd);
        return false;
    }
    return true;
}

// A closed standard descriptor would be handed to the next file opened, and
// whatever the program prints would land in that file.
bool reopen_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) standard_output_closed = true;
        if (!open_null_device()) return false;
    }
    return true;
}

}  // namespace

bool platform_setup_process() {
    if (!reopen_closed_standard_descriptors()) return false;
    if (isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    // With the default action a file-size limit would end the process in the
    // middle of a file; as a failed write it is reported and the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal_number : FATAL_SIGNALS) install_cleanup_handler(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        install_cleanup_handler(signal_number);
    return true;
}

bool standard_output_was_closed() { return standard_output_closed; }

void platform_arguments(int&, char**&) {}
