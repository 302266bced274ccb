// Both programs name the version set once in CMakeLists.txt, the version the
// packages carry in their names.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_support.h"

namespace {

struct program_case {
    const char* name;
    const char* path;
};

TEST(Version, EachProgramPrintsTheProjectVersionAlone) {
    temp_dir dir;
    const program_case programs[] = {{"Sorvel", SORVEL_EXE}, {"Sorvel-decode", SORVEL_DECODE_EXE}};
    for (const program_case& program : programs) {
        SCOPED_TRACE(program.name);
        const run_result run = run_shell(dir.path, shell_quote(program.path) + " --version");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, std::string(program.name) + " " + SORVEL_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(directory_entries(dir.path).empty());
}

// The manual pages as they are in the source tree (`man ./doc/Sorvel.1`)
// name the same version as the installed ones, which the build writes in.
TEST(Version, ManualPagesInTheSourceTreeNameTheProjectVersion) {
    for (const char* page : {"Sorvel.1", "Sorvel-decode.1"}) {
        SCOPED_TRACE(page);
        std::ifstream file(std::string(SORVEL_EXAMPLES_DIR) + "/../doc/" + page);
        std::string title;
        ASSERT_TRUE(std::getline(file, title));
        EXPECT_NE(title.find(std::string("\"Sorvel ") + SORVEL_VERSION + "\""), std::string::npos) << title;
    }
}

}  // namespace
