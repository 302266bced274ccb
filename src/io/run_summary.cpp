#include "io/run_summary.h"

#include <cstring>

#include "io/paths.h"

namespace {

std::string count_text(std::uint64_t count, bool grouped) {
    std::string text = std::to_string(count);
    if (grouped)
        for (std::size_t end = text.size(); end > 3; end -= 3) text.insert(end - 3, 1, ',');
    return text;
}

}  // namespace

std::string run_counts(std::uint64_t done, const char* done_word, std::uint64_t failed, bool grouped) {
    return count_text(done, grouped) + " " + done_word + ", " + count_text(failed, grouped) + " failed";
}

const char* no_match_reason(const char* pattern) {
    if (std::strpbrk(pattern, "*?[") != nullptr) return "no file matches";
    const path_kind kind = path_kind_of(pattern);
    if (kind == path_kind::directory) return "is a directory";
    if (kind == path_kind::other) return "is not a regular file";
    if (kind == path_kind::name_too_long) return "the name is too long for the file system";
    return "no such file";
}
