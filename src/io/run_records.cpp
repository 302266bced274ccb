// The run's records: every wave file read and every output put in place, by
// identity, in ordered sets that a batch of thousands of files searches fast.
#include "io/run_records.h"

#include <set>
#include <tuple>

namespace {

struct by_file {
    bool operator()(const file_identity& a, const file_identity& b) const {
        return std::tie(a.volume, a.index) < std::tie(b.volume, b.index);
    }
};

// Every input this run has read as a wave file.
std::set<file_identity, by_file> inputs_protected;

// Every output this run has put in place, so that a later match cannot
// overwrite one of them (a.WAV and a.wav, .intro and .outro, a name given
// twice, "take.wav " and "take.wav" on Windows), as it was when written.
std::set<file_identity, by_file> outputs_written;

bool input_of_this_run(const file_identity& target) {
    const run_records_guard hold;
    return inputs_protected.count(target) != 0;
}

bool written_by_this_run(const file_identity& target) {
    const run_records_guard hold;
    const auto found = outputs_written.find(target);
    return found != outputs_written.end() && found->size == target.size &&
           found->modified_seconds == target.modified_seconds && found->modified_fraction == target.modified_fraction;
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

void record_output(const file_identity& written) {
    const run_records_guard hold;
    outputs_written.erase(written);
    outputs_written.insert(written);
}
