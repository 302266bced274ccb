#include "sorvel/coded_blocks.h"

#include <cstddef>

#include "io/console.h"
#include "wave/byte_order.h"

namespace {

constexpr char PROGRESS_MARK[] = ".";

constexpr std::size_t BLOCK_BYTES = BLOCK_SAMPLES * BYTES_PER_SAMPLE;

// Codes `sample_count` samples in `encoding`, one of those other than ADPCM,
// and writes them block by block, giving a mark for each. False once a write
// has failed.
bool write_sample_blocks(output_stream& out, output_encoding encoding, const std::int16_t* samples, int sample_count,
                         progress_marks& marks) {
    std::uint8_t bytes[BLOCK_SAMPLES * 2];
    const std::size_t sample_bytes = bytes_per_coded_sample(encoding);
    for (int first = 0; first < sample_count; first += BLOCK_SAMPLES) {
        const int count = sample_count - first < BLOCK_SAMPLES ? sample_count - first : BLOCK_SAMPLES;
        code_linear_samples(encoding, samples + first, bytes, static_cast<std::size_t>(count));
        if (!output_write(out, bytes, static_cast<std::size_t>(count) * sample_bytes)) return false;
        ++marks.count;
        marks.samples += static_cast<std::uint64_t>(count);
        if (marks.print) print_text(PROGRESS_MARK);
    }
    return true;
}

}  // namespace

bool write_coded_blocks(output_stream& out, const std::uint8_t* codes, int sample_count, progress_marks& marks) {
    for (int first = 0; first < sample_count; first += BLOCK_SAMPLES) {
        const int count = sample_count - first < BLOCK_SAMPLES ? sample_count - first : BLOCK_SAMPLES;
        if (!output_write(out, codes + first / 2, static_cast<std::size_t>(count / 2))) return false;
        ++marks.count;
        marks.samples += static_cast<std::uint64_t>(count / 2) * 2;
        if (marks.print) print_text(PROGRESS_MARK);
    }
    return true;
}

bool code_samples(run_coder& coder, output_stream& out, const std::int16_t* samples, int sample_count,
                  progress_marks& marks) {
    if (coder.encoding != output_encoding::adpcm)
        return write_sample_blocks(out, coder.encoding, samples, sample_count, marks);
    sorvel::codec::adpcm_encode(samples, coder.codes, sample_count, &coder.state);
    return write_coded_blocks(out, coder.codes, sample_count, marks);
}

run_of_blocks read_run(input_stream& in, std::int16_t* samples, std::uint64_t& remaining, int most_blocks) {
    // The run is read in one go, which lets a long one go straight from the
    // system into `samples`, and then cut into blocks: whole ones, and a
    // short last one where the samples end.
    run_of_blocks run;
    const std::uint64_t room = static_cast<std::uint64_t>(most_blocks) * BLOCK_BYTES;
    const std::size_t wanted = static_cast<std::size_t>(remaining < room ? remaining : room);
    std::size_t got = 0;
    const bool failed = wanted > 0 && input_read(in, samples, wanted, got) == read_status::failed;
    // The samples' length was fixed when the file was opened: a file that
    // ends before it has shrunk while being read. Only the whole blocks
    // before the failure count.
    run.read_failed = failed || got < wanted;
    const std::size_t taken = run.read_failed ? got / BLOCK_BYTES * BLOCK_BYTES : got;
    remaining -= taken;
    run.blocks = static_cast<int>((taken + BLOCK_BYTES - 1) / BLOCK_BYTES);
    run.samples = static_cast<int>(taken / BYTES_PER_SAMPLE);
    run.is_last = run.read_failed || taken < room;
    swap_le16_samples(samples, static_cast<std::size_t>(run.samples));
    return run;
}
