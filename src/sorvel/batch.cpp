#include "sorvel/batch.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "io/files.h"
#include "io/search.h"
#include "io/threads.h"
#include "io/workers.h"
#include "sorvel/conversion.h"
#include "sorvel/output_names.h"

namespace {

std::string output_path_of(const batch_options& options, const std::string& input_path) {
    const char* extension = output_extension(options.output);
    return options.output_directory != nullptr ? output_path_in(options.output_directory, input_path, extension)
                                               : output_path_for(input_path, extension);
}

// One file after the other on this thread.
struct single_run {
    const batch_options* options = nullptr;
    run_tally tally;
    int matches = 0;  // files the current pattern matched
};

// Converts one file on this thread, with the options' preparation and
// report, and counts its result.
void convert_counted(const batch_options& options, const std::string& input_path, worker_pool* pool,
                     run_tally& tally) {
    file_conversion file;
    file.in_path = input_path;
    file.out_path = output_path_of(options, input_path);
    file.prepare = options.prepare;
    file.output = options.output;
    file.pool = pool;
    file.verbose = options.verbose;
    const int result = convert_one(file);
    tally_file(tally, result, file.clipped);
}

void convert_match(const char* path, void* context) {
    // A link that leads nowhere: not a file, now that its turn has come.
    if (path_kind_of(path) != path_kind::regular_file) return;
    single_run& run = *static_cast<single_run*>(context);
    ++run.matches;
    convert_counted(*run.options, std::string(path), nullptr, run.tally);
}

// A fixed number of files in flight, each with its streams' buffers: enough
// for every thread to have one file coding and one waiting.
constexpr int FILES_PER_THREAD = 2;

// While it waits for the oldest file, the program's own thread converts the
// next ones itself, but not one this long: the files after it would wait.
constexpr std::uint64_t LONG_FILE_BYTES = 1 << 20;

struct batch_file {
    file_conversion conversion;
    job_group job;
};

struct batch {
    const batch_options* options = nullptr;
    worker_pool* pool = nullptr;
    // The first match waits for a second one: alone, it is converted on the
    // program's own thread, with its marks shown as they are made and its
    // segments coded by the workers.
    std::string first_match;
    bool holding_first = false;
    bool started = false;
    int capacity = 0;
    std::unique_ptr<batch_file[]> files;
    int oldest = 0;     // the first file in flight, in match order
    int in_flight = 0;
    run_tally tally;
    int matches = 0;    // files the current pattern matched
};

void code_batch_file(void* context) { code_file(static_cast<batch_file*>(context)->conversion); }

// The oldest file's turn: once coded, its output is put in place and its
// text printed. Meanwhile this thread converts later files too.
void finish_oldest(batch& run) {
    batch_file& file = run.files[run.oldest];
    workers_wait(run.pool, file.job, job_kind::file);
    tally_file(run.tally, finish_file(file.conversion), file.conversion.clipped);
    run.oldest = (run.oldest + 1) % run.capacity;
    --run.in_flight;
}

void finish_all(batch& run) {
    while (run.in_flight > 0) finish_oldest(run);
}

// Whether the input is, or may become, the output of a file still in
// flight: on one thread that output would be in place before the input is
// read.
bool input_is_output_in_flight(const batch& run, const std::string& input_path) {
    for (int k = 0; k < run.in_flight; ++k) {
        const file_conversion& earlier = run.files[(run.oldest + k) % run.capacity].conversion;
        if (earlier.out_path == input_path || same_file_at(earlier.out_path.c_str(), input_path.c_str())) return true;
    }
    return false;
}

void start_file(batch& run, const std::string& input_path) {
    if (input_is_output_in_flight(run, input_path)) finish_all(run);
    if (run.in_flight == run.capacity) finish_oldest(run);
    batch_file& file = run.files[(run.oldest + run.in_flight) % run.capacity];
    file.conversion.in_path = input_path;
    file.conversion.out_path = output_path_of(*run.options, input_path);
    file.conversion.prepare = run.options->prepare;
    file.conversion.output = run.options->output;
    file.conversion.pool = run.pool;
    file.conversion.marks = progress_marks{0, false};
    file.conversion.clipped = 0;
    file.conversion.verbose = run.options->verbose;
    file.conversion.facts = conversion_facts{};
    file.conversion.outcome = conversion_outcome::coded;
    ++run.in_flight;
    const job_kind kind = file_size_at(input_path.c_str()) > LONG_FILE_BYTES ? job_kind::long_file : job_kind::file;
    workers_submit(run.pool, file.job, kind, code_batch_file, &file);
}

// Whether a search for `pattern` could yield the output of a file still in
// flight (or held): on one thread that output would be in place before the
// search.
bool search_may_yield_output_in_flight(const batch& run, const char* pattern) {
    if (run.holding_first && !run.started)
        return platform_search_may_yield(pattern, output_path_of(*run.options, run.first_match).c_str());
    for (int k = 0; k < run.in_flight; ++k) {
        const file_conversion& earlier = run.files[(run.oldest + k) % run.capacity].conversion;
        if (platform_search_may_yield(pattern, earlier.out_path.c_str())) return true;
    }
    return false;
}

// Puts every file before this one in place, as one thread would have.
void finish_everything_before(batch& run) {
    if (!run.started && run.holding_first) {
        run.started = true;
        start_file(run, run.first_match);
    }
    finish_all(run);
}

void start_match(const char* path, void* context) {
    batch& run = *static_cast<batch*>(context);
    // A link that leads nowhere yet may lead to an earlier file's output:
    // it is looked at again once they are all in place.
    if (path_kind_of(path) != path_kind::regular_file) {
        finish_everything_before(run);
        if (path_kind_of(path) != path_kind::regular_file) return;
    }
    ++run.matches;
    if (!run.started && !run.holding_first) {
        run.first_match = path;
        run.holding_first = true;
        return;
    }
    if (!run.started) {
        run.started = true;
        start_file(run, run.first_match);
    }
    start_file(run, path);
}

// A pattern that matched nothing, said in its place: after every file of
// the patterns before it, the held first one included.
void report_unmatched(batch& run, const char* pattern) {
    if (run.holding_first && !run.started) {
        convert_counted(*run.options, run.first_match, run.pool, run.tally);
        run.holding_first = false;
    }
    finish_all(run);
    tally_unmatched(run.tally, pattern);
}

// Each file in flight holds two stream buffers (128 KiB): no more than this
// many, whatever the number of threads, so that memory stays within budget.
constexpr int MOST_FILES_IN_FLIGHT = 32;

// Files a file in flight holds open: its input, its output's temporary and
// the output's directory; and those the run needs besides, one at a time:
// the directory a pattern searches, the one whose leftovers are looked for.
constexpr int FILES_OPEN_PER_FILE = 3;
constexpr int SPARE_FILES = 2;

// Memory that must be left over once the workers and the files in flight
// have theirs: a long file's chunks, a prepared file's resampler, the run's
// records.
constexpr std::size_t SPARE_BYTES = 8 << 20;

bool memory_to_spare() {
    const std::unique_ptr<unsigned char[]> spare(new (std::nothrow) unsigned char[SPARE_BYTES]);
    return spare != nullptr;
}

// Starts the workers and makes room for the files in flight, no more than
// the descriptors left allow. Short of memory (each thread's stack, each
// file's buffers), fewer threads are tried, down to none: the program's own
// thread then converts the files one by one.
worker_pool* start_batch(batch& run, int threads) {
    for (; threads > 1; threads /= 2) {
        worker_pool* pool = workers_start(threads);
        if (pool == nullptr) continue;
        run.capacity = FILES_PER_THREAD * workers_count(pool);
        if (run.capacity > MOST_FILES_IN_FLIGHT) run.capacity = MOST_FILES_IN_FLIGHT;
        const int files_open_allowed = (platform_files_to_spare() - SPARE_FILES) / FILES_OPEN_PER_FILE;
        if (run.capacity > files_open_allowed) run.capacity = files_open_allowed;
        if (run.capacity < 2) {
            // Not two files at once: the program's own thread alone.
            workers_stop(pool);
            return nullptr;
        }
        run.files.reset(new (std::nothrow) batch_file[static_cast<std::size_t>(run.capacity)]);
        if (run.files && memory_to_spare()) {
            run.pool = pool;
            return pool;
        }
        run.files.reset();
        workers_stop(pool);
    }
    return nullptr;
}

}  // namespace

run_tally convert_matches(char** patterns, int pattern_count, const batch_options& options, int threads) {
    batch run;
    worker_pool* pool = start_batch(run, threads);
    if (pool == nullptr) {
        single_run each;
        each.options = &options;
        for (int i = 0; i < pattern_count; ++i) {
            each.matches = 0;
            platform_search(patterns[i], convert_match, &each);
            if (options.strict && each.matches == 0) tally_unmatched(each.tally, patterns[i]);
        }
        return each.tally;
    }
    run.options = &options;
    for (int i = 0; i < pattern_count; ++i) {
        if (search_may_yield_output_in_flight(run, patterns[i])) finish_everything_before(run);
        run.matches = 0;
        platform_search(patterns[i], start_match, &run);
        if (options.strict && run.matches == 0) report_unmatched(run, patterns[i]);
    }
    if (run.holding_first && !run.started) convert_counted(options, run.first_match, pool, run.tally);
    finish_all(run);
    workers_stop(pool);
    return run.tally;
}
