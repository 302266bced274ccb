/*
 * Identifies the files that patterns match, reading only each file's start on workers of an
 * ordered batch, and reports on them. identify_all fills one slot per matched path in start_match,
 * runs identify_slot_run on it, and take_identified hands each finished result to the caller's
 * callback; a pattern matching nothing is handed on as a no-match. Wave files are described from
 * their header plus levels measured on their decoded start, headerless ones by identify_vox.
 * identify_matches prints a row per file, then the folder summary, writes the CSV last from the
 * rows collected, and returns the exit status.
 */
#include "sorvel-decode/identify_report.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "io/console.h"
#include "io/files.h"
#include "io/run_summary.h"
#include "io/search.h"
#include "io/ordered_batch.h"
#include "io/output_names.h"
#include "sorvel-decode/batch.h"
#include "sorvel-decode/folder_summary.h"
#include "sorvel-decode/report_format.h"

using namespace sorvel::codec;

namespace {

// Samples at full scale or beyond, as identify_vox counts them clipped.
constexpr int CLIPPED_MAGNITUDE = 32000;

// One per file in flight; bytes receives at most IDENTIFY_ANALYSED_BYTES of the file's data.
struct identify_slot {
    const decode_options* options = nullptr;
    identified_file result;
    input_stream in;
    std::uint8_t bytes[IDENTIFY_ANALYSED_BYTES];
};

struct identify_run {
    decode_options look;  // how open_input reads each file: no output type's limits
    ordered_batch ring;
    std::unique_ptr<identify_slot[]> slots;
    bool matched = false;
    std::size_t kept_from = std::string::npos;  // the current pattern's, as identified_file's
    identified_take take = nullptr;
    void* context = nullptr;
};

// Reads the start of one file and identifies it; on a worker.
void identify_slot_run(void* context) {
    identify_slot& slot = *static_cast<identify_slot*>(context);
    identified_file& result = slot.result;
    input_plan plan;
    result.read = false;
    // read stays false on every early return, so take_report_row counts the file as failed and
    // prints the problem set here or by open_input.
    if (!open_input(slot.in, result.path.c_str(), *slot.options, plan, result.problem)) {
        input_close(slot.in);
        return;
    }
    // The CSV never replaces a file the report has read.
    protect_input(slot.in);
    // A file shorter than the analysed size is read whole; its length was fixed when opened, so
    // getting fewer bytes means it shrank since.
    const std::size_t wanted =
        plan.length < IDENTIFY_ANALYSED_BYTES ? static_cast<std::size_t>(plan.length) : IDENTIFY_ANALYSED_BYTES;
    std::size_t got = 0;
    // Starts at the data's offset, which skips a wave file's header.
    input_seek(slot.in, plan.offset);
    const read_status status = input_read(slot.in, slot.bytes, wanted, got);
    input_close(slot.in);
    if (status == read_status::failed) {
        result.problem = {result.path, "read error"};
        return;
    }
    if (got < wanted) {
        result.problem = {result.path, "the file shrank while it was being read"};
        return;
    }
    result.wave = plan.wave;
    // Headerless files are identified from their bytes and their total length.
    result.found = plan.wave ? identification_from_header(plan, slot.bytes, got)
                             : identify_vox(slot.bytes, got, plan.length);
    result.read = true;
}

bool take_identified(void* context, int slot, bool) {
    identify_run& run = *static_cast<identify_run*>(context);
    run.take(run.slots[slot].result, run.context);
    return true;
}

void start_match(const char* path, const file_identity*, void* context) {
    identify_run& run = *static_cast<identify_run*>(context);
    run.matched = true;
    // The slot's index is recovered from its address for the submit.
    identify_slot& slot = run.slots[ordered_batch_add(run.ring)];
    slot.options = &run.look;
    // Cleared so nothing of the slot's previous file carries over.
    slot.result = identified_file{};
    slot.result.path = path;
    slot.result.kept_from = run.kept_from;
    // No file is long here: only its start is read.
    ordered_batch_submit(run.ring, static_cast<int>(&slot - run.slots.get()), 0, identify_slot_run, &slot);
}

bool make_slots(void* context, int capacity) {
    identify_run& run = *static_cast<identify_run*>(context);
    // The old slots are freed before the new ones are allocated; a failed nothrow allocation
    // returns false, which identify_all reports as not enough memory.
    run.slots.reset();
    run.slots.reset(new (std::nothrow) identify_slot[static_cast<std::size_t>(capacity)]);
    return run.slots != nullptr;
}

// The report: each file's row as it comes, and what the summary and the
// CSV need of it.
struct report_run {
    const decode_options* options = nullptr;
    std::uint64_t identified = 0;
    std::uint64_t failed = 0;
    std::string csv;               // the CSV's rows so far, when one is asked for
    std::string first_read_path;   // a file read, that the CSV may not replace
    folder_summary folders;
};

void take_report_row(const identified_file& file, void* context) {
    report_run& run = *static_cast<report_run*>(context);
    if (file.no_match) {
        // Flushing stdout first keeps the message on standard error between the rows before and
        // after it.
        std::fflush(stdout);
        report_no_match(file.path.c_str());
        ++run.failed;
        return;
    }
    if (!file.read) {
        // Its message between the rows of the files before and after it.
        std::fflush(stdout);
        report(file.problem);
        ++run.failed;
        return;
    }
    const std::string row = identification_row(file.path, file.found);
    print_text(row.c_str());
    print_text("\n");
    if (run.options->csv != nullptr)
        run.csv += identification_csv_row(file.path, file.found, kind_settled_by_file(file.found),
                                          rate_settled_by_file(file.found), kept_folders(file.path, file.kept_from)) +
                   "\r\n";
    // The first file read is what write_report_csv opens to start the CSV.
    if (run.first_read_path.empty()) run.first_read_path = file.path;
    // Only headerless files enter the folder summary.
    if (!file.wave) add_to_summary(run.folders, file.path, file.found);
    ++run.identified;
}

}  // namespace

