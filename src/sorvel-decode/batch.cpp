#include "sorvel-decode/batch.h"

#include <cstdio>
#include <memory>
#include <new>

#include "io/console.h"
#include "io/files.h"
#include "io/ordered_batch.h"
#include "io/output_names.h"
#include "io/run_summary.h"
#include "io/search.h"

using namespace sorvel::codec;

namespace {

// What identification or a plan chose for a file, as its line ends:
// " (multiply-adpcm, index 0, 8000 Hz)", " (ulaw, 8000 Hz; rate from its
// folder)".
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
    const bool kind_by_folder = plan.kind_from == settled_by::folder;
    const bool rate_by_folder = plan.rate_from == settled_by::folder;
    const char* by_folder = kind_by_folder && rate_by_folder ? "; kind and rate from its folder"
                            : kind_by_folder                 ? "; kind from its folder"
                            : rate_by_folder                 ? "; rate from its folder"
                                                             : "";
    char text[160];
    if (plan.encoding == vox_encoding::adpcm)
        std::snprintf(text, sizeof text, " (%s, index %d, %lu Hz%s)", kind, static_cast<int>(plan.start_step_index),
                      static_cast<unsigned long>(plan.rate), by_folder);
    else
        std::snprintf(text, sizeof text, " (%s, %lu Hz%s)", kind, static_cast<unsigned long>(plan.rate), by_folder);
    return text;
}

struct batch_file {
    const listed_file* listed = nullptr;  // what a listed batch says of it
    std::string in_path;
    // Where the folders its output keeps below the output directory begin
    // in in_path (a `**` pattern's match); npos: none, flat.
    std::size_t kept_from = std::string::npos;
    std::string out_path;     // as messages name it
    input_stream in;
    output_stream out;
    input_plan plan;
    decode_problem problem;   // set when the file failed before decoding
    bool started = false;     // its output is open and its decode submitted
    decode_outcome outcome = decode_outcome::ok;
    const decode_options* options = nullptr;
    bool committed_elsewhere = false;  // another thread puts its output in place
    std::unique_ptr<decode_buffers> buffers;
};

struct batch {
    const decode_options* options = nullptr;
    ordered_batch ring;
    std::unique_ptr<batch_file[]> files;
    bool matched = false;      // the current pattern matched a file
    std::size_t kept_from = std::string::npos;  // the current pattern's, as batch_file's
    const listed_file* listing = nullptr;  // in a listed batch, the file being added
    std::uint64_t decoded = 0;
    std::uint64_t failed = 0;
};

void decode_batch_file(void* context) {
    batch_file& file = *static_cast<batch_file*>(context);
    file.outcome = decode_into(file.in, file.plan, *file.options, file.out, *file.buffers);
    // Every byte written out here, on the thread that decoded them: a write
    // that finds no room fails before the file's turn.
    if (file.outcome == decode_outcome::ok && !output_flush(file.out, file.committed_elsewhere))
        file.outcome = decode_outcome::write_failed;
}

// The folders a `**` match's output keeps below the output directory, made
// where missing.
bool make_output_folders(batch_file& file, const decode_options& options) {
    if (file.kept_from == std::string::npos) return true;
    std::string folder;
    const folder_status made =
        platform_make_folders(file.out_path, kept_folders_start(options.output_directory), folder);
    if (made == folder_status::made) return true;
    file.problem = {file.in_path, "the folder of its output, '" + folder + "', cannot be made" + folder_problem(made)};
    return false;
}

// A refusal of an output that another input of this run has already made:
// the line names both inputs, and what keeps their outputs apart.
void name_other_input(batch_file& file) {
    const std::string other = input_that_made(file.out_path.c_str());
    if (other.empty() || other == file.in_path) return;
    const char* advice = in_same_folder(other, file.in_path)
                             ? "give one of them its own -o DIR"
                             : "a '**' pattern keeps their folders apart, or give each folder its own -o DIR";
    file.problem = {file.in_path, "its output '" + file.out_path + "' is already that of '" + other +
                                      "': not replaced (" + advice + ")"};
}

// Opens the file and its output on this thread, in match order, so that the
// decisions that depend on the order come out as one file after the other
// would have them; the decode itself goes to the pool.
void start_file(batch& run, int slot) {
    batch_file& file = run.files[slot];
    file.problem = {};
    file.started = false;
    file.outcome = decode_outcome::ok;
    file.options = run.options;
    file.committed_elsewhere = run.ring.pool != nullptr;
    if (file.listed != nullptr && !file.listed->problem.problem.empty()) {
        file.problem = file.listed->problem;
        return;
    }
    const input_choice* chosen = file.listed != nullptr && file.listed->chosen ? &file.listed->choice : nullptr;
    if (!open_input(file.in, file.in_path.c_str(), *run.options, file.plan, file.problem, chosen)) return;
    // A file once read is never replaced by a later output of this run.
    protect_input(file.in);
    std::string extension = ".";
    extension += run.options->type->name;
    file.out_path = output_path(file.in_path, extension.c_str(), run.options->output_directory, file.kept_from);
    if (!make_output_folders(file, *run.options)) return;
    if (!start_output(file.out, file.out_path.c_str(), file.in, *run.options, file.problem)) {
        name_other_input(file);
        return;
    }
    file.out.made_from = file.in_path;
    file.started = true;
    ordered_batch_submit(run.ring, slot, file.plan.length, decode_batch_file, &file);
}

