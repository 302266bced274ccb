// An output that appears whole or not at all: written into a temporary
// beside it that takes its name once complete. Each system makes and moves
// the temporary (posix/files.cpp, win32/files.cpp); the buffering is shared
// (streams.cpp). Which existing files an output may replace is decided with
// the run's records (run_records.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/file_identity.h"
#include "io/input_stream.h"
#include "io/native_file.h"

// What a system keeps of an open output beyond what every system shares,
// read and set by that system's files.cpp alone: on POSIX the output's
// directory, the file it replaces and the identities the commit checks
// (posix/output_state.h); Windows keeps nothing more.
#if defined(_WIN32)
struct platform_output_state {};
#else
#include "io/posix/output_state.h"
#endif

// Why an output cannot be started; `ok` when it can.
enum class output_open_status {
    ok,
    same_as_input,           // the file being read, by any name
    input_of_this_run,       // a wave file this run has read as an input
    written_by_this_run,     // an output this run has already put in place
    is_directory,
    dangling_link,           // a symbolic link to nothing
    not_regular,             // a FIFO, a device, a socket
    hidden_or_system,        // on Windows, a file the search passes over
    read_only,               // no write permission bit at all
    not_permitted,           // this user may not write it
    no_directory,            // the directory it would go in does not exist
    directory_not_writable,  // no file may be created in its directory
    read_only_file_system,
    name_too_long,
    failed,                  // any other refusal of the system
};

// An output file being written. The bytes go into a temporary file in the
// output's own directory, which takes the output's name only when
// output_commit succeeds; until then an existing output is untouched. A stream
// that goes out of scope uncommitted removes its temporary.
//
// The states of an output_stream, and what holds in each:
//
// - No temporary: before output_open, or after it refused. is_open is false
//   and temporary_path empty (on POSIX no directory is held). Nothing of this
//   stream is on disk; an existing output is as it was. The interruption
//   handler holds no name for it. output_commit returns false;
//   output_discard does nothing.
//
// - Unnamed temporary (Linux, where the file system has O_TMPFILE): is_open
//   is true, temporary_path is empty. The temporary is a file with no name in
//   the output's directory, known only by its descriptor, so it vanishes with
//   the process however that ends; the interruption handler has nothing to
//   remove. No name in the directory has changed. output_commit links it
//   straight to the output's name when that name is free, so that no hidden
//   name ever exists; when the name is taken and the output replaces (see
//   output_keep_existing), it gives it a hidden name beside the output
//   (passing through the next state) and moves that over the output's
//   name, with every signal held across both steps (a name that output_still_replaceable has just found
//   taken goes this way at once, without the first link); for an output
//   that keeps an existing file a taken name fails the commit. output_discard
//   closes it and it is gone.
//
// - Named temporary (POSIX file systems without unnamed files, such as FAT;
//   always on Windows): is_open is true and temporary_path holds the name of
//   a hidden file beside the output (see io/temporary_names.h: a bounded
//   prefix of the output's name, a hash of it, the process id and a counter).
//   That name exists on disk as well as any existing output, which is
//   untouched. The interruption handler holds the name from before the file
//   is created (POSIX: every signal whose default action ends the process,
//   held while the name is created, moved or removed; Windows: Ctrl+C,
//   Ctrl+Break, the console closing) and removes the file before the process
//   ends; it holds one name per output in flight (a batch on several threads
//   writes several at once). A
//   process killed outright leaves the file, which the next output_open for
//   the same output removes once that process is gone. output_commit writes
//   out the buffer, closes the file and moves it over the output's name in
//   one step (rename, MoveFileEx), or, for an output that keeps an existing
//   file, puts it there only if the name is still free (a second link;
//   without hard links a rename that cannot replace; where that is unsupported too, a check of
//   the name immediately before the rename); output_discard closes and
//   removes it.
//
// - Committed: output_commit returned true. is_open is false and
//   temporary_path empty. The output's name holds the new file, whole; no
//   temporary name is left and the handler holds none. Other hard links to a
//   replaced output keep the old content. The file's identity is remembered,
//   so that no later output_open of this run writes over it. Further commits
//   return false and discards do nothing. On POSIX the replaced file, now
//   without a name, stays held until the next output_open of the stream or
//   its end.
//
// - Abandoned: output_discard was called, the stream went out of scope
//   uncommitted, or output_commit failed (a write, the close or the move).
//   is_open is false and temporary_path empty. The temporary is gone, under
//   any name; an existing output and every other name are as they were
//   before output_open; the handler holds no name. Further commits return
//   false and discards do nothing.
//
// On POSIX the output's directory is held open while the stream is open,
// and every name above is taken relative to it.
struct output_stream {
    native_file file{};
    bool is_open = false;
    bool failed = false;
    bool no_space = false;  // a write failed because the file system had no room
    bool replace_existing = true;  // see output_keep_existing
    // Standard output, not a file: no temporary, no name, nothing to put
    // in place (io/standard_streams.h).
    bool to_standard_output = false;
    std::string path;            // the name the output takes when committed
    // The input it is made from, as the messages name it: the run's records
    // keep it with the committed output, for a later file's refusal to name.
    std::string made_from;
    // The temporary's name, empty while it has none: on POSIX the bare name
    // in the output's directory, on Windows the whole path.
    std::string temporary_path;
    platform_output_state platform;
    // Bytes have gone to the file since its identity was last taken (on
    // POSIX, once every byte was written); set by every write of the stream.
    bool written_since_look = true;
    std::size_t buffer_length = 0;
    unsigned char buffer[STREAM_BUFFER_BYTES];

