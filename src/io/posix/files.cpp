// POSIX files: file descriptors beneath the shared stream buffers, and
// outputs written into a temporary that takes the output's name once
// complete. Every name of an output is handled relative to its directory,
// held open while the output is written.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <string>

#include "io/input_stream.h"
#include "io/native_file.h"
#include "io/output_stream.h"
#include "io/paths.h"
#include "io/posix/posix_internal.h"
#include "io/run_records.h"
#include "io/stream_buffers.h"
#include "io/temporary_names.h"

namespace {

bool use_named_temporaries = false;

}  // namespace

void posix_use_named_temporaries(bool named) { use_named_temporaries = named; }

file_identity posix_identity_from(const struct stat& info) {
    file_identity identity;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    identity.modified_fraction = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return identity;
}

// ---- files ----

bool input_open(input_stream& in, const char* path) {
    // O_NONBLOCK so that opening a FIFO returns at once; it is then refused.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    input_attach(in, fd, static_cast<std::uint64_t>(info.st_size));
    in.identity_known = true;
    in.device = static_cast<std::uint64_t>(info.st_dev);
    in.inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

namespace {

bool same_identity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

output_open_status status_of_error(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return output_open_status::no_directory;
    case EACCES:
    case EPERM:
        return output_open_status::directory_not_writable;
    case EROFS:
        return output_open_status::read_only_file_system;
    case ENAMETOOLONG:
        return output_open_status::name_too_long;
    default:
        return output_open_status::failed;
    }
}

// An existing output may be replaced only if it is a regular file that has a
// write permission bit, that this user may write, and that is neither the
// input under another name nor an input or output of this run. The mode bits
// are checked as well as the system's judgement, which lets root write
// anything. A symbolic link is judged by what it points to, but it is the
// link that gets replaced. `target` is set to what the name leads to.
// `may_write` says that the system let this user write the file already, as
// it is now, and is not asked again.
output_open_status judge_existing(int directory, const char* name, const struct stat& entry,
                                  const file_identity& source, struct stat& target, bool may_write = false) {
    target = entry;
    if (S_ISLNK(entry.st_mode) && fstatat(directory, name, &target, 0) != 0)
        return errno == ENOENT ? output_open_status::dangling_link : output_open_status::not_regular;
    if (S_ISDIR(target.st_mode)) return output_open_status::is_directory;
    if (!S_ISREG(target.st_mode)) return output_open_status::not_regular;
    const output_open_status by_records = judge_by_run_records(posix_identity_from(target), source);
    if (by_records != output_open_status::ok) return by_records;
    if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return output_open_status::read_only;
    if (!may_write && faccessat(directory, name, W_OK, AT_EACCESS) != 0)
        return errno == EROFS ? output_open_status::read_only_file_system : output_open_status::not_permitted;
    return output_open_status::ok;
}

// The directory part of `path` with its last slash ("" for a bare name), and
// the last component.
struct path_parts {
    std::string directory;
    std::string name;
};

path_parts split_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// ---- temporary names and leftovers ----

std::uint32_t this_machine() {
    static const std::uint32_t tag = [] {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        return machine_tag("posix", host);
    }();
    return tag;
}

std::atomic<std::uint32_t> temporary_counter{0};

// The process id, asked of the system once per process: a child made by
// fork asks again.
std::atomic<pid_t> known_process_id{0};

void forget_process_id() { known_process_id.store(0); }

pid_t process_id() {
    static const bool forgotten_on_fork = pthread_atfork(nullptr, nullptr, forget_process_id) == 0;
    pid_t id = known_process_id.load();
    if (id == 0 || !forgotten_on_fork) {
        id = getpid();
        known_process_id.store(id);
    }
    return id;
}

std::string next_temporary_name(const std::string& output_name) {
    return temporary_name(output_name, this_machine(), static_cast<std::uint32_t>(process_id()), ++temporary_counter);
}

bool process_gone(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

leftover_candidates leftovers;

// Removes the temporaries of this output that a process of this machine
// left behind when it was killed outright. The directory is read once per
// run; one that cannot be read is left alone.
void remove_leftovers(int directory, const path_parts& parts) {
    const run_records_guard hold;
    if (!leftovers.listed(parts.directory)) {
        const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
        if (listing == nullptr && fd >= 0) close(fd);
        if (listing != nullptr) {
            while (const dirent* entry = readdir(listing))
                leftovers.offer(parts.directory, entry->d_name, this_machine());
            closedir(listing);
        }
    }
    leftovers.sweep(parts.directory, parts.name, this_machine(), process_gone, [directory](const std::string& name) {
        return unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT;
    });
}

constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

bool unnamed_temporaries_unsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// A temporary with no name at all: if the process dies, nothing is left.
int open_unnamed_temporary(int directory, mode_t mode) {
    return openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// A hidden temporary beside the output, known to the signal handler from
// before it exists.
int open_named_temporary(int directory, const std::string& output_name, mode_t mode, std::string& temporary,
                         int& cleanup_slot) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary = next_temporary_name(output_name);
        const signals_held held;
        cleanup_slot = arm_cleanup(directory, temporary.c_str());
        const int fd = openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        const int error = errno;
        disarm_cleanup(cleanup_slot);
        cleanup_slot = -1;
        errno = error;
        if (error != EEXIST) break;
    }
    temporary.clear();
    return -1;
}

// Gives the unnamed temporary open as `fd` the name `name`; fails with
// EEXIST if the name is taken.
bool link_descriptor(int fd, int directory, const char* name) {
    char descriptor_path[64];
    std::snprintf(descriptor_path, sizeof descriptor_path, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, descriptor_path, directory, name, AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, linking the descriptor itself needs a privilege.
    return errno == ENOENT && linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0;
}

// Renames `from` over the output's name `to`. Whatever `to` names is held
// open first (`replaced`): a rename that drops a file's last name frees its
// blocks then and there, which on a file system that discards freed blocks
// waits for the device; held, the file is freed once it is let go.
bool rename_over(output_stream& out, const char* from, const char* to) {
    native_release_replaced(out);
    out.platform.replaced = openat(out.platform.directory, to, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (renameat(out.platform.directory, from, out.platform.directory, to) == 0) return true;
    native_release_replaced(out);
    return false;
}

// Gives the unnamed temporary a hidden name, known to the signal handler
// from before it exists, for the rename that replaces the output.
bool link_hidden_name(output_stream& out, const std::string& output_name) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        out.temporary_path = next_temporary_name(output_name);
        out.platform.cleanup_slot = arm_cleanup(out.platform.directory, out.temporary_path.c_str());
        if (link_descriptor(out.file, out.platform.directory, out.temporary_path.c_str())) return true;
        const int error = errno;
        disarm_cleanup(out.platform.cleanup_slot);
        out.platform.cleanup_slot = -1;
        if (error != EEXIST) break;
    }
    out.temporary_path.clear();
    return false;
}

// An unnamed temporary is linked straight to the output's name when the name
// is free, so that nothing hidden ever exists; when it is taken, and the
// output replaces what is there, through a hidden name that is then renamed
// over it. Signals are held throughout, so the process is never ended
// between the steps.
bool commit_unnamed(output_stream& out, const std::string& output_name) {
    const signals_held held;
    // A name found taken just before, by a file the output replaces, is
    // not tried: the link would fail as it would have when taken.
    const bool taken = out.platform.name_taken && out.replace_existing;
    const bool linked_to_output = !taken && link_descriptor(out.file, out.platform.directory, output_name.c_str());
    if (taken) errno = EEXIST;
    if (!linked_to_output && (errno != EEXIST || !out.replace_existing || !link_hidden_name(out, output_name))) {
        close(out.file);
        return false;
    }
    bool ok = close(out.file) == 0;
    if (ok && !linked_to_output) ok = rename_over(out, out.temporary_path.c_str(), output_name.c_str());
    if (!ok) unlinkat(out.platform.directory, linked_to_output ? output_name.c_str() : out.temporary_path.c_str(), 0);
    disarm_cleanup(out.platform.cleanup_slot);
    out.platform.cleanup_slot = -1;
    out.temporary_path.clear();
    return ok;
}

// Gives the file `from` the name `to` unless `to` exists. A second link fails
// if the name is taken; where the file system has no hard links (FAT, many
// network shares) a rename that cannot replace does the same; where that is
// not supported either, the name is checked immediately before an ordinary
// rename, and a file that takes it in between is replaced.
bool move_without_replacing(int directory, const char* from, const char* to) {
    if (linkat(directory, from, directory, to, 0) == 0) {
        unlinkat(directory, from, 0);
        return true;
    }
    if (errno == EEXIST) return false;
    if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    struct stat existing;
    if (fstatat(directory, to, &existing, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    return renameat(directory, from, directory, to) == 0;
}

// A named temporary is renamed over the output's name, or moved to a free
// name only, with signals held.
bool commit_named(output_stream& out, const std::string& output_name) {
    bool ok = close(out.file) == 0;
    const signals_held held;
    const char* temporary = out.temporary_path.c_str();
    if (ok && out.replace_existing)
        ok = rename_over(out, temporary, output_name.c_str());
    else if (ok)
        ok = move_without_replacing(out.platform.directory, temporary, output_name.c_str());
    if (!ok) unlinkat(out.platform.directory, temporary, 0);
    disarm_cleanup(out.platform.cleanup_slot);
    out.platform.cleanup_slot = -1;
    out.temporary_path.clear();
    return ok;
}

void close_directory(output_stream& out) {
    if (out.platform.directory >= 0) close(out.platform.directory);
    out.platform.directory = -1;
}

// Everything output_open decides once the output's directory is open.
output_open_status start_output(output_stream& out, int directory, const path_parts& parts, const char* path,
                                const file_identity& source) {
    // An existing output keeps its permission bits; a new one gets 0666 less
    // the umask, which the system applies at creation.
    bool replacing = false;
    struct stat entry;
    struct stat target;
    if (fstatat(directory, parts.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        const output_open_status judged = judge_existing(directory, parts.name.c_str(), entry, source, target);
        if (judged != output_open_status::ok) return judged;
        replacing = true;
    } else if (errno != ENOENT) {
        return status_of_error(errno);
    }
    const mode_t mode = replacing ? (target.st_mode & 0777) : 0666;

    remove_leftovers(directory, parts);
    std::string temporary;
    int fd = -1;
    if (!use_named_temporaries) {
        fd = open_unnamed_temporary(directory, mode);
        if (fd < 0 && !unnamed_temporaries_unsupported(errno)) return status_of_error(errno);
    }
    int cleanup_slot = -1;
    if (fd < 0) fd = open_named_temporary(directory, parts.name, mode, temporary, cleanup_slot);
    if (fd < 0) return status_of_error(errno);
    // The creation mode passes through the umask: a replaced output gets
    // exactly the bits it had, where the file system keeps permission bits
    // at all. FAT has none and refuses to set them: what it gives is kept.
    const bool mode_set = !replacing || fchmod(fd, mode) == 0;
    static_cast<void>(mode_set);
    output_attach(out, fd, path);
    out.platform.replacing = replacing;
    out.platform.name_taken = false;
    out.platform.written_known = false;
    out.platform.replaced_known = replacing && S_ISREG(entry.st_mode);
    if (out.platform.replaced_known) {
        out.platform.replaced_device = static_cast<std::uint64_t>(entry.st_dev);
        out.platform.replaced_inode = static_cast<std::uint64_t>(entry.st_ino);
        out.platform.replaced_changed_seconds = static_cast<std::int64_t>(entry.st_ctim.tv_sec);
        out.platform.replaced_changed_fraction = static_cast<std::int64_t>(entry.st_ctim.tv_nsec);
    }
    out.temporary_path = temporary;
    out.platform.cleanup_slot = cleanup_slot;
    out.platform.directory = directory;
    return output_open_status::ok;
}

}  // namespace

output_open_status output_open(output_stream& out, const char* path, const input_stream& source) {
    native_release_replaced(out);
    file_identity source_identity;
    if (!input_identity(source, source_identity)) return output_open_status::failed;
    const path_parts parts = split_path(path);
    if (parts.name.empty()) {
        struct stat info;
        if (stat(path, &info) != 0) return status_of_error(errno);
        return S_ISDIR(info.st_mode) ? output_open_status::is_directory : output_open_status::not_regular;
    }
    const int directory =
        open(parts.directory.empty() ? "." : parts.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return status_of_error(errno);
    const output_open_status status = start_output(out, directory, parts, path, source_identity);
    if (status != output_open_status::ok) close(directory);
    return status;
}

bool output_still_replaceable(output_stream& out, const input_stream& source) {
    if (!out.is_open) return false;
    file_identity source_identity;
    if (!input_identity(source, source_identity)) return false;
    const std::string name = split_path(out.path).name;
    struct stat entry;
    out.platform.name_taken = false;
    if (fstatat(out.platform.directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    // The file output_open let this user replace, its mode, owner and
    // permissions unchanged since (they change its attribute time).
    const bool may_write = out.platform.replaced_known && S_ISREG(entry.st_mode) &&
                           static_cast<std::uint64_t>(entry.st_dev) == out.platform.replaced_device &&
                           static_cast<std::uint64_t>(entry.st_ino) == out.platform.replaced_inode &&
                           static_cast<std::int64_t>(entry.st_ctim.tv_sec) == out.platform.replaced_changed_seconds &&
                           static_cast<std::int64_t>(entry.st_ctim.tv_nsec) == out.platform.replaced_changed_fraction;
    struct stat target;
    if (judge_existing(out.platform.directory, name.c_str(), entry, source_identity, target, may_write) !=
        output_open_status::ok)
        return false;
    out.platform.name_taken = true;
    return true;
}

namespace {

// The identity of the output's temporary as it is now: as the writing
// thread took it, when nothing was written since, else asked of the system.
bool written_identity(const output_stream& out, file_identity& identity) {
    if (out.platform.written_known && !out.written_since_look) {
        identity = out.platform.written;
        return true;
    }
    return identity_of(out.file, identity);
}

}  // namespace

bool native_commit(output_stream& out) {
    file_identity written;
    const bool known = written_identity(out, written);
    out.platform.written_known = false;
    if (!known) {
        native_abandon(out);
        return false;
    }
    const std::string output_name = split_path(out.path).name;
    const bool ok = out.temporary_path.empty() ? commit_unnamed(out, output_name) : commit_named(out, output_name);
    close_directory(out);
    if (ok) record_output(written, out.made_from);
    return ok;
}

void native_abandon(output_stream& out) {
    out.platform.written_known = false;
    close(out.file);
    if (!out.temporary_path.empty()) {
        const signals_held held;
        unlinkat(out.platform.directory, out.temporary_path.c_str(), 0);
        disarm_cleanup(out.platform.cleanup_slot);
        out.platform.cleanup_slot = -1;
        out.temporary_path.clear();
    }
    close_directory(out);
}

bool native_read_at(native_file file, std::uint64_t offset, void* buffer, std::size_t length, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t count = pread(file, buffer, length, static_cast<off_t>(offset));
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            return true;
        }
        if (errno != EINTR) return false;
    }
}

bool write_all(native_file file, const void* bytes, std::size_t length) {
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const ssize_t put = write(file, next, length);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += put;
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

bool native_write_at(native_file file, std::uint64_t offset, const void* bytes, std::size_t length) {
    // pwrite leaves the file's position where it was: at its end.
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const ssize_t put = pwrite(file, next, length, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += put;
        offset += static_cast<std::uint64_t>(put);
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

bool native_close(native_file file) { return close(file) == 0; }

void native_start_writeback(output_stream& out) {
    if (out.platform.replacing) sync_file_range(out.file, 0, 0, SYNC_FILE_RANGE_WRITE);
    // The identity the commit records, taken here on the writing thread.
    out.platform.written_known = identity_of(out.file, out.platform.written);
    out.written_since_look = false;
}

void native_release_replaced(output_stream& out) {
    if (out.platform.replaced >= 0) close(out.platform.replaced);
    out.platform.replaced = -1;
}

bool native_write_found_no_space() { return errno == ENOSPC || errno == EDQUOT; }

namespace {

pthread_mutex_t records_lock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

run_records_guard::run_records_guard() { pthread_mutex_lock(&records_lock); }
run_records_guard::~run_records_guard() { pthread_mutex_unlock(&records_lock); }

bool identity_of(native_file file, file_identity& identity) {
    struct stat info;
    if (fstat(file, &info) != 0) return false;
    identity = posix_identity_from(info);
    return true;
}

bool input_identity(const input_stream& in, file_identity& identity) {
    if (!in.is_open || !in.identity_known) return identity_of(in.file, identity);
    identity = file_identity{};
    identity.volume = in.device;
    identity.index = in.inode;
    return true;
}

// ---- looks at paths and open files ----

path_kind path_kind_of(const char* path) {
    struct stat info;
    if (lstat(path, &info) != 0) return errno == ENAMETOOLONG ? path_kind::name_too_long : path_kind::missing;
    if (S_ISLNK(info.st_mode) && stat(path, &info) != 0) return path_kind::other;
    if (S_ISREG(info.st_mode)) return path_kind::regular_file;
    if (S_ISDIR(info.st_mode)) return path_kind::directory;
    return path_kind::other;
}

bool directory_writable(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) == 0;
}

file_match compare_files(native_file a, native_file b) {
    struct stat first;
    struct stat second;
    if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return file_match::unknown;
    return same_identity(first, second) ? file_match::same : file_match::different;
}

std::uint64_t file_size_at(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool identity_at(const char* path, file_identity& identity) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    identity = posix_identity_from(info);
    return true;
}

bool regular_file_at(const char* path, file_identity& identity, bool& known) {
    struct stat info;
    known = stat(path, &info) == 0 && S_ISREG(info.st_mode);
    if (known) identity = posix_identity_from(info);
    return known;
}

bool same_file_at(const char* a, const char* b) {
    struct stat first;
    struct stat second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && same_identity(first, second);
}

bool path_names_file(const char* path, native_file file) {
    struct stat named;
    struct stat opened;
    return stat(path, &named) == 0 && fstat(file, &opened) == 0 && same_identity(named, opened);
}

native_file binary_standard_output() { return STDOUT_FILENO; }

bool is_terminal(native_file file) { return isatty(file) != 0; }

bool is_device_name(const char*) { return false; }
