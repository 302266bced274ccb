#include <string>
#include <vector>

#include "io/process.h"
#include "io/search.h"
#include "sorvel-decode/command_line.h"

namespace {

// Files dropped on the program in a window of its own come with no option
// and no output: each is decoded into a wave file beside it, as Sorvel
// converts a dropped wave file beside it (Explorer drops from one folder).
int run_dropped_files(int argc, char** argv) {
    const std::string first = argv[1];
    std::size_t folder_end = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        if (platform_is_path_separator(first[i])) folder_end = i + 1;
    std::string folder = folder_end > 0 ? first.substr(0, folder_end) : std::string(".");
    std::vector<char*> arguments = {argv[0], const_cast<char*>("-o"), folder.data()};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    arguments.push_back(nullptr);
    return run_sorvel_decode(static_cast<int>(arguments.size()) - 1, arguments.data());
}

bool dropped_files(int argc, char** argv) {
    if (argc < 2 || !platform_window_of_its_own()) return false;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform_arguments(argc, argv);
    if (!platform_setup_process()) return refuse_to_start();
    const int status = dropped_files(argc, argv) ? run_dropped_files(argc, argv) : run_sorvel_decode(argc, argv);
    platform_end_of_run();
    return status;
}
