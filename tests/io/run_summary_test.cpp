// What both programs say at the end of a run and of a name that matched no
// file: the counts, grouped by thousands or not, and what a plain name is
// instead of a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "io/run_summary.h"
#include "test_support.h"

namespace {

TEST(RunSummary, CountsAreGroupedByThousandsOnlyWhenAsked) {
    struct counts_case {
        std::uint64_t done;
        std::uint64_t failed;
        const char* grouped;
        const char* plain;
    };
    const counts_case cases[] = {
        {0, 0, "0 decoded, 0 failed", "0 decoded, 0 failed"},
        {999, 1, "999 decoded, 1 failed", "999 decoded, 1 failed"},
        {1000, 12345, "1,000 decoded, 12,345 failed", "1000 decoded, 12345 failed"},
        {999999, 1000000, "999,999 decoded, 1,000,000 failed", "999999 decoded, 1000000 failed"},
        {UINT64_MAX, 100000, "18,446,744,073,709,551,615 decoded, 100,000 failed",
         "18446744073709551615 decoded, 100000 failed"},
    };
    for (const counts_case& c : cases) {
        EXPECT_EQ(run_counts(c.done, "decoded", c.failed, true), c.grouped);
        EXPECT_EQ(run_counts(c.done, "decoded", c.failed, false), c.plain);
    }
}

TEST(RunSummary, APlainNameSaysWhatItIsAndAPatternThatNothingMatched) {
    const temp_dir dir;
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "all*").c_str(), 0755), 0);
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {dir / "gone.vox", "no such file"},
        {dir / "folder", "is a directory"},
        {dir / "pipe", "is not a regular file"},
        {dir / std::string(300, 'a'), "the name is too long for the file system"},
        // A wildcard makes it a pattern, even where a folder has its name.
        {dir / "all*", "no file matches"},
        {dir / "pip?", "no file matches"},
        {dir / "[f]older", "no file matches"},
    };
    for (const auto& c : cases) EXPECT_STREQ(no_match_reason(c.name.c_str()), c.reason) << c.name;
}

}  // namespace
