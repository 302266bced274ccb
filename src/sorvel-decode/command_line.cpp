#include "sorvel-decode/command_line.h"

#include <cstdio>
#include <cstring>

#include "codec/adpcm.h"
#include "io/arguments.h"
#include "io/files.h"
#include "sorvel-decode/decode.h"

using namespace sorvel::codec;

#ifndef SORVEL_VERSION
#define SORVEL_VERSION "unknown"
#endif

namespace {

constexpr char USAGE[] =
    "Usage: Sorvel-decode [-r RATE] [-i INDEX] [-f] INPUT OUTPUT\n"
    "Decode the Dialogic VOX (4-bit ADPCM) file INPUT into OUTPUT, a mono 16-bit\n"
    "PCM wave file, to hear what a voice board will play.\n"
    "\n"
    "  -r RATE    samples per second to record in the wave file, 1000 to 192000\n"
    "             (default 8000); a VOX file records no rate\n"
    "  -i INDEX   starting step index, 0 to 48 (default 16, as Sorvel's files\n"
    "             start; 0 for streams from coders that start there)\n"
    "  -f         replace OUTPUT if it exists\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "OUTPUT - writes the wave file to standard output:\n"
    "  Sorvel-decode prompt.vox - | aplay\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure, 2 on a usage error.\n";

enum class parse_result { run, help, version, usage_error };

void report_usage_error(const char* problem, const char* argument) {
    std::fprintf(stderr, "%s: ", DECODE_PROGRAM);
    std::fprintf(stderr, problem, argument);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", DECODE_PROGRAM);
}

// An option letter that is not one: alone ("-x") it is named as an option;
// in a group ("-f-", "-fx") the group is named too, since "-" or "x" alone
// is not what was typed.
void report_unknown_flag(const char* argument, char flag) {
    const char unknown[2] = {flag, '\0'};
    if (argument[1] == flag && argument[2] == '\0') {
        report_usage_error("unknown option '-%s'", unknown);
        return;
    }
    std::fprintf(stderr, "%s: unknown option letter '%s' in '%s'", DECODE_PROGRAM, unknown, argument);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", DECODE_PROGRAM);
}

bool set_option_value(char option, const char* value, decode_options& options) {
    std::uint32_t number = 0;
    if (option == 'r') {
        if (!parse_whole_number(value, MIN_DECODE_RATE, MAX_DECODE_RATE, number)) {
            report_usage_error("invalid rate '%s': give a whole number from 1000 to 192000", value);
            return false;
        }
        options.rate = number;
    } else {
        if (!parse_whole_number(value, MIN_STEP_INDEX, MAX_STEP_INDEX, number)) {
            report_usage_error("invalid step index '%s': give a whole number from 0 to 48", value);
            return false;
        }
        options.initial_step_index = static_cast<std::int32_t>(number);
    }
    return true;
}

// Short options may be grouped (-fr 8000) and their values attached
// (-r8000); options may come after the operands; "--" ends them.
parse_result parse_options(int argc, char** argv, decode_options& options) {
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (options_ended || argument[0] != '-' || std::strcmp(argument, STANDARD_OUTPUT_NAME) == 0) {
            if (operand_count == 2) {
                report_usage_error("too many operands, from '%s' on", argument);
                return parse_result::usage_error;
            }
            operands[operand_count++] = argument;
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        }
        if (std::strcmp(argument, "--help") == 0) return parse_result::help;
        if (std::strcmp(argument, "--version") == 0) return parse_result::version;
        if (argument[1] == '-') {
            report_usage_error("unknown option '%s'", argument);
            return parse_result::usage_error;
        }
        for (const char* flag = argument + 1; *flag != '\0'; ++flag) {
            if (*flag == 'h') return parse_result::help;
            if (*flag == 'f') {
                options.replace = true;
                continue;
            }
            if (*flag == 'r' || *flag == 'i') {
                const char* value = flag[1] != '\0' ? flag + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr) {
                    report_usage_error("option '-%s' needs a value", *flag == 'r' ? "r" : "i");
                    return parse_result::usage_error;
                }
                if (!set_option_value(*flag, value, options)) return parse_result::usage_error;
                break;
            }
            report_unknown_flag(argument, *flag);
            return parse_result::usage_error;
        }
    }
    if (operand_count < 2) {
        report_usage_error("%s", operand_count == 0 ? "missing INPUT and OUTPUT" : "missing OUTPUT");
        return parse_result::usage_error;
    }
    if (std::strcmp(operands[0], STANDARD_OUTPUT_NAME) == 0) {
        report_usage_error("%s", "INPUT must be a file: standard input is not read");
        return parse_result::usage_error;
    }
    if (operands[1][0] == '\0') {
        report_usage_error("%s", "OUTPUT is an empty name: give a file name, or - for standard output");
        return parse_result::usage_error;
    }
    options.input = operands[0];
    options.output = operands[1];
    return parse_result::run;
}

}  // namespace

int run_sorvel_decode(int argc, char** argv) {
    decode_options options;
    switch (parse_options(argc, argv, options)) {
    case parse_result::help:
        std::fputs(USAGE, stdout);
        return DECODE_OK;
    case parse_result::version:
        std::printf("%s %s\n", DECODE_PROGRAM, SORVEL_VERSION);
        return DECODE_OK;
    case parse_result::usage_error:
        return DECODE_USAGE_ERROR;
    case parse_result::run:
        break;
    }

    const bool to_standard_output = std::strcmp(options.output, STANDARD_OUTPUT_NAME) == 0;
    if (!to_standard_output && is_device_name(options.output)) {
        report(options.output, "is a device name on Windows, not a file: give another name, or - for standard output");
        return DECODE_FAILED;
    }
    input_stream in;
    if (!open_input(in, options.input)) return DECODE_FAILED;
    if (to_standard_output) return decode_to_standard_output(in, options);
    return decode_to_file(in, options);
}

int refuse_to_start() {
    std::fprintf(stderr,
                 "%s: a standard input, output or error is closed, and the null device cannot be opened in its"
                 " place: nothing is decoded\n",
                 DECODE_PROGRAM);
    return DECODE_FAILED;
}
