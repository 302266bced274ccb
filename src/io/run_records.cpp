// The run's records: every wave file read and every output put in place, by
// identity, in ordered sets that a batch of thousands of files searches fast.
#include "io/run_records.h"

#include <map>
#include <set>
#include <tuple>

#include "io/search.h"

namespace {

struct by_file {
    bool operator()(const file_identity& a, const file_identity& b) const {
        return std::tie(a.volume, a.index) < std::tie(b.volume, b.index);
    }
};

// Every input of this run: each file its patterns matched when it began,
// and each file it has read since.
std::set<file_identity, by_file> inputs_protected;

// Every output this run has put in place, so that a later match cannot
// overwrite one of them (a.WAV and a.wav, .intro and .outro, a name given
// twice, "take.wav " and "take.wav" on Windows), as it was when written,
// with the input it was made from.
std::map<file_identity, std::string, by_file> outputs_written;

bool input_of_this_run(const file_identity& target) {
    const run_records_guard hold;
    return inputs_protected.count(target) != 0;
}

bool written_by_this_run(const file_identity& target) {
    const run_records_guard hold;
    const auto found = outputs_written.find(target);
    if (found == outputs_written.end()) return false;
    const file_identity& written = found->first;
    return written.size == target.size && written.modified_seconds == target.modified_seconds &&
           written.modified_fraction == target.modified_fraction;
}

}  // namespace

bool same_file(const file_identity& a, const file_identity& b) { return a.volume == b.volume && a.index == b.index; }

output_open_status judge_by_run_records(const file_identity& target, const file_identity& source) {
    if (same_file(target, source)) return output_open_status::same_as_input;
    if (input_of_this_run(target)) return output_open_status::input_of_this_run;
    if (written_by_this_run(target)) return output_open_status::written_by_this_run;
    return output_open_status::ok;
}

void protect_input(const input_stream& in) {
    file_identity identity;
    if (!in.is_open || !input_identity(in, identity)) return;
    const run_records_guard hold;
    inputs_protected.insert(identity);
}

bool output_of_this_run(const file_identity& file) {
    const run_records_guard hold;
    return outputs_written.count(file) != 0;
}

void record_output(const file_identity& written, const std::string& made_from) {
    const run_records_guard hold;
    outputs_written.erase(written);
    outputs_written.emplace(written, made_from);
}

std::string input_that_made(const char* path) {
    file_identity identity;
    if (!identity_at(path, identity)) return {};
    const run_records_guard hold;
    const auto found = outputs_written.find(identity);
    return found == outputs_written.end() ? std::string() : found->second;
}

namespace {

struct match_test {
    input_test is_input = nullptr;
};

void protect_match(const char* path, const file_identity* found, void* context) {
    const match_test& test = *static_cast<const match_test*>(context);
    file_identity identity;
    if (found != nullptr)
        identity = *found;
    else if (!identity_at(path, identity))
        return;
    if (test.is_input != nullptr && !test.is_input(path)) return;
    const run_records_guard hold;
    inputs_protected.insert(identity);
}

}  // namespace

void protect_matches(char** patterns, int pattern_count, input_test is_input) {
    match_test test{is_input};
    for (int i = 0; i < pattern_count; ++i) platform_search(patterns[i], protect_match, &test);
}
