#include "sorvel/coded_blocks.h"

#include <cstddef>

#include "io/console.h"
#include "sorvel/conversion.h"

namespace {

constexpr char PROGRESS_MARK[] = ".";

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
