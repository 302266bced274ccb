#include "sorvel-decode/decode.h"

#include <cstdio>

#include "codec/adpcm.h"
#include "io/files.h"
#include "io/process.h"
#include "wave/byte_order.h"
#include "wave/wave_writer.h"

using namespace sorvel::codec;

namespace {

// Input is read, decoded and written in blocks of this many VOX bytes. Their
// samples fill the output stream's whole buffer, which then passes them
// straight to the file instead of copying them.
constexpr std::size_t BLOCK_BYTES = STREAM_BUFFER_BYTES / 4;
constexpr std::uint32_t SAMPLES_PER_BYTE = 2;
constexpr std::uint32_t BYTES_PER_SAMPLE = 2;

// Where the decoded bytes go: the output file, through its stream, or
// standard output, written straight through since every block is large.
struct standard_output_sink {
    native_file file;
};

bool sink_write(output_stream& out, const void* bytes, std::size_t length) { return output_write(out, bytes, length); }

bool sink_write(standard_output_sink& out, const void* bytes, std::size_t length) {
    return write_all(out.file, bytes, length);
}

enum class decode_outcome { ok, read_failed, input_changed, write_failed };

constexpr char NAME_TOO_LONG[] = "the name is too long for the file system";

// Writes the header, then every byte of the input decoded, exactly `in.size`
// bytes of it: a file that grows meanwhile is cut there, one that shrinks is
// a failure, so the header always tells the truth.
template <typename Sink>
decode_outcome write_wave(input_stream& in, Sink& sink, const decode_options& options) {
    unsigned char header[WAVE_HEADER_BYTES];
    const auto data_bytes = static_cast<std::uint32_t>(in.size * SAMPLES_PER_BYTE * BYTES_PER_SAMPLE);
    make_wave_header(header, options.rate, data_bytes);
    if (!sink_write(sink, header, sizeof header)) return decode_outcome::write_failed;

    std::uint8_t codes[BLOCK_BYTES];
    std::int16_t samples[BLOCK_BYTES * SAMPLES_PER_BYTE];
    adpcm_state state{0, options.initial_step_index};
    std::uint64_t remaining = in.size;
    while (remaining > 0) {
        const std::size_t wanted = remaining < BLOCK_BYTES ? static_cast<std::size_t>(remaining) : BLOCK_BYTES;
        std::size_t got = 0;
        if (input_read(in, codes, wanted, got) == read_status::failed) return decode_outcome::read_failed;
        if (got < wanted) return decode_outcome::input_changed;
        remaining -= got;
        const std::size_t count = got * SAMPLES_PER_BYTE;
        adpcm_decode(codes, samples, static_cast<int>(count), &state);
        swap_le16_samples(samples, count);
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

}  // namespace

void report(const char* path, const char* problem) {
    std::fprintf(stderr, "%s: '%s': %s\n", DECODE_PROGRAM, path, problem);
}

bool open_input(input_stream& in, const char* path) {
    switch (path_kind_of(path)) {
    case path_kind::missing:
        report(path, "no such file");
        return false;
    case path_kind::name_too_long:
        report(path, NAME_TOO_LONG);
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
    if (in.size > MAX_VOX_BYTES) {
        std::fprintf(stderr,
                     "%s: '%s': too large: decoded, it would pass the 4 GiB limit of a wave file"
                     " (at most %llu bytes of VOX)\n",
                     DECODE_PROGRAM, path, static_cast<unsigned long long>(MAX_VOX_BYTES));
        return false;
    }
    return true;
}

int decode_to_standard_output(input_stream& in, const decode_options& options) {
    // It stands on the null device since start-up: the wave file would go
    // nowhere.
    if (standard_output_was_closed()) {
        std::fprintf(stderr, "%s: standard output is closed: there is nowhere to write the wave file\n",
                     DECODE_PROGRAM);
        return DECODE_FAILED;
    }
    standard_output_sink sink{binary_standard_output()};
    switch (compare_files(sink.file, in.file)) {
    case file_match::same:
        report(options.input, "standard output is the input file itself");
        return DECODE_FAILED;
    case file_match::unknown:
        report(options.input, "cannot tell whether standard output is the input file itself: nothing is written");
        return DECODE_FAILED;
    case file_match::different:
        break;
    }
    if (is_terminal(sink.file)) {
        std::fprintf(stderr, "%s: standard output is a terminal: redirect it to a file or pipe it to a player\n",
                     DECODE_PROGRAM);
        return DECODE_FAILED;
    }
    return report_outcome(write_wave(in, sink, options), options) ? DECODE_OK : DECODE_FAILED;
}

namespace {

// Says why output_open refused the output.
void report_output_refused(const decode_options& options, output_open_status status) {
    const char* problem = "cannot be written";
    switch (status) {
    case output_open_status::ok:
        return;
    case output_open_status::same_as_input:
        problem = "is the input file itself";
        break;
    case output_open_status::input_of_this_run:
    case output_open_status::written_by_this_run:
    case output_open_status::failed:
        break;
    case output_open_status::is_directory:
        problem = "is a directory";
        break;
    case output_open_status::dangling_link:
        problem = "is a symbolic link to a missing file: not replaced";
        break;
    case output_open_status::not_regular:
        problem = "is not a regular file";
        break;
    case output_open_status::hidden_or_system:
        problem = "is a hidden or system file: not replaced";
        break;
    case output_open_status::read_only:
        problem = "is read-only";
        break;
    case output_open_status::not_permitted:
        problem = "cannot be replaced: no permission to write it";
        break;
    case output_open_status::no_directory:
        problem = "cannot be created: no such directory";
        break;
    case output_open_status::directory_not_writable:
        problem = "cannot be created: no permission to create files in its directory";
        break;
    case output_open_status::read_only_file_system:
        problem = "cannot be written: the file system is read-only";
        break;
    case output_open_status::name_too_long:
        problem = NAME_TOO_LONG;
        break;
    }
    report(options.output, problem);
}

}  // namespace

int decode_to_file(input_stream& in, const decode_options& options) {
    const path_kind existing = path_kind_of(options.output);
    if (!options.replace && existing != path_kind::missing && existing != path_kind::name_too_long) {
        report(options.output, path_names_file(options.output, in.file)
                                   ? "is the input file itself"
                                   : "already exists (give -f to replace it)");
        return DECODE_FAILED;
    }
    output_stream out;
    const output_open_status opened = output_open(out, options.output, in);
    if (opened != output_open_status::ok) {
        report_output_refused(options, opened);
        return DECODE_FAILED;
    }
    // Until the commit the output's name is untouched: a failure leaves
    // nothing new behind and an existing file as it was. Without -f, a file
    // that takes the name while the samples are written is not replaced
    // either.
    out.replace_existing = options.replace;
    const decode_outcome outcome = write_wave(in, out, options);
    if (outcome != decode_outcome::ok) {
        output_discard(out);
        report_outcome(outcome, options);
        return DECODE_FAILED;
    }
    if (!output_commit(out)) {
        if (!options.replace && path_kind_of(options.output) != path_kind::missing)
            report(options.output, "already exists (give -f to replace it)");
        else
            report_outcome(decode_outcome::write_failed, options);
        return DECODE_FAILED;
    }
    return DECODE_OK;
}
