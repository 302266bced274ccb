// The folders of outputs, the same on every system: whether two inputs
// share one, and what a folder that could not be made says.
#include <string>

#include "io/paths.h"
#include "io/search.h"

namespace {

// The directory part of `path`, up to its last separator; "." for none.
std::string folder_of(const std::string& path) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (platform_is_path_separator(path[i])) end = i + 1;
    return end == 0 ? std::string(".") : path.substr(0, end);
}

}  // namespace

bool in_same_folder(const std::string& a, const std::string& b) {
    const std::string first = folder_of(a);
    const std::string second = folder_of(b);
    return first == second || same_file_at(first.c_str(), second.c_str());
}

const char* folder_problem(folder_status status) {
    switch (status) {
    case folder_status::made:
        return "";
    case folder_status::not_a_folder:
        return ": a file has that name";
    case folder_status::not_permitted:
        return ": no permission";
    case folder_status::failed:
        break;
    }
    return "";
}
