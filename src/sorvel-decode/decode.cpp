/*
 * Works out how one input is to be decoded and decodes it into one output of the chosen type.
 * open_input fills an input_plan from a wave header, from the given settings, from a choice made
 * elsewhere, or from identification of the file alone. For a file the steps run open_input,
 * start_output, decode_into and finish_output in that order. The output only takes its name at the
 * commit, so a failure discards it. decode_samples reads the input block by block, decodes it and
 * resamples it when the rates differ. decode_to_standard_output and decode_to_file run these steps
 * for the two-operand form, gathering each failure as a decode_problem that report prints.
 */
#include "sorvel-decode/decode.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/g711.h"
#include "codec/vox_decoding.h"
#include "identify/identify.h"
#include "io/console.h"
#include "io/files.h"
#include "io/process.h"
#include "io/standard_streams.h"
#include "pipeline/pipeline.h"
#include "signal/resample.h"
#include "sorvel-decode/settling.h"
#include "wave/byte_order.h"
#include "wave/formats.h"
#include "wave/wave_format.h"
#include "wave/wave_reader.h"
#include "wave/wave_writer.h"

using namespace sorvel::codec;

namespace {

constexpr char NAME_TOO_LONG[] = "the name is too long for the file system";
constexpr char ALREADY_EXISTS[] = "already exists (give -f to replace it)";
constexpr char WRITE_ERROR[] = "write error (disk full or file size limit?)";

bool is_wave_output(const decode_options& options) { return options.type->wave_header; }

// Output samples for `samples` input samples at the plan's rates, as libsoxr
// makes them to within a few.
std::uint64_t resampled_estimate(const input_plan& plan, std::uint64_t samples) {
    // Rounds to the nearest sample. For 1000 samples taken from 8000 to 11025, 1378.125 + 0.5
    // gives 1378.
    return static_cast<std::uint64_t>(static_cast<double>(samples) * plan.output_rate / plan.rate + 0.5);
}

decode_problem too_large(const char* path, const input_plan& plan, const decode_options& options) {
    // `most` is the largest count of output samples a wave file of the output encoding can hold.
    std::uint64_t most = max_wave_samples(options.type->encoding);
    if (plan.output_rate != plan.rate)
        most = static_cast<std::uint64_t>(static_cast<double>(most) * plan.rate / plan.output_rate);
    char text[200];
    std::snprintf(text, sizeof text,
                  "too large: decoded, it would pass the 4 GiB limit of a wave file (at most %llu bytes of VOX)",
                  static_cast<unsigned long long>(coded_bytes(plan.encoding, most)));
    return decode_problem{path, text};
}

// What a wave input's format chunk holds, as far as boards write them.
bool encoding_of(const format_fields& fields, vox_encoding& encoding) {
    // Only mono is accepted. format_by_tag gives null for any tag and sample size it does not
    // know, so those fail too.
    if (fields.channels != 1) return false;
    const voice_format* format = format_by_tag(fields.tag, fields.bits_per_sample);
    if (format == nullptr) return false;
    encoding = format->encoding;
    return true;
}

bool starts_as_wave(input_stream& in) {
    unsigned char head[12];
    std::size_t got = 0;
    // Seeks to the start, since the stream may already have been read. A read failure or a file
    // shorter than 12 bytes counts as headerless, and the file is then decoded as raw bytes.
    input_seek(in, 0);
    if (input_read(in, head, sizeof head, got) == read_status::failed || got < sizeof head) return false;
    return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// Reads a wave input's layout into the plan.
bool plan_wave_input(input_stream& in, const char* path, input_plan& plan, decode_problem& problem) {
    input_seek(in, 0);
    sample_data data;
    format_fields fields;
    // read_layout_fields finds the data chunk's offset and length and the format chunk's fields. A
    // file that began as RIFF/WAVE but whose chunks do not read so gets one of the messages below.
    switch (read_layout_fields(in, data, fields)) {
    case wave_check::accepted:
        break;
    case wave_check::read_failed:
        problem = {path, "read error"};
        return false;
    case wave_check::not_wave:
    case wave_check::not_pcm:
        problem = {path, "is a wave file without a format chunk before its samples"};
        return false;
    case wave_check::no_data:
        problem = {path, "is a wave file without a data chunk"};
        return false;
    }
    if (!encoding_of(fields, plan.encoding)) {
        problem = {path, "is a wave file whose samples are not mono Dialogic ADPCM, G.711 or 8- or 16-bit PCM"};
        return false;
    }
    // The same range as -r, so a header cannot bring in a rate the command line would refuse.
    if (fields.rate < MIN_DECODE_RATE || fields.rate > MAX_DECODE_RATE) {
        char text[160];
        std::snprintf(text, sizeof text, "is a wave file of %lu samples per second: only 1000 to 192000 are decoded",
                      static_cast<unsigned long>(fields.rate));
        problem = {path, text};
        return false;
    }
    // `wave` makes the header the authority: open_input then skips any choice and any
    // identification. The offset and length confine decoding to the data chunk.
    plan.wave = true;
    plan.rate = fields.rate;
    plan.offset = data.offset;
    plan.length = data.length;
    return true;
}

// ---- the decode ----

// Reads and decodes the next block of the input's `remaining` bytes into
// buffers.samples and sets `count` to its samples: 0 at the end.
decode_outcome read_decoded(input_stream& in, vox_decoder& decoder, std::uint64_t& remaining, decode_buffers& buffers,
                            std::size_t& count) {
    // `count` is set to 0 first, so every early return reads as no samples. A `remaining` of 0 is
    // the normal end, with ok.
    count = 0;
    if (remaining == 0) return decode_outcome::ok;
    // Reads at most one block's worth of bytes; only the last block is shorter.
    const std::size_t wanted =
        remaining < DECODE_BLOCK_BYTES ? static_cast<std::size_t>(remaining) : DECODE_BLOCK_BYTES;
    std::size_t got = 0;
    if (input_read(in, buffers.bytes, wanted, got) == read_status::failed) return decode_outcome::read_failed;
    // The length was fixed when the file was opened: a file that ends
    // before it has shrunk while being read.
    if (got < wanted) return decode_outcome::input_changed;
    remaining -= got;
    // The decoder is passed by reference and kept between calls, so the blocks decode as one
    // continuous stream.
    count = vox_decode(decoder, buffers.bytes, got, buffers.samples);
    return decode_outcome::ok;
}

// Decodes the plan's bytes in order, resampled when the rates differ,
// handing each block of 16-bit samples to `take`.
template <typename Take>
decode_outcome decode_samples(input_stream& in, const input_plan& plan, decode_buffers& buffers,
                              Take&& take) {
    // Each call seeks back to the data and starts a fresh decoder. That is why the counting pass
    // and the writing pass in decode_into produce the same samples.
    input_seek(in, plan.offset);
    vox_decoder decoder = vox_decoder_start(plan.encoding, plan.arithmetic, plan.start_step_index);
    std::uint64_t remaining = plan.length;
    // A trailing odd byte of 16-bit input is dropped, so only whole samples are read: 1001 bytes
    // become 1000, which is 500 samples.
    if (plan.encoding == vox_encoding::pcm16) remaining -= remaining % 2;
    // With equal rates the decoded blocks go straight to `take`. The loop ends on a failed read or
    // a zero count, and a refusal from `take` becomes write_failed.
    if (plan.output_rate == plan.rate) {
        for (;;) {
            std::size_t count = 0;
            const decode_outcome read = read_decoded(in, decoder, remaining, buffers, count);
            if (read != decode_outcome::ok || count == 0) return read;
            if (!take(buffers.samples, count)) return decode_outcome::write_failed;
        }
    }
    // A rate stage that cannot be opened is reported as write_failed.
    if (!rate_stage_open(buffers.rate, plan.rate, plan.output_rate)) return decode_outcome::write_failed;
    // run_pass pulls blocks through the first lambda, which copies the decoded samples into
    // doubles. It pushes resampled blocks through the second lambda, which rounds them to 16 bits
    // before `take`.
    return run_pass<decode_outcome>(
        buffers.rate, buffers.signal, DECODE_BLOCK_SAMPLES,
        [&](double* block, std::size_t, std::size_t& count) {
            const decode_outcome read = read_decoded(in, decoder, remaining, buffers, count);
            for (std::size_t i = 0; i < count; ++i) block[i] = buffers.samples[i];
            return read;
        },
        [&](const double* resampled, std::size_t count) {
            round_to_16_bits(resampled, count, 1.0, buffers.rounded);
            return take(buffers.rounded, count);
        });
}

// Stores samples as the output type asks and writes them.
bool write_samples(output_stream& out, const output_type& type, std::int16_t* samples, std::size_t count,
                   std::uint8_t* coded) {
    // 16-bit output is put in little-endian order in place, so the caller's block is changed. Any
    // other encoding is coded one byte per sample into `coded`.
    if (type.encoding == vox_encoding::pcm16) {
        swap_le16_samples(samples, count);
        return output_write(out, samples, count * 2);
    }
    // An encoding other than mu-law is taken as A-law here.
    if (type.encoding == vox_encoding::mulaw) mulaw_encode(samples, coded, count);
    else alaw_encode(samples, coded, count);
    return output_write(out, coded, count);
}

decode_problem outcome_problem(decode_outcome outcome, const char* in_path, const input_plan* plan,
                               const decode_options& options) {
    // Read failures and a shrinking file name the input. Write failures, and too_large without a
    // plan, name options.output, which is why finish_output passes a copy whose output is the name
    // the user gave.
    switch (outcome) {
    case decode_outcome::ok:
        return {};
    case decode_outcome::read_failed:
        return {in_path, "read error"};
    case decode_outcome::input_changed:
        return {in_path, "the file shrank while it was being read"};
    case decode_outcome::too_large:
        if (plan != nullptr) return too_large(in_path, *plan, options);
        break;
    case decode_outcome::write_failed:
        break;
    }
    return {options.output, WRITE_ERROR};
}

// Why output_open refused the output.
const char* refusal_text(output_open_status status) {
    // ok gives an empty text. failed, and any value not listed, fall to the general text after the
    // switch.
    switch (status) {
    case output_open_status::ok:
        return "";
    case output_open_status::same_as_input:
        return "is the input file itself";
    case output_open_status::input_of_this_run:
        return "is an input of this run: not replaced";
    case output_open_status::written_by_this_run:
        return "is the output of another file of this run: not replaced";
    case output_open_status::failed:
        break;
    case output_open_status::is_directory:
        return "is a directory";
    case output_open_status::dangling_link:
        return "is a symbolic link to a missing file: not replaced";
    case output_open_status::not_regular:
        return "is not a regular file";
    case output_open_status::hidden_or_system:
        return "is a hidden or system file: not replaced";
    case output_open_status::read_only:
        return "is read-only";
    case output_open_status::not_permitted:
        return "cannot be replaced: no permission to write it";
    case output_open_status::no_directory:
        return "cannot be created: no such directory";
    case output_open_status::directory_not_writable:
        return "cannot be created: no permission to create files in its directory";
    case output_open_status::read_only_file_system:
        return "cannot be written: the file system is read-only";
    case output_open_status::name_too_long:
        return NAME_TOO_LONG;
    }
    return "cannot be written";
}

// Takes the settings chosen for a headerless input.
void apply_choice(const input_choice& chosen, input_plan& plan) {
    // Sets `identified`. Callers reach this only for a headerless input, since a wave header's
    // settings are not replaced.
    plan.encoding = chosen.encoding;
    plan.arithmetic = chosen.arithmetic;
    plan.start_step_index = chosen.start_step_index;
    plan.rate = chosen.rate;
    plan.kind_from = chosen.kind_from;
    plan.rate_from = chosen.rate_from;
    plan.identified = true;
}

// What identification, of this file alone, settles of the settings left to
// it; refused when it is not sure of them.
bool choose_by_identification(input_stream& in, const char* path, const decode_options& options, input_plan& plan,
                              decode_problem& problem) {
    // Reads at most IDENTIFY_ANALYSED_BYTES from the start, or the whole file when it is smaller.
    // identify_vox also gets the full size, and works on however many bytes the read gave.
    const auto bytes = std::make_unique<std::uint8_t[]>(IDENTIFY_ANALYSED_BYTES);
    std::size_t got = 0;
    input_seek(in, 0);
    const std::size_t wanted = in.size < IDENTIFY_ANALYSED_BYTES ? static_cast<std::size_t>(in.size)
                                                                 : IDENTIFY_ANALYSED_BYTES;
    if (input_read(in, bytes.get(), wanted, got) == read_status::failed) {
        problem = {path, "read error"};
        return false;
    }
    const identification found = identify_vox(bytes.get(), got, in.size);
    input_choice chosen;
    std::string why;
    // On refusal, `why` holds the reason, and it becomes the problem as it stands.
    if (!choose_settings(found, options, nullptr, chosen, why)) {
        problem = {path, why};
        return false;
    }
    apply_choice(chosen, plan);
    return true;
}

}  // namespace

// A given -i wins. Otherwise the arithmetic picks its own starting index, so -a multiply alone
// changes the default.
std::int32_t starting_step_index(const decode_options& options) {
    if (options.step_index_given) return options.initial_step_index;
    return options.arithmetic == adpcm_arithmetic::multiply ? MULTIPLY_INITIAL_STEP_INDEX : INITIAL_STEP_INDEX;
}

// Writes the header, then every sample. Without resampling the header's
// sizes come from the input's length as it was opened: a file that grows
// meanwhile is cut there, one that shrinks is a failure, so the header always
// tells the truth. With resampling, a first pass counts the samples.
decode_outcome decode_into(input_stream& in, const input_plan& plan, const decode_options& options, output_stream& out,
                           decode_buffers& buffers) {
    // Without a wave header, or without resampling, the plan's count is used as it stands.
    const output_type& type = *options.type;
    std::uint64_t samples = plan.samples;
    // Only a wave header needs the count before the samples. With resampling the count is exact
    // only after a full decode, so the input is decoded twice: once counted, then once written.
    // The limit is checked again on the true count.
    if (type.wave_header && plan.output_rate != plan.rate) {
        const decode_outcome counted = count_samples<decode_outcome>(
            [&](auto&& take) { return decode_samples(in, plan, buffers, take); }, samples);
        if (counted != decode_outcome::ok) return counted;
        if (!fits_wave_file(type.encoding, samples)) return decode_outcome::too_large;
    }
    if (type.wave_header) {
        unsigned char header[MAX_WAVE_HEADER_BYTES];
        // The header records the output rate and the number of samples it is about to receive.
        const std::size_t length = make_wave_header(header, type.encoding, 1, plan.output_rate, samples);
        if (!output_write(out, header, length)) return decode_outcome::write_failed;
    }
    const decode_outcome decoded = decode_samples(in, plan, buffers, [&](std::int16_t* block, std::size_t n) {
        return write_samples(out, type, block, n, buffers.coded);
    });
    if (decoded != decode_outcome::ok) return decoded;
    // An odd number of 8-bit samples is followed by the pad byte that the
    // RIFF size counts.
    if (type.wave_header && type.encoding != vox_encoding::pcm16 && samples % 2 != 0) {
        const std::uint8_t pad = 0;
        if (!output_write(out, &pad, 1)) return decode_outcome::write_failed;
    }
    return decode_outcome::ok;
}

// One line on standard error: the program, the quoted path, then the problem.
void report(const char* path, const char* problem) {
    print_error_formatted("%s: '%s': %s\n", DECODE_PROGRAM, path, problem);
}

void report(const decode_problem& problem) { report(problem.path.c_str(), problem.problem.c_str()); }

// Gives a specific message for each kind of path first. input_open then checks again on what is
// actually opened.
bool open_input(input_stream& in, const char* path, const decode_options& options, input_plan& plan,
                decode_problem& problem, const input_choice* chosen) {
    switch (path_kind_of(path)) {
    case path_kind::missing:
        problem = {path, "no such file"};
        return false;
    case path_kind::name_too_long:
        problem = {path, NAME_TOO_LONG};
        return false;
    case path_kind::directory:
        problem = {path, "is a directory"};
        return false;
    case path_kind::other:
        problem = {path, "is not a regular file"};
        return false;
    case path_kind::regular_file:
        break;
    }
    // Checked again on what is opened: the name may have changed hands.
    if (!input_open(in, path)) {
        problem = {path, "cannot be opened for reading (no permission, or not a regular file)"};
        return false;
    }
    // Reset, so nothing from an earlier file carries over. A wave input takes its encoding, rate
    // and data bounds from the header; a headerless one takes the options and the whole file.
    plan = input_plan{};
    if (starts_as_wave(in)) {
        if (!plan_wave_input(in, path, plan, problem)) return false;
    } else {
        plan.encoding = options.encoding;
        plan.rate = options.rate;
        plan.offset = 0;
        plan.length = in.size;
    }
    // Arithmetic and starting index come from the options for wave inputs as well.
    plan.arithmetic = options.arithmetic;
    plan.start_step_index = starting_step_index(options);
    // A choice handed in by the caller wins over identification, and identification runs only when
    // some setting is auto.
    if (!plan.wave && chosen != nullptr) {
        apply_choice(*chosen, plan);
    } else if (!plan.wave && any_auto(options) && !choose_by_identification(in, path, options, plan, problem)) {
        return false;
    }
    // -R wins, then the type's fixed rate, then the input's own rate. With a type fixed at 16000
    // and an 8000 input, the samples are resampled to 16000.
    plan.output_rate = options.output_rate != 0       ? options.output_rate
                       : options.type->fixed_rate != 0 ? options.type->fixed_rate
                                                       : plan.rate;
    plan.samples = vox_samples_in(plan.encoding, plan.length);
    // The size is checked here, so an input too large for a wave file fails before any output is
    // started.
    if (is_wave_output(options)) {
        const std::uint64_t estimate =
            plan.output_rate == plan.rate ? plan.samples : resampled_estimate(plan, plan.samples);
        if (!fits_wave_file(options.type->encoding, estimate)) {
            problem = too_large(path, plan, options);
            return false;
        }
    }
    return true;
}

bool start_output(output_stream& out, const char* path, const input_stream& in, const decode_options& options,
                  decode_problem& problem) {
    const path_kind existing = path_kind_of(path);
    // Without -f, any existing name is refused. A name too long for the file system passes here so
    // that output_open reports it.
    if (!options.replace && existing != path_kind::missing && existing != path_kind::name_too_long) {
        // path_names_file tells the input itself apart from any other existing file.
        problem = {path, path_names_file(path, in.file) ? "is the input file itself" : ALREADY_EXISTS};
        // -f would not replace an input of this run either.
        file_identity target;
        file_identity source;
        // When the run's records show the target is an input of this run, the message says so,
        // because -f would not help.
        if (identity_at(path, target) && input_identity(in, source) &&
            judge_by_run_records(target, source) == output_open_status::input_of_this_run)
            problem.problem = refusal_text(output_open_status::input_of_this_run);
        return false;
    }
    // output_open refuses names that are this input, another input of the run, or an output of the
    // run, as well as kinds of file it will not replace.
    const output_open_status opened = output_open(out, path, in);
    if (opened != output_open_status::ok) {
        problem = {path, refusal_text(opened)};
        return false;
    }
    // Until the commit the output's name is untouched: a failure leaves
    // nothing new behind and an existing file as it was. Without -f, a file
    // that takes the name while the samples are written is not replaced
    // either.
    if (!options.replace) output_keep_existing(out);
    return true;
}

bool finish_output(output_stream& out, const input_stream& in, decode_outcome outcome, const char* in_path,
                   const char* out_path, const input_plan& plan, const decode_options& options,
                   bool others_in_flight, decode_problem& problem) {
    // As the user named it: the stream may hold another spelling (on
    // Windows, the whole path).
    const std::string path = out_path;
    // On failure the output is discarded, and outcome_problem gets a copy of the options whose
    // output is the name the user gave, so a write error names it.
    if (outcome != decode_outcome::ok) {
        output_discard(out);
        decode_options named = options;
        named.output = path.c_str();
        problem = outcome_problem(outcome, in_path, &plan, named);
        return false;
    }
    // Only batches can have other files in flight; decode_to_file passes false.
    if (others_in_flight && !output_still_replaceable(out, in)) {
        // An output committed since this one started has taken the name: as
        // if it had been there from the start.
        output_discard(out);
        // Without -f, a name that now exists reads as already existing; otherwise the name belongs
        // to another output of the run.
        const bool taken = !options.replace && path_kind_of(path.c_str()) != path_kind::missing;
        problem = {path, taken ? ALREADY_EXISTS : refusal_text(output_open_status::written_by_this_run)};
        return false;
    }
    if (!output_commit(out)) {
        // A failed commit without -f, with the name now present, means another file took the name
        // meanwhile; anything else is a write error.
        if (!options.replace && path_kind_of(path.c_str()) != path_kind::missing)
            problem = {path, ALREADY_EXISTS};
        else
            problem = {path, WRITE_ERROR};
        return false;
    }
    return true;
}

namespace {

// The input of the two-operand form, opened, and what it holds.
struct named_input {
    input_stream in;
    input_plan plan;
    decode_problem problem;
};

// Opens options.input; says why not on standard error.
bool open_named_input(named_input& input, const decode_options& options) {
    // Called without a choice, so a headerless input follows the options or, when any setting is
    // auto, identification.
    if (open_input(input.in, options.input, options, input.plan, input.problem)) return true;
    report(input.problem);
    return false;
}

}  // namespace

// The input is opened first, then standard output is checked: closed, the same file as the input,
// or a terminal. Nothing is written until all of these pass.
int decode_to_standard_output(const decode_options& options) {
    named_input input;
    if (!open_named_input(input, options)) return DECODE_FAILED;
    input_stream& in = input.in;
    const input_plan& plan = input.plan;
    // It stands on the null device since start-up: the wave file would go
    // nowhere.
    if (standard_output_was_closed()) {
        print_error_formatted("%s: standard output is closed: there is nowhere to write the wave file\n",
                              DECODE_PROGRAM);
        return DECODE_FAILED;
    }
    const native_file standard_output = binary_standard_output();
    switch (compare_files(standard_output, in.file)) {
    case file_match::same:
        report(options.input, "standard output is the input file itself");
        return DECODE_FAILED;
    // When the two files cannot be compared, the decode is refused rather than risk writing into
    // the input.
    case file_match::unknown:
        report(options.input, "cannot tell whether standard output is the input file itself: nothing is written");
        return DECODE_FAILED;
    case file_match::different:
        break;
    }
    if (is_terminal(standard_output)) {
        print_error_formatted("%s: standard output is a terminal: redirect it to a file or pipe it to a player\n",
                              DECODE_PROGRAM);
        return DECODE_FAILED;
    }
    const auto buffers = std::make_unique<decode_buffers>();
    output_stream out;
    output_attach_standard(out);
    decode_outcome outcome = decode_into(in, plan, options, out, *buffers);
    // What was decoded before a failure goes out too, as it would unbuffered.
    if (!output_commit(out) && outcome == decode_outcome::ok) outcome = decode_outcome::write_failed;
    if (outcome == decode_outcome::ok) return DECODE_OK;
    report(outcome_problem(outcome, options.input, &plan, options));
    return DECODE_FAILED;
}

int decode_to_file(const decode_options& options) {
    named_input input;
    if (!open_named_input(input, options)) return DECODE_FAILED;
    input_stream& in = input.in;
    const input_plan& plan = input.plan;
    // The input's problem slot is reused for the output, since only one problem is ever reported.
    decode_problem& problem = input.problem;
    output_stream out;
    if (!start_output(out, options.output, in, options, problem)) {
        report(problem);
        return DECODE_FAILED;
    }
    const auto buffers = std::make_unique<decode_buffers>();
    const decode_outcome outcome = decode_into(in, plan, options, out, *buffers);
    // false: a lone file has no other outputs in flight.
    if (!finish_output(out, in, outcome, options.input, options.output, plan, options, false, problem)) {
        report(problem);
        return DECODE_FAILED;
    }
    return DECODE_OK;
}
