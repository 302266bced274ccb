// Sorvel-decode: voice files back into files today's platforms play. One
// file's decode: what its input holds, its samples decoded block by block,
// resampled when the output's rate differs, and stored as the output type
// asks, into a file that appears whole or not at all, or standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codec/adpcm.h"
#include "codec/vox_decoding.h"
#include "io/files.h"
#include "pipeline/pipeline.h"
#include "sorvel-decode/output_types.h"
#include "sorvel-decode/report_format.h"
#include "wave/wave_writer.h"

inline constexpr char DECODE_PROGRAM[] = "Sorvel-decode";
inline constexpr char STANDARD_OUTPUT_NAME[] = "-";

inline constexpr int DECODE_OK = 0;
inline constexpr int DECODE_FAILED = 1;
inline constexpr int DECODE_USAGE_ERROR = 2;

inline constexpr std::uint32_t DEFAULT_DECODE_RATE = 8000;
inline constexpr std::uint32_t MIN_DECODE_RATE = 1000;
inline constexpr std::uint32_t MAX_DECODE_RATE = 192000;

struct decode_options {
    std::uint32_t rate = DEFAULT_DECODE_RATE;  // -r: the rate a headerless input plays at
    std::int32_t initial_step_index = sorvel::codec::INITIAL_STEP_INDEX;
    bool step_index_given = false;  // -i; otherwise the arithmetic's own start
    // -e, -a and -r given with a value of their own (not auto): what the
    // user says wins over --auto, in whatever order they come.
    bool encoding_given = false;
    bool arithmetic_given = false;
    bool rate_given = false;
    // -e, for headerless inputs
    sorvel::codec::vox_encoding encoding = sorvel::codec::vox_encoding::adpcm;
    // -a
    sorvel::codec::adpcm_arithmetic arithmetic = sorvel::codec::adpcm_arithmetic::dialogic;
    const output_type* type = &DEFAULT_OUTPUT_TYPE;  // -t
    std::uint32_t output_rate = 0;                   // -R; 0: the type's fixed rate, or the input's
    bool replace = false;
    const char* input = nullptr;
    const char* output = nullptr;
    const char* output_directory = nullptr;  // -o: a batch of patterns
    // -e auto, -a auto, -i auto, -r auto (all four: --auto): what a
    // headerless input's first bytes are identified as holding.
    bool auto_encoding = false;
    bool auto_arithmetic = false;
    bool auto_step_index = false;
    bool auto_rate = false;
    bool identify = false;            // --identify: a report, no output files
    const char* csv = nullptr;        // --csv: the report also as CSV; with --auto, what it chose
    const char* plan = nullptr;       // --plan: the files to decode and how, as a CSV
};

// Whether any of the input's settings is left to identification.
inline bool any_auto(const decode_options& options) {
    return options.auto_encoding || options.auto_arithmetic || options.auto_step_index || options.auto_rate;
}

// The step index an ADPCM stream starts from: -i, or 16 for the Dialogic
// arithmetic (as Sorvel's files start) and 0 for the multiply arithmetic (as
// the coders that use it start).
std::int32_t starting_step_index(const decode_options& options);

// What an input holds and where, once opened.
struct input_plan {
    bool wave = false;  // a wave file, whose header says what it holds
    sorvel::codec::vox_encoding encoding = sorvel::codec::vox_encoding::adpcm;
    sorvel::codec::adpcm_arithmetic arithmetic = sorvel::codec::adpcm_arithmetic::dialogic;
    std::int32_t start_step_index = sorvel::codec::INITIAL_STEP_INDEX;
    bool identified = false;  // some of the above chosen by identification or a plan
    settled_by kind_from = settled_by::user;  // who chose the kind and the rate
    settled_by rate_from = settled_by::user;
    std::uint32_t rate = DEFAULT_DECODE_RATE;  // the input's samples per second
    std::uint32_t output_rate = DEFAULT_DECODE_RATE;
    std::uint64_t offset = 0;   // where its bytes start: 0, or a wave file's data chunk
    std::uint64_t length = 0;   // how many there are, fixed when it was opened
    std::uint64_t samples = 0;  // decoded, before any resampling
};

// What went wrong with one file: the name it is about and the problem, as
// "Sorvel-decode: 'path': problem" says it; the problem is empty when
// nothing did.
struct decode_problem {
    std::string path;
    std::string problem;
};

// Prints the problem on standard error.
void report(const decode_problem& problem);
void report(const char* path, const char* problem);

// The working space of one decode, allocated once per file in flight.
inline constexpr std::size_t DECODE_BLOCK_BYTES = STREAM_BUFFER_BYTES / 4;
inline constexpr std::size_t DECODE_BLOCK_SAMPLES = 2 * DECODE_BLOCK_BYTES;

struct decode_buffers {
    std::uint8_t bytes[DECODE_BLOCK_BYTES];
    std::int16_t samples[DECODE_BLOCK_SAMPLES];
    double signal[DECODE_BLOCK_SAMPLES];
    rate_stage rate;
    std::int16_t rounded[RESAMPLED_SAMPLES];
    std::uint8_t coded[DECODE_BLOCK_SAMPLES];
};

// What a headerless input holds, chosen before it is opened: by
// identification with its folder's help, or by a plan.
struct input_choice {
    sorvel::codec::vox_encoding encoding = sorvel::codec::vox_encoding::adpcm;
    sorvel::codec::adpcm_arithmetic arithmetic = sorvel::codec::adpcm_arithmetic::dialogic;
    std::int32_t start_step_index = sorvel::codec::INITIAL_STEP_INDEX;
    std::uint32_t rate = DEFAULT_DECODE_RATE;
    settled_by kind_from = settled_by::user;
    settled_by rate_from = settled_by::user;
};

// Opens the input and works out what it holds: a wave file's format chunk
// says so, with its rate; a headerless file is what `chosen` says when
// given, else what -e and -r say, with what they leave to identification
// identified. False, with the problem, when it cannot be decoded into the
// output type, or identification is not sure enough of what it holds.
bool open_input(input_stream& in, const char* path, const decode_options& options, input_plan& plan,
                decode_problem& problem, const input_choice* chosen = nullptr);

// Starts the output `path` for the open input: refused when it exists
// without -f, and for every refusal of output_open.
bool start_output(output_stream& out, const char* path, const input_stream& in, const decode_options& options,
                  decode_problem& problem);

enum class decode_outcome { ok, read_failed, input_changed, write_failed, too_large };

// Writes the whole output, header included, into the started output.
decode_outcome decode_into(input_stream& in, const input_plan& plan, const decode_options& options,
                           output_stream& out, decode_buffers& buffers);

// Puts a decoded output in place or abandons it, and says why when it is
// not in place. With others in flight, the output's name is looked at again
// first: an output committed since this one started may have taken it.
bool finish_output(output_stream& out, const input_stream& in, decode_outcome outcome, const char* in_path,
                   const char* out_path, const input_plan& plan, const decode_options& options,
                   bool others_in_flight, decode_problem& problem);

// The two-operand form: INPUT into standard output or into the file OUTPUT;
// returns the exit status.
int decode_to_standard_output(const decode_options& options);
int decode_to_file(const decode_options& options);
