// The directory search for the files a pattern names, and the name splitting
// that goes with the platform's paths.
#pragma once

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
