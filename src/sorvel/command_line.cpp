#include "sorvel/command_line.h"

#include <string>

#include "io/console.h"
#include "io/search.h"
#include "sorvel/conversion.h"
#include "sorvel/output_names.h"

namespace {

constexpr char BANNER[] =
    "Sorvel 16-bit PCM WAV to Dialogic VOX ADPCM converter, "
    "Copyright (C) 2026 the Sorvel developers\n";
constexpr char USAGE[] = "\aUsage: Sorvel filename\n";
constexpr char EXAMPLE[] = "Example: Sorvel *.wav\n";

void convert_match(const char* path, void*) {
    const std::string input_path(path);
    convert_file(input_path.c_str(), output_path_for(input_path).c_str());
}

}  // namespace

int run_sorvel(int argc, char** argv) {
    print_text(BANNER);
    if (argc < 2) {
        print_text(USAGE);
        print_text(EXAMPLE);
        return 0;
    }
    for (int i = 1; i < argc; ++i) platform_search(argv[i], convert_match, nullptr);
    return 0;
}
