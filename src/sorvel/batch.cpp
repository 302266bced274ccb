#include "sorvel/batch.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "io/files.h"
#include "io/ordered_batch.h"
#include "io/search.h"
#include "io/workers.h"
#include "sorvel/conversion.h"
#include "sorvel/output_names.h"

namespace {

// `kept_from`: where the folders the output keeps below the output
// directory begin in the input's path (a `**` pattern's match); npos: none.
std::string output_path_of(const batch_options& options, const std::string& input_path, std::size_t kept_from) {
    const char* extension = output_extension(options.output);
    return options.output_directory != nullptr
               ? output_path_in(options.output_directory, input_path, extension, kept_from)
               : output_path_for(input_path, extension);
}

// Sets the file's output: its name, and the folders made for it.
void name_output(file_conversion& file, const batch_options& options, std::size_t kept_from) {
    file.out_path = output_path_of(options, file.in_path, kept_from);
    file.folders_from = options.output_directory != nullptr && kept_from != std::string::npos
                            ? kept_folders_start(options.output_directory)
                            : std::string::npos;
}

// Whether the file at `path` is a wave file, which this run reads as an
// input: a file of another kind is not read, and an earlier output that a
// pattern matches is replaced as usual.
bool is_wave_file(const char* path) {
    const auto in = std::make_unique<input_stream>();
    if (!input_open(*in, path)) return false;
    unsigned char head[12];
    std::size_t got = 0;
    const bool read = input_read(*in, head, sizeof head, got) == read_status::ok && got == sizeof head;
    return read && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// Where the current pattern's matches keep their folders from, as
// output_path_of takes it.
std::size_t kept_from_of(const char* pattern) {
    std::size_t fixed_length = 0;
    return platform_recursive_pattern(pattern, fixed_length) ? fixed_length : std::string::npos;
}

// One file after the other on this thread.
struct single_run {
    const batch_options* options = nullptr;
    run_tally tally;
    int matches = 0;  // files the current pattern matched
    std::size_t kept_from = std::string::npos;  // the current pattern's
};

// Converts one file on this thread, with the options' preparation and
// report, and counts its result.
void convert_counted(const batch_options& options, const std::string& input_path, std::size_t kept_from,
                     worker_pool* pool, run_tally& tally) {
    file_conversion file;
    file.in_path = input_path;
    name_output(file, options, kept_from);
    file.prepare = options.prepare;
    file.output = options.output;
    file.pool = pool;
    file.verbose = options.verbose;
    const int result = convert_one(file);
    tally_file(tally, result, file.clipped);
}

void convert_match(const char* path, const file_identity* found, void* context) {
    // A link that leads nowhere: not a file, now that its turn has come. A
    // file the search has just found regular is not looked at again.
    if (found == nullptr && path_kind_of(path) != path_kind::regular_file) return;
    single_run& run = *static_cast<single_run*>(context);
    ++run.matches;
    convert_counted(*run.options, std::string(path), run.kept_from, nullptr, run.tally);
}

// While it waits for the oldest file, the program's own thread converts the
// next ones itself, but not one this long: the files after it would wait.
constexpr std::uint64_t LONG_FILE_BYTES = 1 << 20;

struct batch_file {
    file_conversion conversion;
    std::size_t kept_from = std::string::npos;  // as output_path_of takes it
};

struct batch {
    const batch_options* options = nullptr;
    ordered_batch ring;
    // The first match waits for a second one: alone, it is converted on the
    // program's own thread, with its marks shown as they are made and its
    // segments coded by the workers.
    std::string first_match;
    std::size_t first_kept_from = std::string::npos;
    bool holding_first = false;
    bool started = false;
    std::unique_ptr<batch_file[]> files;
    run_tally tally;
    int matches = 0;    // files the current pattern matched
    std::size_t kept_from = std::string::npos;  // the current pattern's
};

void code_batch_file(void* context) { code_file(static_cast<batch_file*>(context)->conversion); }

// Sets the file up and submits its coding; `input_bytes` is the input's size.
void submit_file(batch& run, int slot, std::uint64_t input_bytes) {
    file_conversion& file = run.files[slot].conversion;
    name_output(file, *run.options, run.files[slot].kept_from);
    file.prepare = run.options->prepare;
    file.output = run.options->output;
    file.pool = run.ring.pool;
    file.marks = progress_marks{0, false};
    file.clipped = 0;
    file.verbose = run.options->verbose;
    file.facts = conversion_facts{};
    file.outcome = conversion_outcome::coded;
    ordered_batch_submit(run.ring, slot, input_bytes > LONG_FILE_BYTES, code_batch_file, &run.files[slot]);
}

// The file's turn: its output put in place and its text printed. A file
// whose output found no room while others were being written is coded again
// alone first, as one thread would have coded it.
bool finish_batch_file(void* context, int slot, bool alone) {
    batch& run = *static_cast<batch*>(context);
    file_conversion& file = run.files[slot].conversion;
    if (!alone && file.outcome == conversion_outcome::write_failed && output_found_no_room(file.out)) return false;
    tally_file(run.tally, finish_file(file), file.clipped);
    return true;
}

void abandon_batch_file(void* context, int slot) {
    file_conversion& file = static_cast<batch*>(context)->files[slot].conversion;
    output_discard(file.out);
    input_close(file.in);
}

void restart_batch_file(void* context, int slot) {
    batch& run = *static_cast<batch*>(context);
    submit_file(run, slot, file_size_at(run.files[slot].conversion.in_path.c_str()));
}

const char* batch_file_output(const void* context, int slot) {
    return static_cast<const batch*>(context)->files[slot].conversion.out_path.c_str();
}

void finish_all(batch& run) { ordered_batch_finish_all(run.ring); }

// Starts the file at `input_path`; `looked_at` is its identity as just
// looked up with nothing put in place since, null to look it up now.
void start_file(batch& run, const std::string& input_path, std::size_t kept_from,
                const file_identity* looked_at = nullptr) {
    file_identity input;
    bool known = looked_at != nullptr;
    if (known)
        input = *looked_at;
    else
        known = identity_at(input_path.c_str(), input);
    // An input that is, or may become, the output of a file still in flight:
    // on one thread that output would be in place before the input is read.
    if (ordered_batch_holds_output(run.ring, input_path.c_str(), known ? &input : nullptr)) {
        finish_all(run);
        known = identity_at(input_path.c_str(), input);
    }
    const int slot = ordered_batch_add(run.ring);
    run.files[slot].conversion.in_path = input_path;
    run.files[slot].kept_from = kept_from;
    submit_file(run, slot, known ? input.size : 0);
}

// Whether a search for `pattern` could yield the output of a file still in
// flight (or held): on one thread that output would be in place before the
// search.
bool search_may_yield_output_in_flight(const batch& run, const char* pattern) {
    if (run.holding_first && !run.started)
        return platform_search_may_yield(pattern,
                                         output_path_of(*run.options, run.first_match, run.first_kept_from).c_str());
    return ordered_batch_search_may_yield(run.ring, pattern);
}

// Puts every file before this one in place, as one thread would have.
void finish_everything_before(batch& run) {
    if (!run.started && run.holding_first) {
        run.started = true;
        start_file(run, run.first_match, run.first_kept_from);
    }
    finish_all(run);
}

void start_match(const char* path, const file_identity* found, void* context) {
    batch& run = *static_cast<batch*>(context);
    // A link that leads nowhere yet may lead to an earlier file's output:
    // it is looked at again once they are all in place. Whether it is a
    // regular file and which file it is are one look: the search's own,
    // just made, where it gives one.
    file_identity input;
    bool known = found != nullptr;
    if (known)
        input = *found;
    else if (!regular_file_at(path, input, known)) {
        finish_everything_before(run);
        if (!regular_file_at(path, input, known)) return;
    }
    ++run.matches;
    if (!run.started && !run.holding_first) {
        run.first_match = path;
        run.first_kept_from = run.kept_from;
        run.holding_first = true;
        return;
    }
    // The held first file is only submitted: nothing is put in place
    // before this file's identity is used.
    if (!run.started) {
        run.started = true;
        start_file(run, run.first_match, run.first_kept_from);
    }
    start_file(run, path, run.kept_from, known ? &input : nullptr);
}

// A pattern that matched nothing, said in its place: after every file of
// the patterns before it, the held first one included.
void report_unmatched(batch& run, const char* pattern) {
    if (run.holding_first && !run.started) {
        convert_counted(*run.options, run.first_match, run.first_kept_from, run.ring.pool, run.tally);
        run.holding_first = false;
    }
    finish_all(run);
    tally_unmatched(run.tally, pattern);
}

bool make_batch_files(void* context, int capacity) {
    batch& run = *static_cast<batch*>(context);
    run.files.reset();
    run.files.reset(new (std::nothrow) batch_file[static_cast<std::size_t>(capacity)]);
    return run.files != nullptr;
}

// Starts the workers and makes room for the files in flight. Short of
// memory, threads or descriptors for two files at once, the pool is null:
// the program's own thread then converts the files one by one.
worker_pool* start_batch(batch& run, int threads) {
    run.ring.calls = {&run, finish_batch_file, abandon_batch_file, restart_batch_file, batch_file_output};
    if (threads <= 1) return nullptr;
    ordered_batch_start(run.ring, threads, make_batch_files);
    if (run.ring.pool == nullptr) run.files.reset();
    return run.ring.pool;
}

}  // namespace

run_tally convert_matches(char** patterns, int pattern_count, const batch_options& options, int threads) {
    // Every wave file the patterns match is an input of this run: none is
    // replaced, not even by the output of a file matched before it.
    protect_matches(patterns, pattern_count, is_wave_file);
    batch run;
    worker_pool* pool = start_batch(run, threads);
    if (pool == nullptr) {
        single_run each;
        each.options = &options;
        for (int i = 0; i < pattern_count; ++i) {
            each.matches = 0;
            each.kept_from = kept_from_of(patterns[i]);
            platform_search(patterns[i], convert_match, &each);
            if (options.strict && each.matches == 0) tally_unmatched(each.tally, patterns[i]);
        }
        return each.tally;
    }
    run.options = &options;
    for (int i = 0; i < pattern_count; ++i) {
        if (search_may_yield_output_in_flight(run, patterns[i])) finish_everything_before(run);
        run.matches = 0;
        run.kept_from = kept_from_of(patterns[i]);
        platform_search(patterns[i], start_match, &run);
        if (options.strict && run.matches == 0) report_unmatched(run, patterns[i]);
    }
    if (run.holding_first && !run.started)
        convert_counted(options, run.first_match, run.first_kept_from, pool, run.tally);
    ordered_batch_stop(run.ring);
    return run.tally;
}
