/*
 * Test helpers that run the program under test and inspect what it leaves behind. A self-removing
 * temporary directory underlies the rest: run_shell and capture_stdout send output into files
 * inside one and read them back before it is deleted. start_sorvel forks the program as a child,
 * wait_until_written polls how much it has written, and wait_status collects its exit. The
 * remaining functions snapshot directory trees and build RIFF/WAV bytes and 8-bit sample encodings
 * for test input.
 */
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

temp_dir::temp_dir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer ends up holding the created
    // directory's name; on failure the test is marked failed and path keeps the unfilled pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // Tests take write permission away from some entries; give it back first.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    // Errors go into ignored and the walk continues. Owner permissions are added to each real
    // directory so remove_all can delete its entries; symlinked directories are skipped so their
    // targets outside the tree are left untouched.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path, ignored);
}

marks_then_rest split_after_marks(const std::string& printed, const std::string& head) {
    // Without the head prefix, the result is zero marks and the whole text. Otherwise the run of
    // '.' after head is counted; find_first_not_of gives npos when only dots follow, and min
    // clamps that to the length. Example: head "x", printed "x..ab" gives {2, "ab"}.
    if (printed.compare(0, head.size(), head) != 0) return {0, printed};
    const std::string after = printed.substr(head.size());
    const std::size_t marks = std::min(after.find_first_not_of('.'), after.size());
    return {marks, after.substr(marks)};
}

// Each embedded quote becomes '\'' (close, escaped quote, reopen), so /bin/sh reads the text
// literally: it's becomes 'it'\''s'.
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
    // name is passed to the shell unquoted; command -v exits 0 only when the name resolves.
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
    // The script puts the capture bin directory first on PATH, exits with 99 if cd fails, then
    // runs command; the whole script is quoted for sh -c with stdin from /dev/null and both
    // streams sent to files.
    const std::string script = "PATH=" + shell_quote(capture / "bin") + ":\"$PATH\"\n" +
                               "cd " + shell_quote(directory) + " || exit 99\n" + command + "\n";
    const std::string line = "/bin/sh -c " + shell_quote(script) + " </dev/null >" + shell_quote(out_file) +
                             " 2>" + shell_quote(err_file);
    const int status = std::system(line.c_str());
    run_result result;
    // exit_status is set only on a normal exit; a failed system call or a death by signal leaves
    // the run_result default. Both files are read before capture's destructor removes them.
    if (status != -1 && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    result.out = as_text(read_file(out_file));
    result.err = as_text(read_file(err_file));
    return result;
}

std::string capture_stdout(const std::function<void()>& work) {
    temp_dir capture;
    const std::string path = capture / "stdout";
    // Flushing before and after keeps earlier buffered text out of the file and gets work's text
    // into it before the real stdout, saved by dup, is put back. The new descriptor is closed once
    // dup2 has given STDOUT_FILENO its own reference.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved < 0 || file < 0 || dup2(file, STDOUT_FILENO) < 0) ADD_FAILURE() << "cannot redirect standard output";
    if (file >= 0) close(file);
    work();
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    return as_text(read_file(path));
}

