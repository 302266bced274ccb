// The directory search for a pattern with a `**` component, on trees built
// for each case: what it yields and in which order, checked against a list
// written out by hand and against bash's own globstar (which differs in one
// point: it looks into a link to a folder one level deep), and where the
// folders its outputs keep begin.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/search.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

void collect(const char* path, const file_identity*, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(path);
}

std::vector<std::string> search(const std::string& pattern) {
    std::vector<std::string> found;
    platform_search(pattern.c_str(), collect, &found);
    return found;
}

// What bash with globstar expands the pattern to in the C locale, regular
// files only (bash also gives the folders that `**` matches).
std::vector<std::string> bash_globstar(const std::string& directory, const std::string& pattern) {
    const run_result run = run_shell(
        directory, "LC_ALL=C bash -O globstar -O nullglob -c 'for f in " + pattern +
                       "; do [ -f \"$f\" ] && printf \"%s\\n\" \"$f\"; done'");
    std::vector<std::string> lines;
    std::string line;
    for (const char c : run.out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// The tree every case searches: files at the top, one and four folders
// down, in a hidden folder, behind a link to a folder, and names whose byte
// order differs from a walk's order.
void make_tree(const temp_dir& dir) {
    run_shell(dir.path, "mkdir -p lib/en/deep/er/est lib/en-us lib/.hidden/sub lib/real lib/Zed other");
    for (const char* name : {"lib/a.vox", "lib/B.vox", "lib/notes.txt", "lib/.dot.vox", "lib/en/a.vox",
                             "lib/en/deep/er/est/a.vox", "lib/en-us/a.vox", "lib/.hidden/h.vox",
                             "lib/.hidden/sub/s.vox", "lib/real/r.vox", "lib/Zed/z.vox", "other/o.vox"})
        write_file(dir / name, bytes{1, 2, 3});
    EXPECT_EQ(symlink("real", (dir / "lib/link").c_str()), 0);
    EXPECT_EQ(symlink("../real/r.vox", (dir / "lib/en/r-link.vox").c_str()), 0);
}

struct tree_case {
    const char* pattern;
    std::vector<std::string> found;
    // What bash adds: it looks into a link to a folder that `**` reaches,
    // one level deep, where the search never follows such a link.
    std::vector<std::string> bash_also = {};
};

class RecursiveSearch : public ::testing::TestWithParam<tree_case> {};

TEST_P(RecursiveSearch, YieldsWhatBashGlobstarYieldsInPathOrder) {
    temp_dir dir;
    make_tree(dir);
    const tree_case& c = GetParam();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    const std::vector<std::string> found = search(c.pattern);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(found, c.found) << c.pattern;
    std::vector<std::string> bash = c.found;
    bash.insert(bash.end(), c.bash_also.begin(), c.bash_also.end());
    std::sort(bash.begin(), bash.end());
    EXPECT_EQ(bash_globstar(dir.path, c.pattern), bash) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, RecursiveSearch,
    ::testing::Values(
        // Zero folders and every depth below, the top's files first where
        // their bytes say so: "en-us/" before "en/" ('-' before '/'), "B"
        // before "a", the link to a file included, the link to a folder
        // and the hidden folder and file left out.
        tree_case{"lib/**/*.vox",
                  {"lib/B.vox", "lib/Zed/z.vox", "lib/a.vox", "lib/en-us/a.vox", "lib/en/a.vox",
                   "lib/en/deep/er/est/a.vox", "lib/en/r-link.vox", "lib/real/r.vox"},
                  {"lib/link/r.vox"}},
        // Deep only under one folder, the fixed leading one two levels in.
        tree_case{"lib/en/**/a.vox", {"lib/en/a.vox", "lib/en/deep/er/est/a.vox"}},
        // A last `**` matches every file of every folder.
        tree_case{"lib/en/**",
                  {"lib/en/a.vox", "lib/en/deep/er/est/a.vox", "lib/en/r-link.vox"}},
        // A pattern that names a hidden folder goes into it, and `**` below it.
        tree_case{"lib/.hidden/**/*.vox", {"lib/.hidden/h.vox", "lib/.hidden/sub/s.vox"}},
        tree_case{"lib/**/.hidden/*.vox", {"lib/.hidden/h.vox"}},
        // A wildcard before `**`; `**` twice yields each file once.
        tree_case{"*/**/o*.vox", {"other/o.vox"}},
        tree_case{"lib/**/**/z.vox", {"lib/Zed/z.vox"}},
        // Through a link to a folder when the pattern names it, never by `**`.
        tree_case{"lib/link/**/*.vox", {"lib/link/r.vox"}},
        tree_case{"lib/**/nothing.vox", {}}));

// `**` inside a name is a `*`: one folder, as before.
TEST(RecursiveSearch, StarsWithinANameMatchOneFolder) {
    temp_dir dir;
    make_tree(dir);
    EXPECT_EQ(search(dir / "lib/**.vox"), (std::vector<std::string>{dir / "lib/B.vox", dir / "lib/a.vox"}));
}

struct fixed_case {
    const char* pattern;
    bool recursive;
    std::size_t fixed_length;
};

class RecursivePattern : public ::testing::TestWithParam<fixed_case> {};

TEST_P(RecursivePattern, KeepsTheFoldersBelowItsFixedLeadingOnes) {
    const fixed_case& c = GetParam();
    std::size_t fixed_length = 12345;
    EXPECT_EQ(platform_recursive_pattern(c.pattern, fixed_length), c.recursive) << c.pattern;
    if (c.recursive) {
        EXPECT_EQ(fixed_length, c.fixed_length) << c.pattern;
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, RecursivePattern,
                         ::testing::Values(fixed_case{"lib/**/*.vox", true, 4},
                                           fixed_case{"/srv/prompts/**/*.vox", true, 13},
                                           fixed_case{"**/*.vox", true, 0}, fixed_case{"lib/*/**", true, 4},
                                           fixed_case{"lib//en/**/a.vox", true, 8},
                                           fixed_case{"lib/*.vox", false, 0}, fixed_case{"lib/**.vox", false, 0},
                                           fixed_case{"lib/a**/*.vox", false, 0},
                                           // Folders that would lead out of the output directory.
                                           fixed_case{"lib/**/../*.vox", false, 0}));

// The folders an output keeps are made as a new folder of this user's is
// made; one a file stands in the way of fails with its name.
TEST(OutputFolders, AreMadeWhereMissingAndNamedWhereNot) {
    temp_dir dir;
    const mode_t mask = umask(027);
    std::string folder;
    EXPECT_EQ(platform_make_folders(dir / "out/en/deep/a.wav", dir.path.size() + 1, folder),
              folder_status::made);
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat((dir / "out/en/deep").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    write_file(dir / "out/fr", bytes{1});
    EXPECT_EQ(platform_make_folders(dir / "out/fr/x/a.wav", dir.path.size() + 1, folder),
              folder_status::not_a_folder);
    EXPECT_EQ(folder, dir / "out/fr");
    EXPECT_EQ(std::string(folder_problem(folder_status::not_a_folder)), ": a file has that name");
}

}  // namespace
