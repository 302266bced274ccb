// POSIX directory search: glob(3), matched as the shell matches.
#include <cstddef>
#include <cstring>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>

#include "io/search.h"

namespace {

bool is_regular_file(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// An argument that names an existing entry is that entry, even when its name
// holds wildcard characters: the shell may have expanded `*.wav` into
// `take[1].wav`, which as a pattern would mean `take1.wav`. Anything else is a
// pattern, matched as the shell matches (a wildcard skips names that begin
// with a dot) and yielded in name order.
void platform_search(const char* pattern, match_visitor visit, void* context) {
    struct stat info;
    if (lstat(pattern, &info) == 0) {
        if (is_regular_file(pattern)) visit(pattern, context);
        return;
    }
    glob_t matches;
    if (glob(pattern, 0, nullptr, &matches) != 0) {
        globfree(&matches);
        return;
    }
    for (std::size_t i = 0; i < matches.gl_pathc; ++i)
        if (is_regular_file(matches.gl_pathv[i])) visit(matches.gl_pathv[i], context);
    globfree(&matches);
}

namespace {

const char* last_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

}  // namespace

// A name without wildcards yields that name (an existing file that is the
// same by another name is the caller's to compare once it is yielded); a
// pattern is matched by its last component alone, which may say yes for
// another directory, never no for the same one however it is written.
bool platform_search_may_yield(const char* pattern, const char* path) {
    if (std::strpbrk(pattern, "*?[") == nullptr) return std::strcmp(pattern, path) == 0;
    return fnmatch(last_component(pattern), last_component(path), FNM_PERIOD) == 0;
}

bool platform_is_path_separator(char c) { return c == '/'; }

