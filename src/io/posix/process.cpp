// POSIX process start-up: standard descriptors and output, and the signal
// handler that removes the named temporary outputs before the process ends.
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "io/posix/posix_internal.h"
#include "io/process.h"
#include "io/workers.h"

namespace {

// The named temporary outputs that exist in the file system right now, for
// the signal handler to remove. A slot's path is written only while the slot
// is claimed and not yet armed.
constexpr int SLOT_FREE = 0;
constexpr int SLOT_CLAIMED = 1;
constexpr int SLOT_ARMED = 2;

struct cleanup_slot {
    std::atomic<int> state{SLOT_FREE};
    char path[PATH_MAX];
};

// One per file a run can have in flight, with room to spare.
constexpr int CLEANUP_SLOTS = 2 * MAX_THREADS + 16;
cleanup_slot cleanup_slots[CLEANUP_SLOTS];

// Set by the handler; threads creating a temporary are counted, so that the
// handler can wait until each has armed its slot (or given up) before it
// removes what the slots hold.
std::atomic<int> ending{0};
std::atomic<int> creating{0};
static_assert(std::atomic<int>::is_always_lock_free);

thread_local sigset_t mask_before_creating;

}  // namespace

void begin_temporary() {
    // The handler runs on the main thread (workers block the signals), which
    // must not be interrupted between creating a temporary and arming it.
    sigset_t interruptions;
    sigemptyset(&interruptions);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&interruptions, signal_number);
    pthread_sigmask(SIG_BLOCK, &interruptions, &mask_before_creating);
    creating.fetch_add(1);
    if (ending.load() == 0) return;
    // The process is ending: create nothing more, and wait for the end.
    creating.fetch_sub(1);
    for (;;) pause();
}

void end_temporary() {
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &mask_before_creating, nullptr);
}

int arm_cleanup(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;  // the system rejects such a path anyway
    for (int slot = 0; slot < CLEANUP_SLOTS; ++slot) {
        int expected = SLOT_FREE;
        if (!cleanup_slots[slot].state.compare_exchange_strong(expected, SLOT_CLAIMED)) continue;
        std::memcpy(cleanup_slots[slot].path, path.c_str(), path.size() + 1);
        cleanup_slots[slot].state.store(SLOT_ARMED);
        return slot;
    }
    return -1;
}

void disarm_cleanup(int slot) {
    if (slot >= 0 && slot < CLEANUP_SLOTS) cleanup_slots[slot].state.store(SLOT_FREE);
}

namespace {

// Removes the temporaries, then lets the signal end the process as it would
// have without this handler, with the signal's own status.
void remove_temporary_and_die(int signal_number) {
    ending.store(1);
    while (creating.load() != 0) {
        const struct timespec moment {0, 100000};
        nanosleep(&moment, nullptr);
    }
    for (cleanup_slot& slot : cleanup_slots)
        if (slot.state.load() == SLOT_ARMED) unlink(slot.path);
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

