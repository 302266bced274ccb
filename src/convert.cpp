#include "convert.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "adpcm.h"
#include "platform.h"

namespace {

constexpr char ARROW_LINE[] = "%s -> %s : \n";
constexpr char OPEN_FAILED[] = "Open '%s' is failed!\a\n";
constexpr char NO_WAVE_FILE[] = "No wave file.\n";
constexpr char NOT_PCM[] = "Wave file is not PCM format.\n";
constexpr char READ_FAILED[] = "Read '%s' is failed!\a\n";
constexpr char WRITE_FAILED[] = "Write '%s' is failed!\a\n";
constexpr char PROGRESS_MARK[] = ".";
constexpr char CONVERTED[] = " OK.\n";

// "RIFF", its size, "WAVE" and the first sub-chunk header: a file shorter
// than these 20 bytes is no wave file.
constexpr std::size_t HEADER_BYTES = 20;
constexpr std::uint64_t FIRST_CHUNK_OFFSET = 12;
constexpr std::size_t CHUNK_HEADER_BYTES = 8;
constexpr std::size_t CHUNK_ID_BYTES = 4;
// Format fields used: tag at 0, bits per sample at 14; the record ends there.
constexpr std::size_t FORMAT_RECORD_BYTES = 16;
constexpr std::uint16_t FORMAT_TAG_PCM = 1;
constexpr std::uint16_t BITS_PER_SAMPLE = 16;
constexpr std::size_t BYTES_PER_SAMPLE = 2;

std::uint16_t little_endian_16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t little_endian_32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

enum class wave_check { pcm16, not_wave, not_pcm, read_failed };

struct sample_data {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // bytes, never past the end of the file
};

// Reads the format block whose body starts at `body`. Only bytes that came
// from the file count: a block declared or stored shorter than its 16 bytes
// of fields is not 16-bit PCM. Anything in the block past those fields is
// not read.
wave_check check_format(input_stream& in, std::uint64_t body, std::uint32_t declared_size) {
    if (declared_size < FORMAT_RECORD_BYTES) return wave_check::not_pcm;
    unsigned char format[FORMAT_RECORD_BYTES];
    std::size_t got = 0;
    input_seek(in, body);
    if (input_read(in, format, sizeof format, got) == read_status::failed) return wave_check::read_failed;
    if (got < sizeof format) return wave_check::not_pcm;
    if (little_endian_16(format) != FORMAT_TAG_PCM || little_endian_16(format + 14) != BITS_PER_SAMPLE)
        return wave_check::not_pcm;
    return wave_check::pcm16;
}

enum class id_check { chunk_id, no_chunk_id, read_failed };

// Whether the four bytes at `position` read as a chunk identifier: printable
// ASCII, as every registered one is.
id_check chunk_id_at(input_stream& in, std::uint64_t position) {
    unsigned char id[CHUNK_ID_BYTES];
    std::size_t got = 0;
    input_seek(in, position);
    if (input_read(in, id, sizeof id, got) == read_status::failed) return id_check::read_failed;
    if (got < sizeof id) return id_check::no_chunk_id;
    for (const unsigned char c : id)
        if (c < 0x20 || c > 0x7E) return id_check::no_chunk_id;
    return id_check::chunk_id;
}

// Where the chunk after a body of `size` bytes at `body` begins. A body of
// odd size is followed by one pad byte; some writers leave it out, which
// shows as no chunk identifier after the pad while there is one a byte
// earlier. Returns false on a read error.
bool next_chunk(input_stream& in, std::uint64_t body, std::uint32_t size, std::uint64_t& next) {
    const std::uint64_t unpadded = body + size;
    next = unpadded + (size & 1u);
    if ((size & 1u) == 0) return true;
    const id_check padded_id = chunk_id_at(in, next);
    if (padded_id == id_check::read_failed) return false;
    if (padded_id == id_check::chunk_id) return true;
    const id_check unpadded_id = chunk_id_at(in, unpadded);
    if (unpadded_id == id_check::read_failed) return false;
    if (unpadded_id == id_check::chunk_id) next = unpadded;
    return true;
}

// Checks the RIFF header, then walks the sub-chunks from the first one on: the
// first "fmt " chunk must describe 16-bit PCM, and the samples are the body of
// the first "data" chunk after it. The data chunk's declared size is not
// trusted: a size past the end of the file (0xFFFFFFFF from a streaming
// writer, or a cut file) means up to the end. A wave file without a data chunk
// has no samples; one without a format chunk ahead of its samples is not PCM.
wave_check read_layout(input_stream& in, sample_data& data) {
    data = {};
    unsigned char header[HEADER_BYTES];
    std::size_t got = 0;
    if (input_read(in, header, sizeof header, got) == read_status::failed) return wave_check::read_failed;
    if (got < sizeof header || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return wave_check::not_wave;

    bool has_format = false;
    std::uint64_t position = FIRST_CHUNK_OFFSET;
    while (position <= in.size && in.size - position >= CHUNK_HEADER_BYTES) {
        unsigned char chunk[CHUNK_HEADER_BYTES];
        input_seek(in, position);
        if (input_read(in, chunk, sizeof chunk, got) == read_status::failed) return wave_check::read_failed;
        if (got < sizeof chunk) break;
        const std::uint64_t body = position + CHUNK_HEADER_BYTES;
        const std::uint32_t size = little_endian_32(chunk + 4);
        if (!has_format && std::memcmp(chunk, "fmt ", 4) == 0) {
            const wave_check format = check_format(in, body, size);
            if (format != wave_check::pcm16) return format;
            has_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!has_format) return wave_check::not_pcm;
            const std::uint64_t available = in.size - body;
            data.offset = body;
            data.length = size < available ? size : available;
            return wave_check::pcm16;
        }
        if (!next_chunk(in, body, size, position)) return wave_check::read_failed;
    }
    return has_format ? wave_check::pcm16 : wave_check::not_pcm;
}

void to_host_order(std::int16_t* samples, int count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (int i = 0; i < count; ++i) {
            const auto value = static_cast<std::uint16_t>(samples[i]);
            samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value << 8 | value >> 8));
        }
    } else {
        (void)samples;
        (void)count;
    }
}

