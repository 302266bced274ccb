/*
 * Sets up the rate stage so that only differing rates open a converter.
 */
#include "pipeline/pipeline.h"

bool rate_stage_open(rate_stage& stage, std::uint32_t input_rate, std::uint32_t output_rate) {
    stage.converting = input_rate != output_rate;
    // Equal rates return true at once, and run_pass then hands blocks straight to take.
    return !stage.converting || rate_converter_open(stage.converter, input_rate, output_rate);
}
