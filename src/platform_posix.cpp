// POSIX platform layer: glob(3) for the search, file descriptors beneath
// the shared stream buffers.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

void platform_setup_process() {
    if (isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    // With the default action a file-size limit would end the process in the
    // middle of a file, leaving a partial output and the rest unconverted.
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

bool is_regular_file(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// An argument that names an existing entry is that entry, even when its name
// holds wildcard characters: the shell may have expanded `*.wav` into
// `take[1].wav`, which as a pattern would mean `take1.wav`. Anything else is a
// pattern, matched as the shell matches (a wildcard skips names that begin
// with a dot) and yielded in name order.
void platform_search(const char* pattern, match_visitor visit, void* context) {
    struct stat info;
    if (lstat(pattern, &info) == 0) {
        if (is_regular_file(pattern)) visit(pattern, context);
        return;
    }
    glob_t matches;
    if (glob(pattern, 0, nullptr, &matches) != 0) {
        globfree(&matches);
        return;
    }
    for (std::size_t i = 0; i < matches.gl_pathc; ++i)
        if (is_regular_file(matches.gl_pathv[i])) visit(matches.gl_pathv[i], context);
    globfree(&matches);
}

bool platform_is_path_separator(char c) { return c == '/'; }

bool platform_is_lead_byte(unsigned char) { return false; }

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

// An existing output may be replaced only if it is a regular file that has a
// write permission bit and is not the input under another name. The mode is
// checked rather than left to open(), which succeeds for root regardless.
bool may_replace(const struct stat& target, const struct stat& source) {
    if (!S_ISREG(target.st_mode)) return false;
    if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return !(target.st_dev == source.st_dev && target.st_ino == source.st_ino);
}

int open_existing_for_replacing(const char* path, const struct stat& source) {
    struct stat before;
    if (stat(path, &before) != 0 || !may_replace(before, source)) return -1;
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Checked again on what was actually opened, in case the name changed
    // hands between the two looks; nothing has been touched yet.
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !may_replace(opened, source) || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

output_open_status output_open(output_stream& out, const char* path, const input_stream& source) {
    struct stat source_info;
    if (fstat(source.file, &source_info) != 0) return output_open_status::refused;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno != EEXIST) return output_open_status::refused;
        fd = open_existing_for_replacing(path, source_info);
        if (fd < 0) return output_open_status::refused;
    }
    output_attach(out, fd);
    return output_open_status::ok;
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

bool native_write_all(native_file file, const void* bytes, std::size_t length) {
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

void native_delete(const char* path) { unlink(path); }
