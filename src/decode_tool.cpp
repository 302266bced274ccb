/*
 * Runs the Sorvel-decode command. It parses the command line into decode_options, then checks that
 * INPUT names a regular file small enough to fit a wave file. It then writes a 44-byte PCM wave
 * header followed by the decoded samples, either straight to standard output or through an output
 * stream that takes OUTPUT's name only when output_commit succeeds after every block. Input is
 * read in fixed blocks, decoded with one decoder state passed through all of them, byte-swapped on
 * big-endian hosts and written. Each failure is reported on standard error with the path
 * concerned, and the result becomes exit status 0, 1 or 2.
 */
#include "decode_tool.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "adpcm.h"
#include "decode_platform.h"
#include "platform.h"

#ifndef SORVEL_VERSION
#define SORVEL_VERSION "unknown"
#endif

namespace {

constexpr char PROGRAM[] = "Sorvel-decode";
constexpr char STANDARD_OUTPUT_NAME[] = "-";

constexpr char USAGE[] =
    "Usage: Sorvel-decode [-r RATE] [-i INDEX] [-f] INPUT OUTPUT\n"
    "Decode the Dialogic VOX (4-bit ADPCM) file INPUT into OUTPUT, a mono 16-bit\n"
    "PCM wave file, to hear what a voice board will play.\n"
    "\n"
    "  -r RATE    samples per second to record in the wave file, 1000 to 192000\n"
    "             (default 8000); a VOX file records no rate\n"
    "  -i INDEX   starting step index, 0 to 48 (default 16, as Sorvel's files\n"
    "             start; 0 for streams from coders that start there)\n"
    "  -f         replace OUTPUT if it exists\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "OUTPUT - writes the wave file to standard output:\n"
    "  Sorvel-decode prompt.vox - | aplay\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure, 2 on a usage error.\n";

// Input is read, decoded and written in blocks of this many VOX bytes. Their
// samples fill the output stream's whole buffer, which then passes them
// straight to the file instead of copying them.
constexpr std::size_t BLOCK_BYTES = STREAM_BUFFER_BYTES / 4;
constexpr std::uint32_t SAMPLES_PER_BYTE = 2;
constexpr std::uint32_t BYTES_PER_SAMPLE = 2;

struct decode_options {
    std::uint32_t rate = DEFAULT_DECODE_RATE;
    std::int32_t initial_step_index = INITIAL_STEP_INDEX;
    bool replace = false;
    const char* input = nullptr;
    const char* output = nullptr;
};

enum class parse_result { run, help, version, usage_error };

void report(const char* path, const char* problem) { std::fprintf(stderr, "%s: '%s': %s\n", PROGRAM, path, problem); }

void report_usage_error(const char* problem, const char* argument) {
    std::fprintf(stderr, "%s: ", PROGRAM);
    std::fprintf(stderr, problem, argument);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", PROGRAM);
}

// A whole number written only with digits, within [low, high].
bool parse_whole_number(const char* text, std::uint32_t low, std::uint32_t high, std::uint32_t& value) {
    // An empty value is refused. Leading zeros are accepted, so 08000 gives 8000.
    if (*text == '\0') return false;
    std::uint64_t number = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        number = number * 10 + static_cast<std::uint64_t>(*c - '0');
        // Checking against high after every digit keeps number small, so no digit string can
        // overflow it: with high 192000, the value 1920000 is refused at its seventh digit.
        if (number > high) return false;
    }
    if (number < low) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool set_option_value(char option, const char* value, decode_options& options) {
    std::uint32_t number = 0;
    // Only 'r' and 'i' are passed in, so any option other than 'r' sets the step index.
    if (option == 'r') {
        if (!parse_whole_number(value, MIN_DECODE_RATE, MAX_DECODE_RATE, number)) {
            report_usage_error("invalid rate '%s': give a whole number from 1000 to 192000", value);
            return false;
        }
        options.rate = number;
    } else {
        if (!parse_whole_number(value, MIN_STEP_INDEX, MAX_STEP_INDEX, number)) {
            report_usage_error("invalid step index '%s': give a whole number from 0 to 48", value);
            return false;
        }
        options.initial_step_index = static_cast<std::int32_t>(number);
    }
    return true;
}

// Short options may be grouped (-fr 8000) and their values attached
// (-r8000); options may come after the operands; "--" ends them.
parse_result parse_options(int argc, char** argv, decode_options& options) {
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // A lone "-" is an operand, not an option, so it can name standard output. After "--",
        // every argument is an operand, even one starting with '-'.
        if (options_ended || argument[0] != '-' || std::strcmp(argument, STANDARD_OUTPUT_NAME) == 0) {
            if (operand_count == 2) {
                report_usage_error("too many operands, from '%s' on", argument);
                return parse_result::usage_error;
            }
            operands[operand_count++] = argument;
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        }
        // --help and --version act where they appear, so arguments after them are never checked;
        // errors before them have already returned.
        if (std::strcmp(argument, "--help") == 0) return parse_result::help;
        if (std::strcmp(argument, "--version") == 0) return parse_result::version;
        if (argument[1] == '-') {
            report_usage_error("unknown option '%s'", argument);
            return parse_result::usage_error;
        }
        for (const char* flag = argument + 1; *flag != '\0'; ++flag) {
            if (*flag == 'h') return parse_result::help;
            if (*flag == 'f') {
                options.replace = true;
                continue;
            }
            if (*flag == 'r' || *flag == 'i') {
                // The value is the rest of the group (-r8000) or else the next argument, consumed
                // by advancing i. For example, -fr 8000 sets replace, then takes 8000.
                const char* value = flag[1] != '\0' ? flag + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr) {
                    report_usage_error("option '-%s' needs a value", *flag == 'r' ? "r" : "i");
                    return parse_result::usage_error;
                }
                if (!set_option_value(*flag, value, options)) return parse_result::usage_error;
                // The value used up the rest of this argument, so none of its characters may be
                // read as further flags.
                break;
            }
            // A one-character string lets a single unknown flag go through the same '%s' message
            // as a whole argument.
            const char unknown[2] = {*flag, '\0'};
            report_usage_error("unknown option '-%s'", unknown);
            return parse_result::usage_error;
        }
    }
    if (operand_count < 2) {
        report_usage_error("%s", operand_count == 0 ? "missing INPUT and OUTPUT" : "missing OUTPUT");
        return parse_result::usage_error;
    }
    // Only OUTPUT may be "-": write_wave fixes the header from the input's size before any sample
    // is read.
    if (std::strcmp(operands[0], STANDARD_OUTPUT_NAME) == 0) {
        report_usage_error("%s", "INPUT must be a file: standard input is not read");
        return parse_result::usage_error;
    }
    options.input = operands[0];
    options.output = operands[1];
    return parse_result::run;
}

