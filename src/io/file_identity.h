// A file's identity, as each system gives it (posix/files.cpp,
// win32/files.cpp): what the run's records (run_records.h) and an output's
// stream (output_stream.h) keep of a file.
#pragma once

#include <cstdint>

// A file as the system identifies it, by any of its names: device and inode
// on POSIX, volume serial and file index on Windows; with its size and the
// time of its last write (seconds and the system's fraction of a second),
// which tell a file of this run from a later one that takes over the same
// number after it was deleted.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_fraction = 0;
};