enum class encode_outcome { ok, read_failed, write_failed };

// Samples are read and coded a run of blocks at a time, because the coder
// gains from long runs; each block's codes are still written, and its mark
// printed, in order, so that the output, the marks and where a failure is
// reported are those of a loop over single blocks.
constexpr int RUN_BLOCKS = 64;
constexpr std::size_t BLOCK_BYTES = BLOCK_SAMPLES * BYTES_PER_SAMPLE;

struct run_of_blocks {
    int blocks = 0;       // blocks read: all full but perhaps the last
    int samples = 0;
    bool is_last = false;  // no samples follow this run
    bool read_failed = false;
};

run_of_blocks read_run(input_stream& in, std::int16_t* samples, std::uint64_t& remaining) {
    run_of_blocks run;
    while (run.blocks < RUN_BLOCKS && !run.is_last) {
        const std::size_t wanted = remaining < BLOCK_BYTES ? static_cast<std::size_t>(remaining) : BLOCK_BYTES;
        std::size_t got = 0;
        if (wanted == 0) {
            run.is_last = true;
        } else if (input_read(in, samples + run.samples, wanted, got) == read_status::failed) {
            run.read_failed = true;
            run.is_last = true;
        } else if (got < BYTES_PER_SAMPLE) {
            run.is_last = true;
        } else {
            const int count = static_cast<int>(got / BYTES_PER_SAMPLE);
            // A short read ends the samples, as the end of the file does.
            remaining = got < wanted ? 0 : remaining - got;
            run.is_last = count < BLOCK_SAMPLES;
            run.samples += count;
            ++run.blocks;
        }
    }
    return run;
}

// Codes the samples into the output, one progress mark per block of
// BLOCK_SAMPLES, the last one perhaps shorter.
encode_outcome encode_samples(input_stream& in, output_stream& out, const sample_data& data) {
    std::int16_t samples[RUN_BLOCKS * BLOCK_SAMPLES];
    std::uint8_t codes[(RUN_BLOCKS * BLOCK_SAMPLES + 1) / 2];
    adpcm_state state{0, INITIAL_STEP_INDEX};
    std::uint64_t remaining = data.length - data.length % BYTES_PER_SAMPLE;

    input_seek(in, data.offset);
    for (;;) {
        const run_of_blocks run = read_run(in, samples, remaining);
        to_host_order(samples, run.samples);
        adpcm_encode(samples, codes, run.samples, &state);
        for (int block = 0; block < run.blocks; ++block) {
            const int first = block * BLOCK_SAMPLES;
            const int count = run.samples - first < BLOCK_SAMPLES ? run.samples - first : BLOCK_SAMPLES;
            if (!output_write(out, codes + first / 2, static_cast<std::size_t>(count / 2)))
                return encode_outcome::write_failed;
            print_text(PROGRESS_MARK);
        }
        if (run.read_failed) return encode_outcome::read_failed;
        if (run.is_last) return encode_outcome::ok;
    }
}

enum class outcome { converted, input_not_opened, not_wave, not_pcm, output_not_opened, read_failed, write_failed };

// The whole conversion, with both streams closed on every path. The output
// takes its name only when every byte is written; any failure leaves an
// existing output as it was.
outcome convert_streams(const char* in_path, const char* out_path) {
    input_stream in;
    if (!input_open(in, in_path)) return outcome::input_not_opened;
    sample_data data;
    switch (read_layout(in, data)) {
    case wave_check::pcm16:
        break;
    case wave_check::not_wave:
        return outcome::not_wave;
    case wave_check::not_pcm:
        return outcome::not_pcm;
    case wave_check::read_failed:
        return outcome::read_failed;
    }

    output_stream out;
    if (output_open(out, out_path, in) != output_open_status::ok) return outcome::output_not_opened;
    switch (encode_samples(in, out, data)) {
    case encode_outcome::ok:
        break;
    case encode_outcome::read_failed:
        return outcome::read_failed;
    case encode_outcome::write_failed:
        return outcome::write_failed;
    }
    input_close(in);
    return output_commit(out) ? outcome::converted : outcome::write_failed;
}

// Prints how the conversion ended and gives its result.
int report(outcome how, const char* in_path, const char* out_path) {
    switch (how) {
    case outcome::converted:
        print_text(CONVERTED);
        return CONVERT_OK;
    case outcome::input_not_opened:
        print_formatted(OPEN_FAILED, in_path);
        return CONVERT_INPUT_NOT_OPENED;
    case outcome::not_wave:
        print_text(NO_WAVE_FILE);
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    case outcome::not_pcm:
        print_text(NOT_PCM);
        return CONVERT_NOT_PCM16;
    case outcome::output_not_opened:
        print_formatted(OPEN_FAILED, out_path);
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    case outcome::read_failed:
        print_formatted(READ_FAILED, in_path);
        return CONVERT_IO_FAILED;
    case outcome::write_failed:
        print_formatted(WRITE_FAILED, out_path);
        return CONVERT_IO_FAILED;
    }
    return CONVERT_IO_FAILED;
}

}  // namespace

int convert_file(const char* in_path, const char* out_path) {
    print_formatted(ARROW_LINE, in_path, out_path);
    return report(convert_streams(in_path, out_path), in_path, out_path);
}
