// POSIX files: file descriptors beneath the shared stream buffers, and
// outputs written into a temporary that is renamed over the output's name
// once complete.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "io/files.h"
#include "io/posix/posix_internal.h"
#include "io/stream_buffers.h"

namespace {

bool use_named_temporaries = false;

}  // namespace

void posix_use_named_temporaries(bool named) { use_named_temporaries = named; }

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
    return true;
}

namespace {

// Every output this run has put in place, by device and inode, so that a
// later match cannot overwrite one of them (a.WAV and a.wav, .intro and
// .outro, a name given twice). The size and the time of the last write tell a
// file of ours from a later one that gets the same inode number after ours
// was deleted.
struct written_output {
    off_t size;
    struct timespec modified;
};
// Several threads open outputs at once; the commits come in match order.
std::mutex outputs_written_lock;
std::map<std::pair<dev_t, ino_t>, written_output> outputs_written;

bool same_identity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool written_by_this_run(const struct stat& info) {
    const std::lock_guard<std::mutex> hold(outputs_written_lock);
    const auto found = outputs_written.find({info.st_dev, info.st_ino});
    if (found == outputs_written.end()) return false;
    const written_output& written = found->second;
    return written.size == info.st_size && written.modified.tv_sec == info.st_mtim.tv_sec &&
           written.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// An existing output may be replaced only if it is a regular file that has a
// write permission bit and is neither the input under another name nor an
// output of this run. The mode is checked rather than left to the system,
// which lets root write anything. A symbolic link is judged by what it points
// to, but it is the link that gets replaced.
bool may_replace(const struct stat& target, const struct stat& source) {
    if (!S_ISREG(target.st_mode)) return false;
    if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return !same_identity(target, source) && !written_by_this_run(target);
}

// The directory part of `path`, with its last slash; "" for a bare name.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name beside `path` for its temporary: hidden, so that a wildcard does not
// match it, and different on every call.
std::string temporary_name_for(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(getpid()), ++counter);
    return path.substr(0, name_start) + "." + path.substr(name_start) + suffix;
}

constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// A temporary with no name at all: if the process dies, nothing is left.
int open_unnamed_temporary(const std::string& path, mode_t mode) {
    const std::string directory = directory_of(path);
    return open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

int open_named_temporary(const std::string& path, mode_t mode, std::string& temporary_path, int& cleanup_slot) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary_path = temporary_name_for(path);
        begin_temporary();
        const int fd = open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        const int error = errno;
        if (fd >= 0) cleanup_slot = arm_cleanup(temporary_path);
        end_temporary();
        if (fd >= 0) return fd;
        if (error != EEXIST) break;
    }
    temporary_path.clear();
    return -1;
}

// Gives an unnamed temporary a name beside `path`, so that it can be renamed
// over the output.
bool name_unnamed_temporary(int fd, const std::string& path, std::string& temporary_path, int& cleanup_slot) {
    char descriptor_path[64];
    std::snprintf(descriptor_path, sizeof descriptor_path, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary_path = temporary_name_for(path);
        begin_temporary();
        // Without /proc, linking the descriptor itself needs a privilege.
        const bool named =
            linkat(AT_FDCWD, descriptor_path, AT_FDCWD, temporary_path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && linkat(fd, "", AT_FDCWD, temporary_path.c_str(), AT_EMPTY_PATH) == 0);
        const int error = errno;
        if (named) cleanup_slot = arm_cleanup(temporary_path);
        end_temporary();
        if (named) return true;
        if (error != EEXIST) break;
    }
    temporary_path.clear();
    return false;
}

bool unnamed_temporaries_unsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

}  // namespace

output_open_status output_open(output_stream& out, const char* path, const input_stream& source) {
    struct stat source_info;
    if (fstat(source.file, &source_info) != 0) return output_open_status::refused;

    // An existing output keeps its permission bits; a new one gets 0666 less
    // the umask, which the system applies at creation.
    bool replacing = false;
    struct stat existing;
    if (lstat(path, &existing) == 0) {
        if (stat(path, &existing) != 0 || !may_replace(existing, source_info)) return output_open_status::refused;
        replacing = true;
    } else if (errno != ENOENT) {
        return output_open_status::refused;
    }
    const mode_t mode = replacing ? (existing.st_mode & 0777) : 0666;

    std::string temporary_path;
    int fd = -1;
    if (!use_named_temporaries) {
        fd = open_unnamed_temporary(path, mode);
        if (fd < 0 && !unnamed_temporaries_unsupported(errno)) return output_open_status::refused;
    }
    int cleanup_slot = -1;
    if (fd < 0) fd = open_named_temporary(path, mode, temporary_path, cleanup_slot);
    if (fd < 0) return output_open_status::refused;
    // The creation mode passes through the umask; a replaced output keeps
    // exactly the bits it had.
    if (replacing && fchmod(fd, mode) != 0) {
        close(fd);
        if (!temporary_path.empty()) unlink(temporary_path.c_str());
        disarm_cleanup(cleanup_slot);
        return output_open_status::refused;
    }
    output_attach(out, fd, path);
    out.temporary_path = temporary_path;
    out.cleanup_slot = cleanup_slot;
    return output_open_status::ok;
}

bool output_still_replaceable(const output_stream& out, const input_stream& source) {
    struct stat source_info;
    struct stat existing;
    if (fstat(source.file, &source_info) != 0) return false;
    if (lstat(out.path.c_str(), &existing) != 0) return errno == ENOENT;
    return stat(out.path.c_str(), &existing) == 0 && may_replace(existing, source_info);
}

bool native_commit(output_stream& out) {
    struct stat info;
    bool ok = fstat(out.file, &info) == 0;
    if (ok && out.temporary_path.empty())
        ok = name_unnamed_temporary(out.file, out.path, out.temporary_path, out.cleanup_slot);
    ok = (close(out.file) == 0) && ok;
    if (ok && out.replace_existing) {
        ok = rename(out.temporary_path.c_str(), out.path.c_str()) == 0;
    } else if (ok) {
        // A second link fails if the name is taken; the temporary's own name
        // then goes.
        ok = link(out.temporary_path.c_str(), out.path.c_str()) == 0;
        if (ok) unlink(out.temporary_path.c_str());
    }
    if (!ok && !out.temporary_path.empty()) unlink(out.temporary_path.c_str());
    disarm_cleanup(out.cleanup_slot);
    out.cleanup_slot = -1;
    out.temporary_path.clear();
    if (ok) {
        const std::lock_guard<std::mutex> hold(outputs_written_lock);
        outputs_written[{info.st_dev, info.st_ino}] = {info.st_size, info.st_mtim};
    }
    return ok;
}

void native_abandon(output_stream& out) {
    close(out.file);
    if (!out.temporary_path.empty()) unlink(out.temporary_path.c_str());
    disarm_cleanup(out.cleanup_slot);
    out.cleanup_slot = -1;
    out.temporary_path.clear();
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

bool native_close(native_file file) { return close(file) == 0; }

// ---- looks at paths and open files ----

path_kind path_kind_of(const char* path) {
    struct stat info;
    if (lstat(path, &info) != 0) return path_kind::missing;
    if (S_ISLNK(info.st_mode) && stat(path, &info) != 0) return path_kind::other;
    if (S_ISREG(info.st_mode)) return path_kind::regular_file;
    if (S_ISDIR(info.st_mode)) return path_kind::directory;
    return path_kind::other;
}

bool same_file(native_file a, native_file b) {
    struct stat first;
    struct stat second;
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && same_identity(first, second);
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