// Wave fields are little-endian whatever the host, so 8000 (0x1F40) is stored as the bytes 40 1F.
void store_le16(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void store_le32(unsigned char* at, std::uint32_t value) {
    store_le16(at, value);
    store_le16(at + 2, value >> 16);
}

void make_wave_header(unsigned char (&header)[WAVE_HEADER_BYTES], std::uint32_t rate, std::uint32_t data_bytes) {
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes. For 1000 VOX bytes, data_bytes is
    // 4000 and this field is 36 + 4000 = 4036.
    store_le32(header + 4, static_cast<std::uint32_t>(WAVE_HEADER_BYTES - 8) + data_bytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    store_le32(header + 16, 16);                        // format block size
    store_le16(header + 20, 1);                         // PCM
    store_le16(header + 22, 1);                         // mono
    store_le32(header + 24, rate);                      // samples per second
    store_le32(header + 28, rate * BYTES_PER_SAMPLE);   // bytes per second
    store_le16(header + 32, BYTES_PER_SAMPLE);          // bytes per sample frame
    store_le16(header + 34, 16);                        // bits per sample
    std::memcpy(header + 36, "data", 4);
    store_le32(header + 40, data_bytes);
}

void to_little_endian(std::int16_t* samples, std::size_t count) {
    // Only big-endian hosts swap each sample's two bytes. On little-endian hosts the samples are
    // already in wave order and nothing is done.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto value = static_cast<std::uint16_t>(samples[i]);
            samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value << 8 | value >> 8));
        }
    } else {
        (void)samples;
        (void)count;
    }
}

