// POSIX directory search: glob(3), matched as the shell matches.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <string>

#include "io/posix/posix_internal.h"
#include "io/run_records.h"
#include "io/search.h"

namespace {

bool is_regular_file(const char* path, file_identity& identity) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    identity = posix_identity_from(info);
    return true;
}

// A regular file, with its identity in `found`, or a symbolic link that
// leads nowhere now, with `found` null: a file an earlier conversion of the
// run writes may come to be there.
bool may_be_file(const char* path, file_identity& identity, const file_identity*& found) {
    found = nullptr;
    if (is_regular_file(path, identity)) {
        found = &identity;
        return true;
    }
    struct stat link;
    struct stat target;
    return lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && stat(path, &target) != 0 && errno == ENOENT;
}

}  // namespace

// An argument that names an existing entry is that entry, even when its name
// holds wildcard characters: the shell may have expanded `*.wav` into
// `take[1].wav`, which as a pattern would mean `take1.wav`. Anything else is a
// pattern, matched as the shell matches (a wildcard skips names that begin
// with a dot) and yielded in name order.
void platform_search(const char* pattern, match_visitor visit, void* context) {
    struct stat info;
    file_identity identity;
    const file_identity* found = nullptr;
    if (lstat(pattern, &info) == 0) {
        // Not a link: the look just made is the one that following links
        // would make.
        if (!S_ISLNK(info.st_mode)) {
            identity = posix_identity_from(info);
            if (S_ISREG(info.st_mode)) visit(pattern, &identity, context);
        } else if (may_be_file(pattern, identity, found)) {
            visit(pattern, found, context);
        }
        return;
    }
    glob_t matches;
    if (glob(pattern, 0, nullptr, &matches) != 0) {
        globfree(&matches);
        return;
    }
    for (std::size_t i = 0; i < matches.gl_pathc; ++i)
        if (may_be_file(matches.gl_pathv[i], identity, found)) visit(matches.gl_pathv[i], found, context);
    globfree(&matches);
}

namespace {

const char* last_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

std::string directory_of(const char* path) {
    const char* name = last_component(path);
    return name == path ? std::string(".") : std::string(path, name);
}

// Whether two paths name one entry however they are written ("a.vox" and
// "./a.vox"): the same last component in the same directory. When in doubt,
// true.
bool same_entry(const char* a, const char* b) {
    if (std::strcmp(last_component(a), last_component(b)) != 0) return false;
    struct stat first;
    struct stat second;
    if (stat(directory_of(a).c_str(), &first) != 0 || stat(directory_of(b).c_str(), &second) != 0) return true;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

// A name without wildcards yields that name, however it is written (an
// existing file that is the same by another name is the caller's to compare
// once it is yielded); a pattern is matched by its last component alone,
// which may say yes for another directory, never no for the same one however
// it is written.
bool platform_search_may_yield(const char* pattern, const char* path) {
    if (std::strpbrk(pattern, "*?[") == nullptr) return std::strcmp(pattern, path) == 0 || same_entry(pattern, path);
    return fnmatch(last_component(pattern), last_component(path), FNM_PERIOD) == 0;
}

bool platform_is_path_separator(char c) { return c == '/'; }

