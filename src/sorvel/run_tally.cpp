#include "sorvel/run_tally.h"

#include "io/console.h"
#include "io/run_summary.h"
#include "sorvel/conversion.h"

void tally_file(run_tally& tally, int result, std::uint64_t clipped) {
    if (result != CONVERT_OK) {
        ++tally.failed;
        return;
    }
    ++tally.converted;
    if (clipped > 0) {
        tally.clipped_samples += clipped;
        ++tally.clipped_files;
    }
}

void tally_unmatched(run_tally& tally, const char* pattern) {
    ++tally.unmatched;
    print_formatted("No file matches '%s'.\n", pattern);
}

void print_tally(const run_tally& tally) {
    print_text(run_counts(tally.converted, "converted", tally.failed, false).c_str());
    if (tally.clipped_samples > 0)
        print_formatted(", %llu %s clipped in %llu %s", static_cast<unsigned long long>(tally.clipped_samples),
                        tally.clipped_samples == 1 ? "sample" : "samples",
                        static_cast<unsigned long long>(tally.clipped_files), tally.clipped_files == 1 ? "file" : "files");
    if (tally.unmatched > 0)
        print_formatted(", %llu %s nothing", static_cast<unsigned long long>(tally.unmatched),
                        tally.unmatched == 1 ? "name matched" : "names matched");
    print_text(".\n");
}

int strict_status(const run_tally& tally) { return tally.failed > 0 || tally.unmatched > 0 ? 1 : 0; }
