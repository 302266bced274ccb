// The hidden names of temporary outputs, the same on every platform, and the
// leftovers a process that was killed outright leaves under such names.
//
// A temporary beside the output "take.vox" is named
//   .take.vox~1a2b3c4d5e6f.4711-1.tmp
// : a dot (hidden), at most TEMPORARY_PREFIX_BYTES of the output's name, a
// tilde, a hash of the output's whole name and one of the machine and system
// (8 and 4 hexadecimal digits), the process id, a counter and ".tmp". The name
// is at most TEMPORARY_NAME_BYTES long whatever the output's name, so every
// output name that the file system allows leaves room for it, and the hash
// tells whose output a leftover was without the rest of the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t TEMPORARY_PREFIX_BYTES = 24;
inline constexpr std::size_t TEMPORARY_NAME_BYTES = 64;

// The tag of this machine and system in temporary names, from the host name:
// a leftover is only judged by the machine whose process ids it holds.
std::uint32_t machine_tag(std::string_view system, std::string_view host_name);

// The hidden name of temporary number `counter` of process `pid` for the
// output named `output_name` (its last component, without a directory).
std::string temporary_name(std::string_view output_name, std::uint32_t machine, std::uint32_t pid,
                           std::uint32_t counter);

// Whether `entry` (a name in the output's directory) is a temporary that a
// process of this machine made for the output named `output_name`; if so,
// `pid` is that process.
bool temporary_of_output(std::string_view entry, std::string_view output_name, std::uint32_t machine,
                         std::uint32_t& pid);

// The names in directories that may be leftover temporaries of this machine,
// found by looking at each directory once per run: a batch of thousands of
// outputs into one directory reads it once, not once per output.
struct leftover_candidates {
    std::vector<std::string> directories_listed;
    std::vector<std::pair<std::string, std::string>> names;  // directory, name

    // False the first time, when the caller lists the directory and offers
    // every name in it; true afterwards.
    bool listed(const std::string& directory);
    void offer(const std::string& directory, std::string_view name, std::uint32_t machine);
    // Calls `remove` for every candidate in `directory` that is a temporary
    // of `output_name` whose process `gone` says has ended, and forgets those
    // that `remove` removed.
    template <typename Gone, typename Remove>
    void sweep(const std::string& directory, std::string_view output_name, std::uint32_t machine, Gone gone,
               Remove remove) {
        for (std::size_t i = 0; i < names.size();) {
            std::uint32_t pid = 0;
            if (names[i].first == directory &&
                temporary_of_output(names[i].second, output_name, machine, pid) && gone(pid) &&
                remove(names[i].second)) {
                names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
    }
};
