// POSIX process start-up: standard descriptors and output, and the signal
// handler that removes the named temporary outputs before the process ends.
#include <atomic>
#include <optional>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "io/posix/posix_internal.h"
#include "io/process.h"
#include "io/workers.h"

namespace {

// The temporary outputs that exist in the file system right now, each as a
// name in an open directory, for the signal handler to remove. A slot's name
// is written only while the slot is claimed and not yet armed.
constexpr int SLOT_FREE = 0;
constexpr int SLOT_CLAIMED = 1;
constexpr int SLOT_ARMED = 2;

struct cleanup_slot {
    std::atomic<int> state{SLOT_FREE};
    int directory = -1;
    char name[NAME_MAX + 1];
};
static_assert(std::atomic<int>::is_always_lock_free);

// One per output a run can have in flight, with room to spare.
constexpr int CLEANUP_SLOTS = 2 * MAX_THREADS + 16;
cleanup_slot cleanup_slots[CLEANUP_SLOTS];

// Threads within a stretch of held signals, and whether the handler has
// begun (it then waits for them, and no thread enters a new one).
std::atomic<int> threads_holding{0};
// Of those, the stretches this thread is within: the handler does not wait
// for the thread it runs on (a fault or an abort within a stretch).
thread_local int held_here = 0;
std::atomic<int> ending{0};

void pause_briefly() {
    const struct timespec moment {0, 100000};
    nanosleep(&moment, nullptr);
}

bool standard_output_closed = false;

}  // namespace

int arm_cleanup(int directory, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length >= sizeof cleanup_slots[0].name) return -1;  // no file system takes such a name
    for (int slot = 0; slot < CLEANUP_SLOTS; ++slot) {
        int expected = SLOT_FREE;
        if (!cleanup_slots[slot].state.compare_exchange_strong(expected, SLOT_CLAIMED)) continue;
        std::memcpy(cleanup_slots[slot].name, name, length + 1);
        cleanup_slots[slot].directory = directory;
        cleanup_slots[slot].state.store(SLOT_ARMED);
        return slot;
    }
    return -1;
}

void disarm_cleanup(int slot) {
    if (slot >= 0 && slot < CLEANUP_SLOTS) cleanup_slots[slot].state.store(SLOT_FREE);
}

signals_held::signals_held() {
    // Within a stretch of this thread's, every signal is held already: the
    // mask stays as it is, and so does it when this one ends.
    outermost = held_here == 0;
    if (outermost) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
    }
    for (;;) {
        threads_holding.fetch_add(1);
        if (ending.load() == 0) break;
        threads_holding.fetch_sub(1);
        while (ending.load() != 0) pause_briefly();
    }
    ++held_here;
}

signals_held::~signals_held() {
    --held_here;
    threads_holding.fetch_sub(1);
    if (outermost) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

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

// Removes the temporaries, then lets the signal take the action it had
// without this handler (for most, ending the process with the signal's own
// status). Every other signal is held meanwhile, so the removal is never
// interrupted. Threads that are creating, moving or removing a temporary
// finish that first; no thread starts anew until the handler is done.
void remove_temporaries_and_resend(int signal_number) {
    ending.store(1);
    while (threads_holding.load() != held_here) pause_briefly();
    for (cleanup_slot& slot : cleanup_slots) {
        if (slot.state.load() != SLOT_ARMED) continue;
        unlinkat(slot.directory, slot.name, 0);
        slot.state.store(SLOT_FREE);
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
    action.sa_handler = remove_temporaries_and_resend;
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

void platform_end_of_run() {}
void platform_run_unattended() {}
bool platform_window_of_its_own() { return false; }

namespace {

thread_local int hold_depth = 0;
thread_local std::optional<signals_held> interruption_hold;

}  // namespace

void interruptions_hold() {
    if (hold_depth++ == 0) interruption_hold.emplace();
}

void interruptions_release() {
    if (hold_depth > 0 && --hold_depth == 0) interruption_hold.reset();
}
