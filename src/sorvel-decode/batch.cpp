#include "sorvel-decode/batch.h"

#include <cstdio>
#include <memory>

#include "io/files.h"
#include "io/search.h"
#include "io/workers.h"

using namespace sorvel::codec;

namespace {

#if defined(_WIN32)
constexpr char PATH_SEPARATOR[] = "\\";
#else
constexpr char PATH_SEPARATOR[] = "/";
#endif

// A fixed number of files in flight, each with its streams and buffers:
// enough for every thread to have one file decoding and one waiting.
constexpr int FILES_PER_THREAD = 2;

// While it waits for the oldest file, the program's own thread decodes the
// next ones itself, but not one this long: the files after it would wait.
constexpr std::uint64_t LONG_FILE_BYTES = 1 << 20;

// What identification chose for a file, as its line ends:
// " (multiply-adpcm, index 0, 8000 Hz)".
std::string identified_settings(const input_plan& plan) {
    const char* kind = "pcm16";
    switch (plan.encoding) {
    case vox_encoding::adpcm:
        kind = plan.arithmetic == adpcm_arithmetic::multiply ? "multiply-adpcm" : "dialogic-adpcm";
        break;
    case vox_encoding::mulaw: kind = "ulaw"; break;
    case vox_encoding::alaw: kind = "alaw"; break;
    case vox_encoding::pcm8: kind = "pcm8"; break;
    case vox_encoding::pcm16: break;
    }
    char text[120];
    if (plan.encoding == vox_encoding::adpcm)
        std::snprintf(text, sizeof text, " (%s, index %d, %lu Hz)", kind, static_cast<int>(plan.start_step_index),
                      static_cast<unsigned long>(plan.rate));
    else
        std::snprintf(text, sizeof text, " (%s, %lu Hz)", kind, static_cast<unsigned long>(plan.rate));
    return text;
}

struct batch_file {
    std::string in_path;
    std::string out_path;     // as messages name it
    input_stream in;
    output_stream out;
    input_plan plan;
    decode_problem problem;   // set when the file failed before decoding
    bool started = false;     // its output is open and its decode submitted
    decode_outcome outcome = decode_outcome::ok;
    const decode_options* options = nullptr;
    std::unique_ptr<decode_buffers> buffers;
    job_group job;
};

struct batch {
    const decode_options* options = nullptr;
    worker_pool* pool = nullptr;
    int capacity = 1;
    std::unique_ptr<batch_file[]> files;
    int oldest = 0;
    int in_flight = 0;
    bool matched = false;      // the current pattern matched a file
    std::uint64_t decoded = 0;
    std::uint64_t failed = 0;
};

void decode_batch_file(void* context) {
    batch_file& file = *static_cast<batch_file*>(context);
    file.outcome = decode_into(file.in, file.plan, *file.options, file.out, *file.buffers);
}

// The oldest file's turn: once decoded, its output is put in place and its
// line printed.
void finish_oldest(batch& run) {
    batch_file& file = run.files[run.oldest];
    bool decoded = false;
    if (file.started) {
        if (run.pool != nullptr) workers_wait(run.pool, file.job, job_kind::file);
        decoded = finish_output(file.out, file.in, file.outcome, file.in_path.c_str(), file.out_path.c_str(),
                                file.plan, *run.options, true, file.problem);
    }
    input_close(file.in);
    if (decoded) {
        std::fprintf(stderr, "%s: '%s' -> '%s'%s\n", DECODE_PROGRAM, file.in_path.c_str(), file.out_path.c_str(),
                     file.plan.identified ? identified_settings(file.plan).c_str() : "");
        ++run.decoded;
    } else {
        report(file.problem);
        ++run.failed;
    }
    run.oldest = (run.oldest + 1) % run.capacity;
    --run.in_flight;
}

void finish_all(batch& run) {
    while (run.in_flight > 0) finish_oldest(run);
}

// Whether the input is, or may become, the output of a file still in
// flight: one file after the other, that output would be in place before the
// input is read.
bool input_is_output_in_flight(const batch& run, const std::string& input_path) {
    for (int k = 0; k < run.in_flight; ++k) {
        const batch_file& earlier = run.files[(run.oldest + k) % run.capacity];
        if (!earlier.started) continue;
        if (earlier.out_path == input_path || same_file_at(earlier.out_path.c_str(), input_path.c_str())) return true;
    }
    return false;
}

bool search_may_yield_output_in_flight(const batch& run, const char* pattern) {
    for (int k = 0; k < run.in_flight; ++k) {
        const batch_file& earlier = run.files[(run.oldest + k) % run.capacity];
        if (earlier.started && platform_search_may_yield(pattern, earlier.out_path.c_str())) return true;
    }
    return false;
}

// Opens the file and its output on this thread, in match order, so that the
// decisions that depend on the order come out as one file after the other
// would have them; the decode itself goes to the pool.
void start_match(const char* path, void* context) {
    batch& run = *static_cast<batch*>(context);
    run.matched = true;
    const std::string input_path(path);
    if (input_is_output_in_flight(run, input_path)) finish_all(run);
    if (run.in_flight == run.capacity) finish_oldest(run);
    batch_file& file = run.files[(run.oldest + run.in_flight) % run.capacity];
    ++run.in_flight;
    file.in_path = input_path;
    file.problem = {};
    file.started = false;
    file.outcome = decode_outcome::ok;
    file.options = run.options;
    if (!open_input(file.in, path, *run.options, file.plan, file.problem)) return;
    // A file once read is never replaced by a later output of this run.
    protect_input(file.in);
    file.out_path = batch_output_path(run.options->output_directory, input_path, *run.options->type);
    if (!start_output(file.out, file.out_path.c_str(), file.in, *run.options, file.problem)) return;
    file.started = true;
    if (!file.buffers) file.buffers = std::make_unique<decode_buffers>();
    if (run.pool == nullptr) {
        decode_batch_file(&file);
        return;
    }
    const job_kind kind = file.plan.length > LONG_FILE_BYTES ? job_kind::long_file : job_kind::file;
    workers_submit(run.pool, file.job, kind, decode_batch_file, &file);
}

}  // namespace

