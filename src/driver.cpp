/*
 * Prints the banner, and with no arguments prints usage and an example, then returns 0. Otherwise
 * it hands each argument to platform_search with convert_match as its callback, which converts
 * each path it receives to a .vox name beside it.
 */
#include "driver.h"

#include "convert.h"
#include "platform.h"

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

std::string output_path_for(const std::string& input_path) {
    // Only the last component has an extension.
    std::size_t extension_start = std::string::npos;
    // A path separator forgets any earlier dot, so "dir.d/prompt" becomes "dir.d/prompt.vox". Only
    // the last dot of the last component counts: "b.tar.wav" becomes "b.tar.vox".
    for (std::size_t i = 0; i < input_path.size(); ++i) {
        const char c = input_path[i];
        if (platform_is_path_separator(c)) {
            extension_start = std::string::npos;
        } else if (c == '.') {
            extension_start = i;
        }
    }
    return input_path.substr(0, extension_start) + OUTPUT_EXTENSION;
}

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
