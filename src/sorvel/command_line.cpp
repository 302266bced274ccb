#include "sorvel/command_line.h"

#include "io/console.h"
#include "io/workers.h"
#include "sorvel/batch.h"

namespace {

constexpr char BANNER[] =
    "Sorvel 16-bit PCM WAV to Dialogic VOX ADPCM converter, "
    "Copyright (C) 2026 the Sorvel developers\n";
constexpr char USAGE[] = "\aUsage: Sorvel filename\n";
constexpr char EXAMPLE[] = "Example: Sorvel *.wav\n";

}  // namespace

int run_sorvel(int argc, char** argv) {
    print_text(BANNER);
    if (argc < 2) {
        print_text(USAGE);
        print_text(EXAMPLE);
        return 0;
    }
    convert_matches(argv + 1, argc - 1, configured_threads());
    return 0;
}
