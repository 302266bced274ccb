// The directory search for the files a pattern names, and the name splitting
// that goes with the platform's paths.
#pragma once

#include <cstddef>
#include <string>

struct file_identity;

// `visit` is called once per regular file that matches `pattern` (and, on
// POSIX, once per symbolic link that matches and leads nowhere yet, which an
// earlier conversion of the run may make a file: the caller looks at it
// again when its turn comes), with the path: the directory part of the pattern followed by the matched
// name, so that the path opens the file that was found. On Windows the last
// component of a path handed to the file functions is taken exactly as
// written, as the search found it: trailing dots and spaces and device names
// ("nul.wav") included, and with no length limit. `found` is the identity of
// the regular file the search has just looked at under that name, following
// links, where the search's own look gives it (POSIX); null for a link that
// leads nowhere, and on Windows.
using match_visitor = void (*)(const char* path, const file_identity* found, void* context);
void platform_search(const char* pattern, match_visitor visit, void* context);

// Whether `pattern` walks a tree: one of its components is `**` itself, and
// it names no existing entry. `fixed_length` is then the length of its
// leading folders without wildcards, up to and including the separator
// after them: the folders of a path it yields below those are the ones its
// output keeps below an output directory. False also when a component after
// those is "." or "..", whose folders would lead elsewhere.
bool platform_recursive_pattern(const char* pattern, std::size_t& fixed_length);

// The folders of `path` that do not exist yet, from byte `from` on (where a
// separator or the first folder's name begins) up to its last separator,
// made one after the other, each as this user's new folders are made
// (POSIX: 0777 less the umask). `folder` is then the last one looked at:
// the one that could not be made when the result is not `made`.
enum class folder_status { made, not_a_folder, not_permitted, failed };
folder_status platform_make_folders(const std::string& path, std::size_t from, std::string& folder);

// Whether a search for `pattern` could yield `path`, were it there: a batch
// that is still writing `path` finishes it before such a search, as one file
// after the other would have. When in doubt, true.
bool platform_search_may_yield(const char* pattern, const char* path);

// Which bytes end a directory part. Paths are UTF-8 on Windows, whose
// multi-byte characters never hold a dot or a separator byte.
bool platform_is_path_separator(char c);

// The separator this system's paths are joined with.
#if defined(_WIN32)
inline constexpr char PATH_SEPARATOR[] = "\\";
#else
inline constexpr char PATH_SEPARATOR[] = "/";
#endif

// Whether two paths lie in one folder: the same directory part as written,
// or two that name one folder. When in doubt, false.
bool in_same_folder(const std::string& a, const std::string& b);

// What a folder that platform_make_folders could not make says after its
// name: ": a file has that name".
const char* folder_problem(folder_status status);
