// The contract between the shared stream buffering (streams.cpp) and each
// platform's file layer: the platform opens files and hands them over, and
// provides the raw reads, writes and the final steps of an output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/input_stream.h"
#include "io/output_stream.h"

// A read at an offset sets `got` (0 at the end of the file) and returns false
// on a system error.
bool native_read_at(native_file file, std::uint64_t offset, void* buffer, std::size_t length, std::size_t& got);
bool native_close(native_file file);

// Writes every byte at `offset` of the file, and leaves the file's position
// at its end; false on any failure.
bool native_write_at(native_file file, std::uint64_t offset, const void* bytes, std::size_t length);

// Closes the output's temporary and puts it in place of its name; on any
// failure removes the temporary and returns false. Called with the buffer
// already written out.
bool native_commit(output_stream& out);

// Closes the output's temporary and removes it.
void native_abandon(output_stream& out);

// Whether the write that just failed on this thread found no room: the file
// system is full (ENOSPC, ERROR_DISK_FULL) or this user's quota is spent
// (EDQUOT, ERROR_HANDLE_DISK_FULL).
bool native_write_found_no_space();

// Called once every byte of an output is written, before its commit: where
// putting it in place makes the system write its data out first (ext4 does
// when a rename replaces a file), that writing is started here, on the
// thread that wrote the bytes, rather than on the one that commits. The
// file's identity, which the commit records, may be taken here too, for the
// commit to use if nothing is written in between.
void native_start_writeback(output_stream& out);

// Lets go of the file the output's last commit replaced, where the system
// keeps it (see output_stream::replaced), so that its space is freed now.
void native_release_replaced(output_stream& out);

// Hand an open file to a stream, with its buffers empty.
void input_attach(input_stream& in, native_file file, std::uint64_t size);
void output_attach(output_stream& out, native_file file, const char* path);
