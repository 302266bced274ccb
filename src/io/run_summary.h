// What both programs say of a run of files: the counts that end it, and why
// a name or pattern matched no file.
#pragma once

#include <cstdint>
#include <string>

// "12 converted, 1 failed"; `grouped` sets the thousands apart with commas,
// as Sorvel-decode writes them: "1,234 decoded, 0 failed".
std::string run_counts(std::uint64_t done, const char* done_word, std::uint64_t failed, bool grouped);

// Why a name or pattern matched no file, said after it: "no file matches"
// for a pattern with wildcards; for a plain name what it is instead ("no
// such file", "is a directory", ...).
const char* no_match_reason(const char* pattern);
