// Temporary directories, and running the built program the way a user does.
#pragma once

#include <string>

#include "wave_builder.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct run_result {
    int exit_status = -1;  // -1 if the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `command` with /bin/sh in `directory`; "Sorvel" in the command is the
// built program. Standard output and error are collected separately.
run_result run_shell(const std::string& directory, const std::string& command);

// What a run printed after `head`: the number of progress marks, then the rest.
// A run that did not begin with `head` gives no marks and everything as rest.
struct marks_then_rest {
    std::size_t marks = 0;
    std::string rest;
};
marks_then_rest split_after_marks(const std::string& printed, const std::string& head);

std::string shell_quote(const std::string& text);
std::string sorvel_path();
bool command_exists(const std::string& name);
std::string as_text(const bytes& content);