pid_t start_sorvel(const std::string& directory, const std::vector<std::string>& arguments,
                   const std::string& program_path) {
    // Flushing every stream before fork stops buffered output from being written a second time by
    // the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child resets all signal dispositions and clears the mask, so ignores or blocks inherited
    // from the test runner don't change how the program reacts to signals a test sends. stdin and
    // stdout go to /dev/null while stderr stays inherited.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) std::signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    // A failed chdir exits with 99 and a failed execv with 127, so wait_status can tell these
    // apart from the program's own exits.
    if (chdir(directory.c_str()) != 0) _exit(99);
    std::vector<char*> argv;
    const std::string program = program_path.empty() ? sorvel_path() : program_path;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

namespace {

// Bytes the process has handed to write(2) so far, from /proc/PID/io.
std::uint64_t bytes_written(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    // The file holds "key: value" pairs; reading stops at wchar:, and 0 is returned if the file
    // can't be opened or has no such key.
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

}  // namespace

bool wait_until_written(pid_t pid, std::uint64_t written_bytes) {
    // Polls every 5 ms for up to 10 seconds. A false return after the child exits has already
    // reaped it through waitpid.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (bytes_written(pid) >= written_bytes) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int wait_status(pid_t pid) {
    int status = 0;
    // Retries only when interrupted by a signal and returns the raw status for WIFEXITED and
    // similar macros; any other error returns 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ignored;
    // A missing or unreadable directory gives an empty list; sorting makes the order stable across
    // filesystems.
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_sparse_wave(const std::string& path, std::uint64_t sample_count) {
    bytes header = riff_file({{"fmt ", format_body(1, 1, 8000, 16, 18)}});
    // The data chunk header gets an all-0xFF size field, and resize_file then zero-fills 2 bytes
    // per sample without writing the samples.
    header.insert(header.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF});
    write_file(path, header);
    std::filesystem::resize_file(path, header.size() + sample_count * 2);
}

bool exists(const std::string& path) {
    struct stat info;
    // lstat does not follow symlinks, so a dangling link still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

namespace {

// Keys are relative paths, with directories marked by a trailing slash and recursed into. Symlinks
// are recorded by their target, not followed, and regular files over 16 << 20 = 16777216 bytes by
// size instead of content.
void add_to_snapshot(const std::string& directory, const std::string& prefix,
                     std::map<std::string, std::string>& snapshot) {
    for (const std::string& name : directory_entries(directory)) {
        const std::string path = directory + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            snapshot[prefix + name] = "link to " + std::filesystem::read_symlink(path).string();
        } else if (S_ISDIR(info.st_mode)) {
            snapshot[prefix + name + "/"] = "";
            add_to_snapshot(path, prefix + name + "/", snapshot);
        } else if (!S_ISREG(info.st_mode)) {
            snapshot[prefix + name] = "<not a file>";
        } else if (info.st_size > (16 << 20)) {
            snapshot[prefix + name] = "<" + std::to_string(info.st_size) + " bytes>";
        } else {
            snapshot[prefix + name] = as_text(read_file(path));
        }
    }
}

}  // namespace

std::map<std::string, std::string> directory_snapshot(const std::string& directory) {
    std::map<std::string, std::string> snapshot;
    add_to_snapshot(directory, "", snapshot);
    return snapshot;
}

std::string hex(const std::vector<std::uint8_t>& data) {
    std::string text;
    char pair[4];
    for (std::uint8_t byte : data) {
        // Each byte takes "xx " plus the NUL, which fits the 4-byte buffer; the final space is
        // dropped, so {0x0a, 0xff} gives "0a ff".
        std::snprintf(pair, sizeof pair, "%02x ", byte);
        text += pair;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Searching resumes one past each match, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::vector<std::string> lay_out_tree(const temp_dir& dir, const std::string& extension,
                                      const std::vector<bytes>& contents) {
    // lib/link is a symlink to en. contents needs at least four entries, since at throws
    // otherwise; the hidden copy reuses the first, and only the four visible names are returned.
    run_shell(dir.path, "mkdir -p lib/en/deep lib/fr lib/.hidden out && ln -s en lib/link");
    const std::vector<std::string> names = {"lib/a." + extension, "lib/en/a." + extension, "lib/en/deep/a." + extension,
                                            "lib/fr/a." + extension};
    for (std::size_t i = 0; i < names.size(); ++i) write_file(dir / names[i], contents.at(i));
    write_file(dir / ("lib/.hidden/a." + extension), contents.at(0));
    write_file(dir / "out/fr", bytes{'o', 'l', 'd'});
    return names;
}

bytes coded_with(const std::vector<std::int16_t>& samples, int (*code)(int)) {
    bytes out;
    // Only the low 8 bits of each code result are kept.
    for (const std::int16_t s : samples) out.push_back(static_cast<std::uint8_t>(code(s)));
    return out;
}

std::vector<std::int16_t> expanded(const bytes& codes, int (*value)(int)) {
    std::vector<std::int16_t> out;
    for (const std::uint8_t b : codes) out.push_back(static_cast<std::int16_t>(value(b)));
    return out;
}

bytes unsigned8(const std::vector<std::int16_t>& samples) {
    bytes out;
    // s >> 8 lies in -128..127, and adding 128 maps it to 0..255: -32768 gives 0, 0 gives 128.
    // linear8 reverses this without the lost low byte, so 255 gives 32512.
    for (const std::int16_t s : samples) out.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
    return out;
}

std::vector<std::int16_t> linear8(const bytes& codes) {
    std::vector<std::int16_t> out;
    for (const std::uint8_t b : codes) out.push_back(static_cast<std::int16_t>((b - 128) * 256));
    return out;
}

bytes noise_bytes(std::size_t count, std::uint32_t seed) {
    bytes out(count);
    for (std::uint8_t& b : out) {
        // Linear congruential step; the top byte of each state is kept, so the same seed always
        // yields the same bytes.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

bytes wave_of(std::uint16_t tag, std::uint16_t bits, std::uint32_t rate, const bytes& data, bool with_list) {
    bytes format = format_body(tag, 1, rate, bits, 20);
    // For tag 0x17, put_le32 writes rate / 2 at offset 8 of the fmt body and byte 12 is set to 1;
    // with_list puts a LIST chunk between fmt and data.
    if (tag == 0x17) {
        put_le32(format, 8, rate / 2);
        format[12] = 1;
    }
    std::vector<riff_chunk> chunks{riff_chunk("fmt ", format)};
    if (with_list) chunks.push_back(list_chunk(false));
    chunks.push_back(riff_chunk("data", data));
    return riff_file(chunks);
}