bool identify_all(char** patterns, int pattern_count, int threads, identified_take take, void* context) {
    identify_run run;
    run.take = take;
    run.context = context;
    // Defaults leave every auto setting off; the loop then keeps the last raw type with no fixed
    // rate, or the default type when none is.
    run.look = decode_options{};
    // A raw output type of any rate: open_input then reads any length.
    for (const output_type& type : OUTPUT_TYPES)
        if (!type.wave_header && type.fixed_rate == 0) run.look.type = &type;
    run.ring.calls.context = &run;
    run.ring.calls.finish = take_identified;
    if (!ordered_batch_start(run.ring, threads, make_slots)) {
        std::fprintf(stderr, "%s: not enough memory to decode a file\n", DECODE_PROGRAM);
        return false;
    }
    for (int i = 0; i < pattern_count; ++i) {
        run.matched = false;
        std::size_t fixed_length = 0;
        // For a recursive pattern, kept_from carries its fixed part's length into each file's CSV
        // row via kept_folders.
        run.kept_from = platform_recursive_pattern(patterns[i], fixed_length) ? fixed_length : std::string::npos;
        platform_search(patterns[i], start_match, &run);
        if (!run.matched) {
            // Waiting for files in flight first puts the no-match report after the rows of the
            // earlier patterns' files.
            ordered_batch_finish_all(run.ring);
            identified_file unmatched;
            unmatched.path = patterns[i];
            unmatched.no_match = true;
            take(unmatched, context);
        }
    }
    ordered_batch_stop(run.ring);
    return true;
}

