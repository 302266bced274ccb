// Temporary directories, and running the built program the way a user does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// Runs `work` with standard output going to a file and returns what it
// printed.
std::string capture_stdout(const std::function<void()>& work);

// Starts the built program (or `program`) in `directory` with these
// arguments, its standard output discarded and every signal at its default
// action, and returns its process id without waiting.
pid_t start_sorvel(const std::string& directory, const std::vector<std::string>& arguments,
                   const std::string& program = "");

// Waits until `written_bytes` of the process have gone to its files, which
// shows that it is in the middle of writing an output. False after ten
// seconds, or if the process ended first.
bool wait_until_written(pid_t pid, std::uint64_t written_bytes);

// Waits for the process to end and returns its wait status.
int wait_status(pid_t pid);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> directory_entries(const std::string& path);

// Whether anything (a file, a directory, a symbolic link, even a dangling
// one) has this name.
bool exists(const std::string& path);

// Every entry under a directory with what it holds, to show what a run
// changed: a file with its content (a file of more than 16 MiB, such as a
// sparse input, with its size only), a symbolic link with where it points, a
// subdirectory as "name/" and its entries as "name/entry", anything else
// (a FIFO) as a marker.
std::map<std::string, std::string> directory_snapshot(const std::string& directory);

// Bytes as lower-case hexadecimal pairs separated by spaces ("08 80").
std::string hex(const std::vector<std::uint8_t>& data);

// A wave file of `sample_count` silent mono samples whose data chunk declares
// the streaming size 0xFFFFFFFF. The samples are a hole in the file, so it
// takes no disk space however long it is.
void write_sparse_wave(const std::string& path, std::uint64_t sample_count);

// How many times `part` occurs in `text`, overlapping occurrences counted.
std::size_t count_of(const std::string& text, const std::string& part);

// A tree for a '**' pattern to walk, in `dir`: the files lib/a.EXT,
// lib/en/a.EXT, lib/en/deep/a.EXT and lib/fr/a.EXT holding the four
// `contents` in that order, a copy of the first in the hidden folder
// lib/.hidden, a link lib/link to the folder en, and a folder out holding a
// file named fr, which stands where fr's output folder would be made.
// Returns the four names.
std::vector<std::string> lay_out_tree(const temp_dir& dir, const std::string& extension,
                                      const std::vector<bytes>& contents);

// Samples to one byte each and back, by a reference rule: `code` and `value`
// are the G.711 reference coders; unsigned8 and linear8 are 8-bit PCM, the
// top byte of a sample offset by 128.
bytes coded_with(const std::vector<std::int16_t>& samples, int (*code)(int));
std::vector<std::int16_t> expanded(const bytes& codes, int (*value)(int));
bytes unsigned8(const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> linear8(const bytes& codes);

// `count` bytes of a fixed pseudo-random sequence started from `seed`.
bytes noise_bytes(std::size_t count, std::uint32_t seed);

// A mono wave file of format `tag` and `bits` holding `data`, with a LIST
// chunk before the data if asked; a Dialogic ADPCM one (tag 0x17) declares
// one byte per two samples and one byte a block.
bytes wave_of(std::uint16_t tag, std::uint16_t bits, std::uint32_t rate, const bytes& data, bool with_list = false);

// What Sorvel prints on standard output: its banner, the first line of its
// usage, and a converted file's lines (the arrow line, a mark per block of
// 1,000 samples begun, then `end`).
namespace sorvel_output {

inline const std::string banner =
    "Sorvel 16-bit PCM WAV to Dialogic VOX ADPCM converter, Copyright (C) 2026 the Sorvel developers\n";
inline const std::string usage_line = "Usage: Sorvel [-r RATE] [-n] [-o DIR] [-s] [-v] [--] pattern ...\n";

inline std::string converted(const std::string& in, const std::string& out, std::size_t samples,
                             const std::string& end = " OK.\n") {
    return in + " -> " + out + " : \n" + std::string((samples + 999) / 1000, '.') + end;
}

}  // namespace sorvel_output