// Where the decoded bytes go: the output file, through its stream, or
// standard output, written straight through since every block is large.
struct standard_output_sink {
    native_file file;
};

// These two overloads let write_wave be one template for both destinations: the buffered output
// stream or direct writes to standard output.
bool sink_write(output_stream& out, const void* bytes, std::size_t length) { return output_write(out, bytes, length); }

bool sink_write(standard_output_sink& out, const void* bytes, std::size_t length) {
    return write_unbuffered(out.file, bytes, length);
}

enum class decode_outcome { ok, read_failed, input_changed, write_failed };

// Writes the header, then every byte of the input decoded, exactly `in.size`
// bytes of it: a file that grows meanwhile is cut there, one that shrinks is
// a failure, so the header always tells the truth.
template <typename Sink>
decode_outcome write_wave(input_stream& in, Sink& sink, const decode_options& options) {
    unsigned char header[WAVE_HEADER_BYTES];
    // open_input refuses any input above MAX_VOX_BYTES, so the size times four fits this 32-bit
    // value. For example, 1000 VOX bytes give 4000 data bytes.
    const auto data_bytes = static_cast<std::uint32_t>(in.size * SAMPLES_PER_BYTE * BYTES_PER_SAMPLE);
    make_wave_header(header, options.rate, data_bytes);
    if (!sink_write(sink, header, sizeof header)) return decode_outcome::write_failed;

    std::uint8_t codes[BLOCK_BYTES];
    std::int16_t samples[BLOCK_BYTES * SAMPLES_PER_BYTE];
    // The same state is passed to every block rather than restarted per block, so decoding runs on
    // across block boundaries.
    adpcm_decoder_state state{0, options.initial_step_index};
    std::uint64_t remaining = in.size;
    while (remaining > 0) {
        // Only the final block may be shorter than BLOCK_BYTES, since remaining counts down from
        // the size the header already recorded.
        const std::size_t wanted = remaining < BLOCK_BYTES ? static_cast<std::size_t>(remaining) : BLOCK_BYTES;
        std::size_t got = 0;
        if (input_read(in, codes, wanted, got) == read_status::failed) return decode_outcome::read_failed;
        // A short read before remaining reaches zero means the file now holds fewer bytes than the
        // header promised.
        if (got < wanted) return decode_outcome::input_changed;
        remaining -= got;
        const std::size_t count = got * SAMPLES_PER_BYTE;
        adpcm_decode(codes, samples, static_cast<int>(count), &state);
        to_little_endian(samples, count);
        if (!sink_write(sink, samples, count * BYTES_PER_SAMPLE)) return decode_outcome::write_failed;
    }
    return decode_outcome::ok;
}

// Reports a failed decode; true when it succeeded.
bool report_outcome(decode_outcome outcome, const decode_options& options) {
    switch (outcome) {
    case decode_outcome::ok:
        return true;
    case decode_outcome::read_failed:
        report(options.input, "read error");
        break;
    case decode_outcome::input_changed:
        report(options.input, "the file shrank while it was being read");
        break;
    case decode_outcome::write_failed:
        report(options.output, "write error (disk full or file size limit?)");
        break;
    }
    return false;
}

bool open_input(input_stream& in, const char* path) {
    // Classifying the name first yields a precise message for a missing name, a directory or a
    // device before any open is tried.
    switch (path_kind_of(path)) {
    case path_kind::missing:
        report(path, "no such file");
        return false;
    case path_kind::directory:
        report(path, "is a directory");
        return false;
    case path_kind::other:
        report(path, "is not a regular file");
        return false;
    case path_kind::regular_file:
        break;
    }
    // Checked again on what is opened: the name may have changed hands.
    if (!input_open(in, path)) {
        report(path, "cannot be opened for reading (no permission, or not a regular file)");
        return false;
    }
    // Above this limit the data and RIFF sizes would not fit the header's 32-bit fields.
    if (in.size > MAX_VOX_BYTES) {
        std::fprintf(stderr,
                     "%s: '%s': too large: decoded, it would pass the 4 GiB limit of a wave file"
                     " (at most %llu bytes of VOX)\n",
                     PROGRAM, path, static_cast<unsigned long long>(MAX_VOX_BYTES));
        return false;
    }
    return true;
}