bool write_report_csv(const char* csv_path, const std::string& first_read_path, const std::string& rows) {
    if (first_read_path.empty()) {
        report(csv_path, "not written: no file could be read");
        return false;
    }
    // start_output needs an open input, so the first file read stands in for the run's inputs.
    input_stream source;
    if (!input_open(source, first_read_path.c_str())) {
        report(csv_path, "not written: the files read are gone");
        return false;
    }
    decode_options replacing;
    // With replace set, an existing CSV is overwritten, but start_output still refuses to write
    // over the input it was given.
    replacing.replace = true;
    output_stream out;
    decode_problem problem;
    if (!start_output(out, csv_path, source, replacing, problem)) {
        // The source is only one of the files read: all are inputs alike.
        if (problem.problem == "is the input file itself") problem.problem = "is an input of this run: not replaced";
        report(problem);
        return false;
    }
    const std::string header = spreadsheet_preamble() + identification_csv_header() + "\r\n";
    // A failed write skips the rest and the commit, and the started output is discarded.
    if (!output_write(out, header.data(), header.size()) || !output_write(out, rows.data(), rows.size()) ||
        !output_commit(out)) {
        output_discard(out);
        report(csv_path, "write error (disk full or file size limit?)");
        return false;
    }
    return true;
}

// Takes a wave file's kind and rate from its header as certain (confidence 1) and measures peak,
// DC offset and clipped share on the decoded bytes given.
identification identification_from_header(const input_plan& plan, const std::uint8_t* bytes, std::size_t size) {
    identification found;
    found.kind = kind_of(plan.encoding);
    found.likeliest = found.kind;
    // Non-ADPCM encodings get -1, so no start index is printed for them.
    found.start_step_index = plan.encoding == vox_encoding::adpcm ? INITIAL_STEP_INDEX : -1;
    found.rate = static_cast<int>(plan.rate);
    found.rate_confidence = 1;
    found.rate_unsure = false;
    // E.g. 80000 samples at 8000 Hz gives 10 seconds.
    found.duration_seconds = static_cast<double>(plan.samples) / plan.rate;
    // One decoder serves every chunk, so the ADPCM state carries across chunk boundaries.
    vox_decoder decoder = vox_decoder_start(plan.encoding, adpcm_arithmetic::dialogic, INITIAL_STEP_INDEX);
    constexpr std::size_t CHUNK = 1024;
    // Room for two samples per byte of a chunk, as the decode buffers also allow.
    std::int16_t samples[2 * CHUNK];
    std::uint64_t count = 0;
    std::uint64_t clipped = 0;
    double sum = 0;
    int peak = 0;
    // Whole 16-bit samples only: an odd last byte holds none.
    if (plan.encoding == vox_encoding::pcm16) size -= size % 2;
    for (std::size_t at = 0; at < size; at += CHUNK) {
        const std::size_t length = size - at < CHUNK ? size - at : CHUNK;
        const std::size_t made = vox_decode(decoder, bytes + at, length, samples);
        for (std::size_t i = 0; i < made; ++i) {
            const int magnitude = std::abs(static_cast<int>(samples[i]));
            if (magnitude > peak) peak = magnitude;
            if (magnitude >= CLIPPED_MAGNITUDE) ++clipped;
            sum += samples[i];
        }
        count += made;
    }
    found.peak = peak;
    // With no samples decoded, dc_offset and clipped_share keep identification's defaults.
    if (count > 0) {
        found.dc_offset = sum / static_cast<double>(count);
        found.clipped_share = static_cast<double>(clipped) / static_cast<double>(count);
    }
    return found;
}

int identify_matches(char** patterns, int pattern_count, const decode_options& options, int threads) {
    report_run run;
    run.options = &options;
    if (!identify_all(patterns, pattern_count, threads, take_report_row, &run)) return DECODE_FAILED;
    print_summary(run.folders);
    bool ok = run.failed == 0;
    // Output errors on standard output fail the run, reported after the summary.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        print_error_formatted("%s: write error on standard output\n", DECODE_PROGRAM);
        ok = false;
    }
    // The CSV comes after every row is known; its failure also fails the run.
    if (options.csv != nullptr && !write_report_csv(options.csv, run.first_read_path, run.csv)) ok = false;
    // The identified and failed counts come last, on standard error.
    print_error_formatted("%s\n", run_counts(run.identified, "identified", run.failed, true).c_str());
    return ok ? DECODE_OK : DECODE_FAILED;
}
