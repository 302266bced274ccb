#include "sorvel/batch.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "io/files.h"
#include "io/ordered_batch.h"
#include "io/output_names.h"
#include "io/search.h"
#include "sorvel/conversion.h"

namespace {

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

struct batch_file {
    file_conversion conversion;
    // Where the folders its output keeps below the output directory begin
    // in its input's path (a `**` pattern's match); npos: none.
    std::size_t kept_from = std::string::npos;
    // With no workers, the file is converted whole when it is submitted, on
    // the program's own thread, its marks printed as they are made.
    bool at_once = false;
    int result = CONVERT_OK;
};

struct batch {
    const batch_options* options = nullptr;
    ordered_batch ring;
    std::unique_ptr<batch_file[]> files;
    run_tally tally;
    int matches = 0;    // files the current pattern matched
    std::size_t kept_from = std::string::npos;  // the current pattern's
};

void run_batch_file(void* context) {
    batch_file& file = *static_cast<batch_file*>(context);
    if (file.at_once)
        file.result = convert_file(file.conversion);
    else
        code_file(file.conversion);
}

// The run's only file in flight, on the program's own thread with its marks
// shown as they are made and its segments coded by the workers.
void convert_alone(void* context, int slot) {
    batch_file& each = static_cast<batch*>(context)->files[slot];
    each.at_once = true;
    each.result = convert_file(each.conversion);
}

// Sets the file up from the options and submits its conversion; its input
// path and kept folders are set already.
void submit_file(batch& run, int slot, std::uint64_t input_bytes) {
    const batch_options& options = *run.options;
    batch_file& each = run.files[slot];
    file_conversion& file = each.conversion;
    const bool in_directory = options.output_directory != nullptr;
    file.out_path =
        output_path(file.in_path, output_extension(options.output), options.output_directory, each.kept_from);
    file.folders_from = in_directory && each.kept_from != std::string::npos
                            ? kept_folders_start(options.output_directory)
                            : std::string::npos;
    file.prepare = options.prepare;
    file.output = options.output;
    file.pool = run.ring.pool;
    file.marks = progress_marks{0, false};
    file.clipped = 0;
    file.verbose = options.verbose;
    file.facts = conversion_facts{};
    file.outcome = conversion_outcome::coded;
    each.at_once = run.ring.pool == nullptr;
    ordered_batch_submit(run.ring, slot, input_bytes, run_batch_file, &each);
}

// The file's turn: its output put in place and its text printed. A file
// whose output found no room while others were being written is coded again
// alone first, as one thread would have coded it.
bool finish_batch_file(void* context, int slot, bool alone) {
    batch& run = *static_cast<batch*>(context);
    batch_file& each = run.files[slot];
    file_conversion& file = each.conversion;
    if (!each.at_once) {
        if (!alone && file.outcome == conversion_outcome::write_failed && output_found_no_room(file.out)) return false;
        each.result = finish_file(file);
    }
    tally_file(run.tally, each.result, file.clipped);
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
        finish_all(run);
        if (!regular_file_at(path, input, known)) return;
    }
    ++run.matches;
    // An input that is, or may become, the output of a file still in flight:
    // on one thread that output would be in place before the input is read.
    if (ordered_batch_holds_output(run.ring, path, known ? &input : nullptr)) {
        finish_all(run);
        known = identity_at(path, input);
    }
    const int slot = ordered_batch_add(run.ring);
    run.files[slot].conversion.in_path = path;
    run.files[slot].kept_from = run.kept_from;
    submit_file(run, slot, known ? input.size : 0);
}

bool make_batch_files(void* context, int capacity) {
    batch& run = *static_cast<batch*>(context);
    run.files.reset();
    run.files.reset(new (std::nothrow) batch_file[static_cast<std::size_t>(capacity)]);
    return run.files != nullptr;
}

}  // namespace

run_tally convert_matches(char** patterns, int pattern_count, const batch_options& options, int threads) {
    // Every wave file the patterns match is an input of this run: none is
    // replaced, not even by the output of a file matched before it.
    protect_matches(patterns, pattern_count, is_wave_file);
    batch run;
    run.options = &options;
    run.ring.calls = {&run, finish_batch_file, abandon_batch_file, restart_batch_file, batch_file_output,
                      convert_alone};
    // Short of memory, threads or descriptors, fewer threads, down to the
    // program's own thread alone, one file after the other.
    if (!ordered_batch_start(run.ring, threads, make_batch_files)) {
        std::fputs("Sorvel: not enough memory to convert a file\n", stderr);
        ++run.tally.failed;
        return run.tally;
    }
    for (int i = 0; i < pattern_count; ++i) {
        if (ordered_batch_search_may_yield(run.ring, patterns[i])) finish_all(run);
        run.matches = 0;
        std::size_t fixed_length = 0;
        run.kept_from = platform_recursive_pattern(patterns[i], fixed_length) ? fixed_length : std::string::npos;
        platform_search(patterns[i], start_match, &run);
        if (options.strict && run.matches == 0) {
            // Said in its place: after every file of the patterns before it.
            finish_all(run);
            tally_unmatched(run.tally, patterns[i]);
        }
    }
    ordered_batch_stop(run.ring);
    return run.tally;
}