int decode_to_standard_output(input_stream& in, const decode_options& options) {
    // Standard output is switched to binary before anything is written to it.
    standard_output_sink sink{binary_standard_output()};
    // Writing into the file that is being read would change the bytes still to come. Comparing
    // handles catches standard output redirected onto INPUT itself.
    if (is_same_file(sink.file, in.file)) {
        report(options.input, "standard output is the input file itself");
        return DECODE_FAILED;
    }
    // Binary samples are refused on a console. A pipe or file is accepted.
    if (is_terminal(sink.file)) {
        std::fprintf(stderr, "%s: standard output is a terminal: redirect it to a file or pipe it to a player\n",
                     PROGRAM);
        return DECODE_FAILED;
    }
    return report_outcome(write_wave(in, sink, options), options) ? DECODE_OK : DECODE_FAILED;
}

// Says why output_open refused the output.
void report_output_refused(const decode_options& options, const input_stream& in) {
    // The same-file case is tested first, so it is named even though that path is also an existing
    // regular file.
    if (path_names_file(options.output, in.file))
        report(options.output, "is the input file itself");
    else if (path_kind_of(options.output) == path_kind::directory)
        report(options.output, "is a directory");
    else
        report(options.output, "cannot be written (not a regular file, read-only, or no permission)");
}

int decode_to_file(input_stream& in, const decode_options& options) {
    // Without -f, any existing name, even a directory or device, stops the run before an output is
    // opened. A name that is the input is reported as such.
    if (!options.replace && path_kind_of(options.output) != path_kind::missing) {
        report(options.output, path_names_file(options.output, in.file)
                                   ? "is the input file itself"
                                   : "already exists (give -f to replace it)");
        return DECODE_FAILED;
    }
    output_stream out;
    if (output_open(out, options.output, in) != output_open_status::ok) {
        report_output_refused(options, in);
        return DECODE_FAILED;
    }
    // Until the commit the output's name is untouched: a failure leaves
    // nothing new behind and an existing file as it was. Without -f, a file
    // that takes the name while the samples are written is not replaced
    // either.
    out.replace_existing = options.replace;
    const decode_outcome outcome = write_wave(in, out, options);
    if (outcome != decode_outcome::ok) {
        // Discarding leaves the name as it was before the run, as the comment below describes.
        output_discard(out);
        report_outcome(outcome, options);
        return DECODE_FAILED;
    }
    if (!output_commit(out)) {
        // A failed commit without -f, with the name now present, means a file took the name while
        // the samples were written. Any other failed commit is reported as a write error.
        if (!options.replace && path_kind_of(options.output) != path_kind::missing)
            report(options.output, "already exists (give -f to replace it)");
        else
            report_outcome(decode_outcome::write_failed, options);
        return DECODE_FAILED;
    }
    return DECODE_OK;
}

}  // namespace

int run_sorvel_decode(int argc, char** argv) {
    decode_options options;
    // Help and version print to standard output and exit 0 without opening any file. A usage error
    // has already printed its message and returns 2.
    switch (parse_options(argc, argv, options)) {
    case parse_result::help:
        std::fputs(USAGE, stdout);
        return DECODE_OK;
    case parse_result::version:
        std::printf("%s %s\n", PROGRAM, SORVEL_VERSION);
        return DECODE_OK;
    case parse_result::usage_error:
        return DECODE_USAGE_ERROR;
    case parse_result::run:
        break;
    }

    input_stream in;
    if (!open_input(in, options.input)) return DECODE_FAILED;
    // The output is handled only after the input has opened, so a bad input is reported even when
    // OUTPUT is also bad.
    if (std::strcmp(options.output, STANDARD_OUTPUT_NAME) == 0) return decode_to_standard_output(in, options);
    return decode_to_file(in, options);
}
