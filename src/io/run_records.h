// The rules of one run over the files it reads and writes, written once for
// every system: an output never replaces the file being read, an input of
// this run, or an output this run has already put in place. Each
// system gives a file's identity (posix/files.cpp, win32/files.cpp); the
// records and the judgement are here (run_records.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "io/file_identity.h"
#include "io/input_stream.h"
#include "io/output_stream.h"

// Whether two identities are one file, by any names (volume and index).
bool same_file(const file_identity& a, const file_identity& b);

// What a run's rules say of replacing the existing file `target` with an
// output while `source` is read: ok, same_as_input, input_of_this_run or
// written_by_this_run.
output_open_status judge_by_run_records(const file_identity& target, const file_identity& source);

// Marks an input as one this run has read: no later output of the run may
// replace it. A file that takes over its number after it was deleted is
// refused too, which does no harm.
void protect_input(const input_stream& in);

// Marks every file that `patterns` match now, and that `is_input` (null:
// every file) takes for an input, as an input of this run before anything
// is written: no output replaces one, not even the output of a file that is
// matched before it.
using input_test = bool (*)(const char* path);
void protect_matches(char** patterns, int pattern_count, input_test is_input);

// Records an output put in place, with the input it was made from as the
// messages name it: no later output of the run may replace it while it is
// as this run wrote it.
void record_output(const file_identity& written, const std::string& made_from);

// The input that the output this run put in place at `path` was made from,
// as the messages name it; empty when `path` names no output of this run.
std::string input_that_made(const char* path);

// Whether the file is one this run has put in place as an output, by
// volume and index alone: true also once it has changed since.
bool output_of_this_run(const file_identity& file);

// The identity of an open file; false when the system cannot give it.
bool identity_of(native_file file, file_identity& identity);

// The volume and index of an open input, which stay its own while it is
// open: as input_open found them where it kept them, else asked of the
// system; size and time are left 0 when kept. False when the system cannot
// give them.
bool input_identity(const input_stream& in, file_identity& identity);

// The identity of the file `path` names, following links; false when it
// names none or the system cannot give it.
bool identity_at(const char* path, file_identity& identity);

// Whether `path` names a regular file, following links (path_kind_of's
// regular_file), and its identity in the same look where the system gives
// both at once; `known` says whether `identity` was set.
bool regular_file_at(const char* path, file_identity& identity, bool& known);

// Held while the records, or a system's own lists that go with them (the
// leftover temporaries), are read or changed: several threads open outputs
// at once. Held briefly, and nothing else is waited for meanwhile.
struct run_records_guard {
    run_records_guard();
    ~run_records_guard();
    run_records_guard(const run_records_guard&) = delete;
    run_records_guard& operator=(const run_records_guard&) = delete;
};
