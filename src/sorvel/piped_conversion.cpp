#include "sorvel/piped_conversion.h"

#include "sorvel/conversion.h"

run_tally convert_standard_input(const batch_options& options) {
    file_conversion file;
    file.in_path = STANDARD_INPUT_NAME;
    file.out_path = STANDARD_OUTPUT_NAME;
    file.prepare = options.prepare;
    file.output = options.output;
    file.verbose = options.verbose;
    file.standard_streams = true;
    run_tally tally;
    const int result = convert_file(file);
    tally_file(tally, result, file.clipped);
    return tally;
}
