// Sorvel-decode's batches that decide before they decode: --auto with -o,
// which identifies every match first so that a folder's sure files can
// settle the rest, and --plan, which decodes each file as a plan's row says.
#pragma once

#include "sorvel-decode/decode.h"

// --auto (or any auto setting) with -o: identifies every file the patterns
// match, settles each one's settings (settling.h), then decodes those that
// are settled into options.output_directory as decode_matches does; with
// --csv, what was chosen for each file and by whom, in the form --plan
// reads. Returns the exit status: 0 when every file was decoded (and the
// CSV written), else 1.
int decode_settled_matches(char** patterns, int pattern_count, const decode_options& options, int threads);

// --plan: decodes each row's file of options.plan as the row says into
// options.output_directory; a row that is unsure, not audio or unreadable
// is skipped with its message and counts as failed. Returns the exit
// status.
int decode_plan(const decode_options& options, int threads);