// The file's turn: once decoded, its output is put in place and its line
// printed. A file whose output found no room while others were being
// written is decoded again alone first, as one file after the other would
// have been.
bool finish_batch_file(void* context, int slot, bool alone) {
    batch& run = *static_cast<batch*>(context);
    batch_file& file = run.files[slot];
    if (!alone && file.started && file.outcome == decode_outcome::write_failed && output_found_no_room(file.out)) return false;
    bool decoded = false;
    if (file.started) {
        decoded = finish_output(file.out, file.in, file.outcome, file.in_path.c_str(), file.out_path.c_str(),
                                file.plan, *run.options, true, file.problem);
        // Decoded, but the name was taken meanwhile.
        if (!decoded && file.outcome == decode_outcome::ok) name_other_input(file);
    }
    input_close(file.in);
    if (decoded) {
        print_error_formatted("%s: '%s' -> '%s'%s\n", DECODE_PROGRAM, file.in_path.c_str(), file.out_path.c_str(),
                              file.plan.identified ? identified_settings(file.plan).c_str() : "");
        ++run.decoded;
    } else {
        report(file.problem);
        ++run.failed;
    }
    return true;
}

void abandon_batch_file(void* context, int slot) {
    batch_file& file = static_cast<batch*>(context)->files[slot];
    output_discard(file.out);
    input_close(file.in);
    file.started = false;
}

void restart_batch_file(void* context, int slot) { start_file(*static_cast<batch*>(context), slot); }

const char* batch_file_output(const void* context, int slot) {
    const batch_file& file = static_cast<const batch*>(context)->files[slot];
    return file.started ? file.out_path.c_str() : nullptr;
}

void finish_all(batch& run) { ordered_batch_finish_all(run.ring); }

void start_match(const char* path, const file_identity* found, void* context) {
    batch& run = *static_cast<batch*>(context);
    run.matched = true;
    // An input that is, or may become, the output of a file in flight: one
    // file after the other, that output would be in place before it is read.
    // The search's own look, just made, says which file the path names.
    file_identity input;
    if (found == nullptr && identity_at(path, input)) found = &input;
    if (ordered_batch_holds_output(run.ring, path, found)) finish_all(run);
    const int slot = ordered_batch_add(run.ring);
    run.files[slot].in_path = path;
    run.files[slot].kept_from = run.listing != nullptr ? run.listing->kept_from : run.kept_from;
    run.files[slot].listed = run.listing;
    start_file(run, slot);
}

bool make_batch_files(void* context, int capacity) {
    batch& run = *static_cast<batch*>(context);
    run.files.reset();
    run.files.reset(new (std::nothrow) batch_file[static_cast<std::size_t>(capacity)]);
    if (!run.files) return false;
    for (int i = 0; i < capacity; ++i) {
        run.files[i].buffers.reset(new (std::nothrow) decode_buffers);
        if (!run.files[i].buffers) {
            run.files.reset();
            return false;
        }
    }
    return true;
}

}  // namespace

void report_no_match(const char* pattern) { report(pattern, no_match_reason(pattern)); }

int decode_matches(char** patterns, int pattern_count, const decode_options& options, int threads) {
    batch run;
    run.options = &options;
    run.ring.calls = {&run, finish_batch_file, abandon_batch_file, restart_batch_file, batch_file_output};
    // Short of memory, threads or descriptors, fewer threads, down to the
    // program's own thread alone, one file after the other.
    if (!ordered_batch_start(run.ring, threads, make_batch_files)) {
        print_error_formatted("%s: not enough memory to decode a file\n", DECODE_PROGRAM);
        return DECODE_FAILED;
    }
    // Every file the patterns match is an input of this run: none is
    // replaced, not even by the output of a file matched before it.
    protect_matches(patterns, pattern_count, nullptr);
    for (int i = 0; i < pattern_count; ++i) {
        if (ordered_batch_search_may_yield(run.ring, patterns[i])) finish_all(run);
        run.matched = false;
        std::size_t fixed_length = 0;
        run.kept_from = platform_recursive_pattern(patterns[i], fixed_length) ? fixed_length : std::string::npos;
        platform_search(patterns[i], start_match, &run);
        if (!run.matched) {
            // Its line comes after those of the files matched before it.
            finish_all(run);
            report_no_match(patterns[i]);
            ++run.failed;
        }
    }
    ordered_batch_stop(run.ring);
    print_error_formatted("%s\n", run_counts(run.decoded, "decoded", run.failed, true).c_str());
    return run.failed == 0 ? DECODE_OK : DECODE_FAILED;
}

batch_counts decode_listed(const std::vector<listed_file>& files, const decode_options& options, int threads) {
    batch run;
    run.options = &options;
    run.ring.calls = {&run, finish_batch_file, abandon_batch_file, restart_batch_file, batch_file_output};
    if (!ordered_batch_start(run.ring, threads, make_batch_files)) {
        print_error_formatted("%s: not enough memory to decode a file\n", DECODE_PROGRAM);
        return {0, 0, false};
    }
    for (const listed_file& file : files) {
        if (file.no_match) {
            finish_all(run);
            report_no_match(file.path.c_str());
            ++run.failed;
            continue;
        }
        run.listing = &file;
        start_match(file.path.c_str(), nullptr, &run);
    }
    run.listing = nullptr;
    ordered_batch_stop(run.ring);
    return {run.decoded, run.failed, true};
}
