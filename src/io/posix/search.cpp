// POSIX directory search: glob(3), matched as the shell matches, and a walk
// of the tree for a pattern with a `**` component, matched as bash's
// globstar matches.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <string>
#include <vector>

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

bool has_wildcard(const std::string& component) { return component.find_first_of("*?[") != std::string::npos; }

// A pattern cut at its slashes. `fixed` is its leading folders with no
// wildcard, as typed, up to and including the slash after the last of them;
// `rest` the components after them, empty ones (from "a//b") left out.
struct split_pattern {
    std::string fixed;
    std::vector<std::string> rest;
    bool recursive = false;  // a component is `**` itself
};

split_pattern split(const char* pattern) {
    split_pattern split;
    const std::string text = pattern;
    std::size_t start = 0;
    bool in_rest = false;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string component = text.substr(start, end - start);
        if (!in_rest && end < text.size() && !has_wildcard(component)) {
            split.fixed = text.substr(0, end + 1);
        } else {
            in_rest = true;
            if (!component.empty() || end == text.size()) split.rest.push_back(component);
            split.recursive |= component == "**";
        }
        start = end + 1;
    }
    return split;
}

struct directory_entry {
    std::string name;
    bool real_directory = false;  // a directory, not a link to one
};

// The entries of the directory `path` ("" for the current one), "." and
// ".." left out. The directory is closed before any of them is looked into,
// so that a deep tree holds one descriptor at a time.
std::vector<directory_entry> list_directory(const std::string& path) {
    std::vector<directory_entry> entries;
    DIR* directory = opendir(path.empty() ? "." : path.c_str());
    if (directory == nullptr) return entries;
    while (const dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        directory_entry found{name, entry->d_type == DT_DIR};
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            found.real_directory = lstat((path + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back(std::move(found));
    }
    closedir(directory);
    return entries;
}

// Every path below `folder` (which ends in a slash, or is "" for the
// current directory) that the components from `at` on match, into `found`.
// `**` matches zero or more folders, never through a symbolic link and
// never into one whose name begins with a dot; as the last component it
// matches every file of those folders. Any other component matches one
// name as the shell matches it; a link to a folder is followed there.
void walk(const std::vector<std::string>& rest, std::size_t at, const std::string& folder,
          std::vector<std::string>& found) {
    const std::string& component = rest[at];
    const bool last = at + 1 == rest.size();
    if (component == "**") {
        if (!last) walk(rest, at + 1, folder, found);
        for (const directory_entry& entry : list_directory(folder)) {
            if (entry.name[0] == '.') continue;
            if (entry.real_directory)
                walk(rest, at, folder + entry.name + "/", found);
            else if (last)
                found.push_back(folder + entry.name);
        }
        return;
    }
    if (!has_wildcard(component)) {
        if (last)
            found.push_back(folder + component);
        else
            walk(rest, at + 1, folder + component + "/", found);
        return;
    }
    for (const directory_entry& entry : list_directory(folder)) {
        if (fnmatch(component.c_str(), entry.name.c_str(), FNM_PERIOD) != 0) continue;
        if (last)
            found.push_back(folder + entry.name);
        else
            walk(rest, at + 1, folder + entry.name + "/", found);
    }
}

// The files a `**` pattern matches, in the byte order of their paths, each
// once however many ways the pattern matches it.
void search_tree(const split_pattern& pattern, match_visitor visit, void* context) {
    std::vector<std::string> found;
    // "lib/**/": folders alone, which are no files.
    if (pattern.rest.empty() || pattern.rest.back().empty()) return;
    walk(pattern.rest, 0, pattern.fixed, found);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    file_identity identity;
    const file_identity* regular = nullptr;
    for (const std::string& path : found)
        if (may_be_file(path.c_str(), identity, regular)) visit(path.c_str(), regular, context);
}

}  // namespace

// An argument that names an existing entry is that entry, even when its name
// holds wildcard characters: the shell may have expanded `*.wav` into
// `take[1].wav`, which as a pattern would mean `take1.wav`. Anything else is a
// pattern, matched as the shell matches (a wildcard skips names that begin
// with a dot) and yielded in name order; one with a `**` component as bash's
// globstar matches it, yielded in the order of the whole paths.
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
    const split_pattern split_up = split(pattern);
    if (split_up.recursive) {
        search_tree(split_up, visit, context);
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


bool platform_recursive_pattern(const char* pattern, std::size_t& fixed_length) {
    struct stat info;
    if (lstat(pattern, &info) == 0) return false;
    const split_pattern split_up = split(pattern);
    if (!split_up.recursive) return false;
    for (const std::string& component : split_up.rest)
        if (component == "." || component == "..") return false;
    fixed_length = split_up.fixed.size();
    return true;
}

folder_status platform_make_folders(const std::string& path, std::size_t from, std::string& folder) {
    const std::size_t end = path.rfind('/');
    if (end == std::string::npos || end < from) return folder_status::made;
    for (std::size_t at = path.find('/', from); at != std::string::npos && at <= end; at = path.find('/', at + 1)) {
        folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0777) == 0) continue;
        const int error = errno;
        struct stat info;
        if (stat(folder.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) continue;
            return folder_status::not_a_folder;
        }
        if (error == EACCES || error == EPERM || error == EROFS) return folder_status::not_permitted;
        if (error == ENOTDIR) return folder_status::not_a_folder;
        return folder_status::failed;
    }
    return folder_status::made;
}