    output_stream() = default;
    output_stream(const output_stream&) = delete;
    output_stream& operator=(const output_stream&) = delete;
    ~output_stream();
};

// Starts an output at `path`. Refuses, before anything is created, when the
// path names the file `source` is reading (by any name), an input or an output
// of this run, an existing entry that is not a regular file, a file with no
// write permission bit or one this user may not write; and when no temporary
// can be created beside it. Before the temporary is made, leftover temporaries
// of this output whose process has ended are removed.
output_open_status output_open(output_stream& out, const char* path, const input_stream& source);

// Looks at the output's name again, just before the commit, as output_open
// did: whether it may still be replaced. A batch that opens several outputs
// at once commits them in order, and an output committed since this one was
// opened may have taken the name (or be the file `source` reads).
bool output_still_replaceable(output_stream& out, const input_stream& source);

// Buffers the bytes; returns false once any write has failed.
bool output_write(output_stream& out, const void* bytes, std::size_t length);

// Writes out the buffer, then writes `length` bytes over those at `offset` of
// the temporary, which must already hold them: a header whose sizes are
// known only once the rest is written. Later writes go on at the end. False
// once any write has failed, and for standard output, which cannot go back.
bool output_write_at(output_stream& out, std::uint64_t offset, const void* bytes, std::size_t length);

// Writes out the buffer, so that the commit has nothing left to write;
// returns false once any write has failed. With `start_writeback`, where
// the commit would make the system write the data out first (a rename that
// replaces a file, on ext4), that writing is started now, on this thread:
// worth it where another thread commits.
bool output_flush(output_stream& out, bool start_writeback = false);

// Writes out the buffer, closes the temporary and puts it in place of the
// output's name, in one step that cannot leave the name half written. Returns
// false if any write, the close or the move failed, or if the name is taken
// and output_keep_existing was called; the temporary is then gone and an
// existing file of that name is as it was.
bool output_commit(output_stream& out);

// Abandons the output: the temporary is removed, an existing output stays.
void output_discard(output_stream& out);

// Makes the commit fail instead of replacing a file that has taken the
// output's name since output_open; set after output_open, which makes every
// output replace by default.
inline void output_keep_existing(output_stream& out) { out.replace_existing = false; }

// Whether a write failed because the file system had no room (or the file
// reached its size limit): the batch writes such a file again alone.
inline bool output_found_no_room(const output_stream& out) { return out.no_space; }

#if !defined(_WIN32)
// Outputs are written into an unnamed temporary (O_TMPFILE) where the file
// system supports it, and into a named one beside the output otherwise. The
// tests turn the named form on to check it where unnamed ones work.
void posix_use_named_temporaries(bool named);
#endif
