// Standard input and output as Sorvel's one input and one output ("-"): a
// wave file read from a pipe, and VOX data written to one.
#pragma once

#include "io/files.h"

enum class spool_status { ok, read_failed, no_room };

// Copies everything standard input holds, to its end, into an unnamed
// temporary file (a file with no name, or one that is gone from its
// directory the moment it is made, so that nothing is left behind however the
// process ends) and opens that as `in`, so that a pipe can be read as a
// regular file: its chunks walked and, for -n, its samples read twice, in
// fixed buffers whatever its length. read_failed: standard input reported an
// error; no_room: no temporary file could be made or written.
spool_status spool_standard_input(input_stream& in);

// Opens an unnamed temporary file, as the spool of standard input is made,
// and attaches it to `in` with a size of 0: the caller writes into it with
// write_all(in.file, ...), then calls scratch_written to read it back. It
// goes with `in`. False when none can be made.
bool open_scratch(input_stream& in);

// Makes the `size` bytes written into a scratch file readable through `in`,
// from its start.
void scratch_written(input_stream& in, std::uint64_t size);

// Whether standard input is a terminal (a console on Windows), from which no
// wave file can come.
bool standard_input_is_terminal();

// Starts `out` on standard output, in binary: its bytes go straight out as
// they are written. Committing writes out the rest; discarding stops (bytes
// already written cannot be taken back).
void output_attach_standard(output_stream& out);

// From now on the program's text goes to standard error, so that standard
// output carries nothing but VOX data.
void console_use_standard_error();
