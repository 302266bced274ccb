// Files as both programs use them, one header per concern: the input
// stream, the output that appears whole or not at all, the rules of one run
// over the files it reads and writes, and the looks at paths.
#pragma once

#include "io/input_stream.h"
#include "io/native_file.h"
#include "io/output_stream.h"
#include "io/paths.h"
#include "io/run_records.h"
