#include "convert.h"

#include <bit>
#include <cstdint>
#include <cstdio>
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

// "RIFF", size, "WAVE", then the id and size of the first sub-chunk, which is
// taken as the format block whatever its id.
constexpr std::size_t HEADER_BYTES = 20;
constexpr std::uint64_t FIRST_CHUNK_OFFSET = 12;
constexpr std::size_t CHUNK_HEADER_BYTES = 8;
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

enum class check_result { pcm16, not_wave, not_pcm, read_failed };

// Reads the RIFF header and the format block. Only bytes that came from the
// file count: a file too short for the header is no wave file, and a format
// block that is declared or stored shorter than its 16 bytes of fields is not
// 16-bit PCM. Anything in the block past those fields is not read.
check_result check_header(input_stream& in) {
    unsigned char header[HEADER_BYTES];
    std::size_t got = 0;
    if (input_read(in, header, sizeof header, got) == read_status::failed) return check_result::read_failed;
    if (got < sizeof header || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return check_result::not_wave;

    const std::uint32_t format_size = little_endian_32(header + 16);
    if (format_size < FORMAT_RECORD_BYTES) return check_result::not_pcm;
    unsigned char format[FORMAT_RECORD_BYTES];
    if (input_read(in, format, sizeof format, got) == read_status::failed) return check_result::read_failed;
    if (got < sizeof format) return check_result::not_pcm;
    if (little_endian_16(format) != FORMAT_TAG_PCM || little_endian_16(format + 14) != BITS_PER_SAMPLE)
        return check_result::not_pcm;
    return check_result::pcm16;
}

struct sample_data {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // bytes, never past the end of the file
};

// Walks the sub-chunks from the first one on and returns the body of the first
// "data" chunk. Its declared size is not trusted: a size past the end of the
// file (0xFFFFFFFF from a streaming writer, or a cut file) means up to the end.
// A file without a data chunk has no samples.
bool find_sample_data(input_stream& in, sample_data& data) {
    data = {};
    std::uint64_t position = FIRST_CHUNK_OFFSET;
    while (position <= in.size && in.size - position >= CHUNK_HEADER_BYTES) {
        unsigned char chunk[CHUNK_HEADER_BYTES];
        std::size_t got = 0;
        input_seek(in, position);
        if (input_read(in, chunk, sizeof chunk, got) == read_status::failed) return false;
        if (got < sizeof chunk) return true;
        const std::uint64_t body = position + CHUNK_HEADER_BYTES;
        const std::uint32_t size = little_endian_32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            const std::uint64_t available = in.size - body;
            data.offset = body;
            data.length = size < available ? size : available;
            return true;
        }
        // Bodies of odd size are followed by one pad byte.
        position = body + size + (size & 1u);
    }
    return true;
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

// Codes the samples block by block, one progress mark per block. Prints the
// failure message itself and returns false if a read or a write failed.
bool encode_samples(input_stream& in, const char* in_path, output_stream& out, const char* out_path,
                    const sample_data& data) {
    std::int16_t samples[BLOCK_SAMPLES];
    std::uint8_t codes[(BLOCK_SAMPLES + 1) / 2];
    adpcm_state state{0, INITIAL_STEP_INDEX};
    std::uint64_t remaining = data.length - data.length % BYTES_PER_SAMPLE;

    input_seek(in, data.offset);
    while (remaining > 0) {
        const std::size_t wanted = remaining < sizeof samples ? static_cast<std::size_t>(remaining) : sizeof samples;
        std::size_t got = 0;
        if (input_read(in, samples, wanted, got) == read_status::failed) {
            std::printf(READ_FAILED, in_path);
            return false;
        }
        const int count = static_cast<int>(got / BYTES_PER_SAMPLE);
        if (count == 0) break;
        remaining -= got < wanted ? remaining : got;
        to_host_order(samples, count);
        adpcm_encode(samples, codes, count, &state);
        if (!output_write(out, codes, static_cast<std::size_t>(count / 2))) {
            std::printf(WRITE_FAILED, out_path);
            return false;
        }
        std::fputs(PROGRESS_MARK, stdout);
    }
    return true;
}

}  // namespace

int convert_file(const char* in_path, const char* out_path) {
    std::printf(ARROW_LINE, in_path, out_path);

    input_stream in;
    if (!input_open(in, in_path)) {
        std::printf(OPEN_FAILED, in_path);
        return CONVERT_INPUT_NOT_OPENED;
    }
    sample_data data;
    switch (check_header(in)) {
    case check_result::pcm16:
        break;
    case check_result::not_wave:
        std::fputs(NO_WAVE_FILE, stdout);
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    case check_result::not_pcm:
        std::fputs(NOT_PCM, stdout);
        return CONVERT_NOT_PCM16;
    case check_result::read_failed:
        std::printf(READ_FAILED, in_path);
        return CONVERT_IO_FAILED;
    }
    if (!find_sample_data(in, data)) {
        std::printf(READ_FAILED, in_path);
        return CONVERT_IO_FAILED;
    }

    output_stream out;
    if (output_open(out, out_path, in) != output_open_status::ok) {
        std::printf(OPEN_FAILED, out_path);
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    }
    if (!encode_samples(in, in_path, out, out_path, data)) {
        output_discard(out, out_path);
        return CONVERT_IO_FAILED;
    }
    input_close(in);
    if (!output_close(out)) {
        std::printf(WRITE_FAILED, out_path);
        output_discard(out, out_path);
        return CONVERT_IO_FAILED;
    }
    std::fputs(CONVERTED, stdout);
    return CONVERT_OK;
}
