// The hidden names of temporary outputs, which the next run recognises its
// leftovers by: a name made for an output is recognised as that output's
// and no other's, and gives back the process id and machine it was made with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/temporary_names.h"

namespace {

struct name_case {
    const char* name;
    std::string output;
    std::uint32_t machine;
    std::uint32_t pid;
    std::uint32_t counter;
    const char* expected;  // the whole name, where the case pins it down
    std::string other_output;  // an output whose leftovers this is not
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.name; }

class TemporaryNames : public ::testing::TestWithParam<name_case> {};

TEST_P(TemporaryNames, RoundTrip) {
    const name_case& c = GetParam();
    const std::string name = temporary_name(c.output, c.machine, c.pid, c.counter);
    if (c.expected != nullptr) {
        EXPECT_EQ(name, c.expected);
    }
    EXPECT_EQ(name.front(), '.') << "hidden";
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_LE(name.size(), 64u) << name;

    std::uint32_t pid = 0;
    EXPECT_TRUE(temporary_of_output(name, c.output, c.machine, pid)) << name;
    EXPECT_EQ(pid, c.pid);
    std::uint32_t untouched = 12345;
    EXPECT_FALSE(temporary_of_output(name, c.other_output, c.machine, untouched)) << name;
    EXPECT_FALSE(temporary_of_output(name, c.output, c.machine ^ 1u, untouched)) << "another machine's";
    EXPECT_EQ(untouched, 12345u);

    // The next run finds it among a directory's names, on this machine only,
    // and asks about the process it names.
    leftover_candidates candidates;
    EXPECT_FALSE(candidates.listed("dir"));
    EXPECT_TRUE(candidates.listed("dir"));
    candidates.offer("dir", name, c.machine ^ 1u);
    EXPECT_TRUE(candidates.names.empty()) << "another machine's temporary is not a candidate";
    candidates.offer("dir", name, c.machine);
    candidates.offer("dir", "take.vox", c.machine);
    ASSERT_EQ(candidates.names.size(), 1u);
    std::vector<std::uint32_t> asked;
    std::vector<std::string> removed;
    const auto gone = [&](std::uint32_t process) {
        asked.push_back(process);
        return true;
    };
    const auto remove = [&](const std::string& entry) {
        removed.push_back(entry);
        return true;
    };
    candidates.sweep("dir", c.other_output, c.machine, gone, remove);
    EXPECT_TRUE(removed.empty()) << "another output's leftover stays";
    candidates.sweep("elsewhere", c.output, c.machine, gone, remove);
    EXPECT_TRUE(removed.empty()) << "a leftover in another directory stays";
    candidates.sweep("dir", c.output, c.machine, gone, remove);
    EXPECT_EQ(asked, std::vector<std::uint32_t>{c.pid});
    EXPECT_EQ(removed, std::vector<std::string>{name});
    EXPECT_TRUE(candidates.names.empty());
}

// FNV-1a of the output's name, worked out by hand for the pinned names.
INSTANTIATE_TEST_SUITE_P(
    Outputs, TemporaryNames,
    ::testing::Values(
        name_case{"short_name", "take.vox", 0x1a2b, 4711, 1, ".take.vox~6e2d0f951a2b.4711-1.tmp", "take.wav"},
        name_case{"extremes", "take.vox", 0, 4294967295u, 4294967295u,
                  ".take.vox~6e2d0f950000.4294967295-4294967295.tmp", "Take.vox"},
        name_case{"machine_ffff_pid_1_counter_0", "take.vox", 0xffff, 1, 0, ".take.vox~6e2d0f95ffff.1-0.tmp",
                  "take.vox~6e2d0f95ffff.1-0.tmp"},
        // Cut to 24 bytes, but not inside the twelfth 'é' (bytes 23 and 24).
        name_case{"cut_before_a_character", "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                  "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.vox", 0x0102, 77, 3,
                  ".a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                  "~5ad3757f0102.77-3.tmp",
                  "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                  "\xc3\xa9.wav"},
        // The longest name Linux allows: the temporary stays short, and an
        // output with the same first 254 bytes is another output.
        name_case{"longest_name", std::string(251, 'x') + ".vox", 0x4242, 99999, 12, nullptr,
                  std::string(251, 'x') + ".vor"},
        name_case{"name_like_a_temporary", ".a~00000000abcd.1-1.tmp", 0xabcd, 5, 6, nullptr, ".a"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
