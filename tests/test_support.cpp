#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include <gtest/gtest.h>

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // Tests take write permission away from some entries; give it back first.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path, ignored);
}

marks_then_rest split_after_marks(const std::string& printed, const std::string& head) {
    if (printed.compare(0, head.size(), head) != 0) return {0, printed};
    const std::string after = printed.substr(head.size());
    const std::size_t marks = std::min(after.find_first_not_of('.'), after.size());
    return {marks, after.substr(marks)};
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string sorvel_path() { return SORVEL_EXE; }

bool command_exists(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string as_text(const bytes& content) { return std::string(content.begin(), content.end()); }

run_result run_shell(const std::string& directory, const std::string& command) {
    temp_dir capture;
    const std::string out_file = capture / "stdout";
    const std::string err_file = capture / "stderr";
    // "Sorvel" on the PATH is the program under test, also for commands such
    // as timeout and strace that start it themselves.
    std::filesystem::create_directory(capture / "bin");
    std::filesystem::create_symlink(sorvel_path(), capture / "bin/Sorvel");
    const std::string script = "PATH=" + shell_quote(capture / "bin") + ":\"$PATH\"\n" +
                               "cd " + shell_quote(directory) + " || exit 99\n" + command + "\n";
    const std::string line = "/bin/sh -c " + shell_quote(script) + " </dev/null >" + shell_quote(out_file) +
                             " 2>" + shell_quote(err_file);
    const int status = std::system(line.c_str());
    run_result result;
    if (status != -1 && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    result.out = as_text(read_file(out_file));
    result.err = as_text(read_file(err_file));
    return result;
}
