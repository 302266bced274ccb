// POSIX side of Sorvel-decode's system services.
#include "decode_platform.h"
#include "stream_buffers.h"

#include <sys/stat.h>
#include <unistd.h>

path_kind path_kind_of(const char* path) {
    struct stat info;
    if (lstat(path, &info) != 0) return path_kind::missing;
    if (S_ISLNK(info.st_mode) && stat(path, &info) != 0) return path_kind::other;
    if (S_ISREG(info.st_mode)) return path_kind::regular_file;
    if (S_ISDIR(info.st_mode)) return path_kind::directory;
    return path_kind::other;
}

namespace {

bool same_identity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool path_names_file(const char* path, native_file file) {
    struct stat named;
    struct stat opened;
    return stat(path, &named) == 0 && fstat(file, &opened) == 0 && same_identity(named, opened);
}

native_file binary_standard_output() { return STDOUT_FILENO; }

bool is_same_file(native_file a, native_file b) {
    struct stat first;
    struct stat second;
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && same_identity(first, second);
}

bool is_terminal(native_file file) { return isatty(file) != 0; }

bool write_unbuffered(native_file file, const void* bytes, std::size_t length) {
    return native_write_all(file, bytes, length);
}
