// POSIX process start-up: standard descriptors and output, and the signal
// handler that removes a named temporary output before the process ends.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "io/posix/posix_internal.h"
#include "io/process.h"

namespace {

// The name of a temporary output that exists in the file system right now,
// for the signal handler to remove. Written only while `cleanup_armed` is 0.
char cleanup_path[PATH_MAX];
volatile std::sig_atomic_t cleanup_armed = 0;

}  // namespace

void arm_cleanup(const std::string& path) {
    cleanup_armed = 0;
    if (path.size() >= sizeof cleanup_path) return;  // the system rejects such a path anyway
    std::memcpy(cleanup_path, path.c_str(), path.size() + 1);
    cleanup_armed = 1;
}

void disarm_cleanup() { cleanup_armed = 0; }

namespace {

// Removes the temporary, then lets the signal end the process as it would
// have without this handler, with the signal's own status.
void remove_temporary_and_die(int signal_number) {
    if (cleanup_armed) unlink(cleanup_path);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install_cleanup_handler(int signal_number) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// A closed standard descriptor would be handed to the next file opened, and
// whatever the program prints would land in that file.
void reopen_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) close(null_fd);
    }
}

}  // namespace

void platform_setup_process() {
    reopen_closed_standard_descriptors();
    if (isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    // With the default action a file-size limit would end the process in the
    // middle of a file; as a failed write it is reported and the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) install_cleanup_handler(signal_number);
}

void platform_arguments(int&, char**&) {}