std::string batch_output_path(const char* directory, const std::string& input_path, const output_type& type) {
    std::size_t name_start = 0;
    std::size_t extension_start = std::string::npos;
    for (std::size_t i = 0; i < input_path.size(); ++i) {
        if (platform_is_path_separator(input_path[i])) {
            name_start = i + 1;
            extension_start = std::string::npos;
        } else if (input_path[i] == '.') {
            extension_start = i;
        }
    }
    // A name that is all extension (".vox") keeps it as its base.
    if (extension_start == name_start) extension_start = std::string::npos;
    const std::string base =
        input_path.substr(name_start, extension_start == std::string::npos ? std::string::npos
                                                                             : extension_start - name_start);
    const std::string dir(directory);
    const bool ends_in_separator = !dir.empty() && platform_is_path_separator(dir.back());
    return dir + (ends_in_separator ? "" : PATH_SEPARATOR) + base + "." + type.extension;
}

namespace {

bool has_wildcard(const char* pattern) {
    for (const char* c = pattern; *c != '\0'; ++c)
        if (*c == '*' || *c == '?' || *c == '[') return true;
    return false;
}

}  // namespace

void report_no_match(const char* pattern) {
    if (!has_wildcard(pattern)) {
        switch (path_kind_of(pattern)) {
        case path_kind::directory:
            report(pattern, "is a directory");
            return;
        case path_kind::other:
            report(pattern, "is not a regular file");
            return;
        case path_kind::name_too_long:
            report(pattern, "the name is too long for the file system");
            return;
        case path_kind::missing:
        case path_kind::regular_file:
            report(pattern, "no such file");
            return;
        }
    }
    report(pattern, "no file matches");
}

std::string grouped_count(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

int decode_matches(char** patterns, int pattern_count, const decode_options& options, int threads) {
    batch run;
    run.options = &options;
    run.pool = threads > 1 ? workers_start(threads) : nullptr;
    run.capacity = run.pool != nullptr ? FILES_PER_THREAD * workers_count(run.pool) : 1;
    run.files = std::make_unique<batch_file[]>(static_cast<std::size_t>(run.capacity));
    for (int i = 0; i < pattern_count; ++i) {
        if (search_may_yield_output_in_flight(run, patterns[i])) finish_all(run);
        run.matched = false;
        platform_search(patterns[i], start_match, &run);
        if (!run.matched) {
            // Its line comes after those of the files matched before it.
            finish_all(run);
            report_no_match(patterns[i]);
            ++run.failed;
        }
    }
    finish_all(run);
    if (run.pool != nullptr) workers_stop(run.pool);
    std::fprintf(stderr, "%s decoded, %s failed\n", grouped_count(run.decoded).c_str(),
                 grouped_count(run.failed).c_str());
    return run.failed == 0 ? DECODE_OK : DECODE_FAILED;
}
