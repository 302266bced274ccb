// POSIX standard input spooled into an unnamed temporary file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/standard_streams.h"
#include "io/stream_buffers.h"

namespace {

// A file with no name in $TMPDIR (or /tmp) where the file system has
// unnamed files; otherwise tmpfile's, removed from its directory as it is
// made. -1 when neither can be had.
int unnamed_temporary() {
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || directory[0] != '/') directory = "/tmp";
    const int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return -1;
    const int copy = fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
    std::fclose(file);
    return copy;
}

}  // namespace

spool_status spool_standard_input(input_stream& in) {
    const int spool = unnamed_temporary();
    if (spool < 0) return spool_status::no_room;
    unsigned char buffer[STREAM_BUFFER_BYTES];
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            close(spool);
            return spool_status::read_failed;
        }
        if (!write_all(spool, buffer, static_cast<std::size_t>(count))) {
            close(spool);
            return spool_status::no_room;
        }
    }
    struct stat info;
    if (fstat(spool, &info) != 0) {
        close(spool);
        return spool_status::no_room;
    }
    input_attach(in, spool, static_cast<std::uint64_t>(info.st_size));
    in.identity_known = false;
    return spool_status::ok;
}

bool open_scratch(input_stream& in) {
    const int scratch = unnamed_temporary();
    if (scratch < 0) return false;
    input_attach(in, scratch, 0);
    in.identity_known = false;
    return true;
}

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) != 0; }
