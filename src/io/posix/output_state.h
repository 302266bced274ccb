// What a POSIX output_stream keeps beyond what every system shares
// (io/output_stream.h): read and set by posix/files.cpp alone.
#pragma once

#include <cstdint>

#include "io/file_identity.h"

struct platform_output_state {
    int directory = -1;  // the output's directory, open while the stream is
    bool replacing = false;  // an existing file had the output's name when it was opened
    // The file the commit renamed this output over, held by a descriptor
    // that only names it (O_PATH) so that the system frees its space when
    // that is closed, on the thread that opens the stream again or lets it
    // go, and not in the rename, on the thread that commits; -1 when none.
    int replaced = -1;
    int cleanup_slot = -1;  // where the interruption handler holds the name
    // output_still_replaceable found the name taken: the commit gives the
    // temporary a hidden name and moves it over the name at once.
    bool name_taken = false;
    // The regular file (not a link) output_open found at the name and let
    // this user replace, by device, inode and the time its attributes last
    // changed: while the name holds it unchanged, this user still may.
    bool replaced_known = false;
    // The temporary's identity, taken once every byte was written
    // (output_flush on the writing thread): the commit records it unless
    // something was written since.
    bool written_known = false;
    file_identity written;
    std::uint64_t replaced_device = 0;
    std::uint64_t replaced_inode = 0;
    std::int64_t replaced_changed_seconds = 0;
    std::int64_t replaced_changed_fraction = 0;
};
