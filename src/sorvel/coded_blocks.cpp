#include "sorvel/coded_blocks.h"

#include <cstddef>

#include "io/console.h"
#include "wave/byte_order.h"

namespace {

constexpr char PROGRESS_MARK[] = ".";

constexpr std::size_t BLOCK_BYTES = BLOCK_SAMPLES * BYTES_PER_SAMPLE;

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

run_of_blocks read_run(input_stream& in, std::int16_t* samples, std::uint64_t& remaining, int most_blocks) {
    run_of_blocks run;
    while (run.blocks < most_blocks && !run.is_last) {
        const std::size_t wanted = remaining < BLOCK_BYTES ? static_cast<std::size_t>(remaining) : BLOCK_BYTES;
        std::size_t got = 0;
        if (wanted == 0) {
            run.is_last = true;
        } else if (input_read(in, samples + run.samples, wanted, got) == read_status::failed || got < wanted) {
            // The samples' length was fixed when the file was opened: a file
            // that ends before it has shrunk while being read.
            run.read_failed = true;
            run.is_last = true;
        } else {
            const int count = static_cast<int>(got / BYTES_PER_SAMPLE);
            remaining -= got;
            run.is_last = count < BLOCK_SAMPLES;
            run.samples += count;
            ++run.blocks;
        }
    }
    swap_le16_samples(samples, static_cast<std::size_t>(run.samples));
    return run;
}
