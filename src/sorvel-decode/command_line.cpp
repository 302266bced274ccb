#include "sorvel-decode/command_line.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/adpcm.h"
#include "io/arguments.h"
#include "io/files.h"
#include "io/workers.h"
#include "sorvel-decode/auto_batch.h"
#include "sorvel-decode/batch.h"
#include "sorvel-decode/decode.h"
#include "sorvel-decode/identify_report.h"
#include "sorvel-decode/output_types.h"

using namespace sorvel::codec;

#ifndef SORVEL_VERSION
#define SORVEL_VERSION "unknown"
#endif

namespace {

// The help's patterns and pipe as typed at a prompt: cmd hands quotes on to
// the program, which expands patterns itself, and has no aplay.
#if defined(_WIN32)
#define TREE_PATTERN "lib\\**\\*.vox"
#define EXAMPLES                                                    \
    "  Sorvel-decode prompt.vox - > prompt.wav\n"                   \
    "Examples:\n"                                                   \
    "  Sorvel-decode -t ulaw.wav -o wav prompts\\*.vox\n"           \
    "  Sorvel-decode -a multiply -t sln16 -o pbx sox-made\\*.vox\n" \
    "  Sorvel-decode --identify --csv library.csv prompts\\*.vox\n" \
    "  Sorvel-decode --auto -t ulaw.wav -o wav unknown\\*.vox\n"
#else
#define TREE_PATTERN "'lib/**/*.vox'"
#define EXAMPLES                                                      \
    "  Sorvel-decode prompt.vox - | aplay\n"                          \
    "Examples:\n"                                                     \
    "  Sorvel-decode -t ulaw.wav -o wav 'prompts/*.vox'\n"            \
    "  Sorvel-decode -a multiply -t sln16 -o pbx 'sox-made/*.vox'\n"  \
    "  Sorvel-decode --identify --csv library.csv 'prompts/*.vox'\n"  \
    "  Sorvel-decode --auto -t ulaw.wav -o wav 'unknown/*.vox'\n"
#endif

constexpr char USAGE[] =
    "Usage: Sorvel-decode [-r RATE] [-i INDEX] [-f] INPUT OUTPUT\n"
    "  or:  Sorvel-decode [OPTIONS] INPUT OUTPUT\n"
    "  or:  Sorvel-decode [OPTIONS] -o DIR PATTERN ...\n"
    "  or:  Sorvel-decode --identify [--csv FILE] PATTERN ...\n"
    "  or:  Sorvel-decode --auto [OPTIONS] -o DIR [--csv FILE] PATTERN ...\n"
    "  or:  Sorvel-decode --plan FILE [OPTIONS] -o DIR\n"
    "Decode the Dialogic VOX (4-bit ADPCM) file INPUT into OUTPUT, a mono 16-bit\n"
    "PCM wave file, to hear what a voice board will play; with -o, every file the\n"
    "patterns match, each into DIR/<base name>.<extension of the output type>.\n"
    "\n"
    "Input:\n"
    "  -r RATE    samples per second to record in the wave file, 1000 to 192000\n"
    "             (default 8000); a VOX file records no rate (a wave input's\n"
    "             header gives its own); auto: as identified\n"
    "  -e KIND    what a headerless input holds: adpcm (the default), ulaw, alaw,\n"
    "             pcm8 (8-bit unsigned) or pcm16 (16-bit little-endian); a wave\n"
    "             input's header says what it holds; auto: as identified\n"
    "  -a ARITH   the ADPCM arithmetic: dialogic (the default: voice boards and\n"
    "             Sorvel), multiply (files made by sox, libsndfile or ffmpeg) or\n"
    "             auto (as identified)\n"
    "  -i INDEX   starting step index, 0 to 48 (default 16, as Sorvel's files\n"
    "             start; 0 for streams from coders that start there, and with\n"
    "             -a multiply; auto: as identified)\n"
    "  --auto     -e auto -a auto -i auto -r auto, but for what is given with a\n"
    "             value: each headerless file decoded only when its kind and\n"
    "             rate are settled, by the file itself or (with -o) by the sure\n"
    "             files of its folder; any other fails as unsure\n"
    "Output:\n"
    "  -t TYPE    wav        16-bit PCM wave file (the default)\n"
    "             ulaw.wav   G.711 mu-law wave file\n"
    "             alaw.wav   G.711 A-law wave file\n"
    "             ulaw, alaw raw G.711 bytes\n"
    "             sln        raw 16-bit little-endian samples at 8000 Hz\n"
    "             sln16      raw 16-bit little-endian samples at 16000 Hz\n"
    "  -R RATE    resample the decoded samples to RATE, 1000 to 192000\n"
    "  -o DIR     decode every file the patterns match into DIR, an existing\n"
    "             directory, several at a time; with a pattern such as\n"
    "             " TREE_PATTERN " (** is any depth of folders), under the\n"
    "             folders below lib, made as needed\n"
    "  -f         replace OUTPUT if it exists\n"
    "Identification:\n"
    "  --identify report what every file the patterns match most likely holds,\n"
    "             one row per file on standard output, then a summary of each\n"
    "             folder; nothing is decoded. Control characters, bytes that\n"
    "             are not UTF-8 and '<' in names are written <XX> (hex)\n"
    "  --csv FILE with --identify, the same rows also as CSV into FILE; with\n"
    "             --auto and -o, what was chosen for each file and by whom\n"
    "  --plan FILE  decode into the -o directory each file a CSV of that form\n"
    "             names, as its row says (edited kind, index and rate); a row\n"
    "             still unsure or not audio is skipped and fails\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "OUTPUT - writes the wave file to standard output:\n"
    EXAMPLES
    "  Sorvel-decode --plan library.csv -t ulaw.wav -o wav\n"
    "\n"
    "With -o, one line per file on standard error, then a summary.\n"
    "Exit status: 0 on success, 1 on a failure (with -o: any file failed or a\n"
    "pattern matched nothing; with --identify: any file could not be read, a\n"
    "pattern matched nothing or the CSV could not be written; with --plan: any\n"
    "row was skipped or failed), 2 on a usage error.\n";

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
    switch (option) {
    case 'r':
        options.auto_rate = std::strcmp(value, "auto") == 0;
        options.rate_given = !options.auto_rate;
        if (options.auto_rate) return true;
        if (!parse_whole_number(value, MIN_DECODE_RATE, MAX_DECODE_RATE, number)) {
            report_usage_error("invalid rate '%s': give a whole number from 1000 to 192000", value);
            return false;
        }
        options.rate = number;
        return true;
    case 'R':
        if (!parse_whole_number(value, MIN_DECODE_RATE, MAX_DECODE_RATE, number)) {
            report_usage_error("invalid output rate '%s': give a whole number from 1000 to 192000", value);
            return false;
        }
        options.output_rate = number;
        return true;
    case 'i':
        if (std::strcmp(value, "auto") == 0) {
            options.auto_step_index = true;
            options.step_index_given = false;
            return true;
        }
        options.auto_step_index = false;
        if (!parse_whole_number(value, MIN_STEP_INDEX, MAX_STEP_INDEX, number)) {
            report_usage_error("invalid step index '%s': give a whole number from 0 to 48", value);
            return false;
        }
        options.initial_step_index = static_cast<std::int32_t>(number);
        options.step_index_given = true;
        return true;
    case 't':
        for (const output_type& type : OUTPUT_TYPES) {
            if (std::strcmp(value, type.name) == 0) {
                options.type = &type;
                return true;
            }
        }
        report_usage_error("unknown output type '%s': give wav, ulaw.wav, alaw.wav, ulaw, alaw, sln or sln16", value);
        return false;
    case 'e': {
        struct named_encoding {
            const char* name;
            vox_encoding encoding;
        };
        constexpr named_encoding ENCODINGS[] = {{"adpcm", vox_encoding::adpcm}, {"ulaw", vox_encoding::mulaw},
                                                {"alaw", vox_encoding::alaw},   {"pcm8", vox_encoding::pcm8},
                                                {"pcm16", vox_encoding::pcm16}};
        options.auto_encoding = std::strcmp(value, "auto") == 0;
        options.encoding_given = !options.auto_encoding;
        if (options.auto_encoding) return true;
        for (const named_encoding& named : ENCODINGS) {
            if (std::strcmp(value, named.name) == 0) {
                options.encoding = named.encoding;
                return true;
            }
        }
        report_usage_error("unknown input kind '%s': give adpcm, ulaw, alaw, pcm8, pcm16 or auto", value);
        return false;
    }
    case 'a':
        options.auto_arithmetic = std::strcmp(value, "auto") == 0;
        options.arithmetic_given = !options.auto_arithmetic;
        if (options.auto_arithmetic) return true;
        if (std::strcmp(value, "dialogic") == 0) {
            options.arithmetic = adpcm_arithmetic::dialogic;
        } else if (std::strcmp(value, "multiply") == 0) {
            options.arithmetic = adpcm_arithmetic::multiply;
        } else {
            report_usage_error("unknown arithmetic '%s': give dialogic, multiply or auto", value);
            return false;
        }
        return true;
    default:
        break;
    }
    switch (path_kind_of(value)) {
    case path_kind::directory:
        options.output_directory = value;
        return true;
    case path_kind::missing:
    case path_kind::name_too_long:
        report_usage_error("output directory '%s' does not exist", value);
        return false;
    case path_kind::regular_file:
    case path_kind::other:
        break;
    }
    report_usage_error("output directory '%s' is not a directory", value);
    return false;
}

// Whether an option letter takes a value.
bool takes_value(char flag) { return std::strchr("rRiteao", flag) != nullptr; }

// --plan takes every file and how to decode it from the plan: -o is
// needed, and patterns and the choices of a file's settings do not go with
// it.
parse_result plan_usage(const decode_options& options, char** operands, int operand_count, bool auto_asked) {
    if (options.identify) {
        report_usage_error("%s", "--plan decodes the files a plan names: --identify does not go with it");
        return parse_result::usage_error;
    }
    if (options.csv != nullptr) {
        report_usage_error("%s", "--plan decodes as the plan says: --csv does not go with it");
        return parse_result::usage_error;
    }
    if (auto_asked || any_auto(options) || options.encoding_given || options.arithmetic_given ||
        options.step_index_given || options.rate_given) {
        report_usage_error("%s", "--plan gives each file's kind, index and rate: -e, -a, -i, -r and --auto do not "
                                 "go with it (edit the plan)");
        return parse_result::usage_error;
    }
    if (operand_count > 0) {
        report_usage_error("--plan names the files to decode: no PATTERN goes with it, from '%s' on", operands[0]);
        return parse_result::usage_error;
    }
    if (options.output_directory == nullptr) {
        report_usage_error("%s", "--plan needs -o DIR: the directory to decode the files into");
        return parse_result::usage_error;
    }
    return parse_result::run;
}

// Short options may be grouped (-fr 8000) and their values attached
// (-r8000); options may come after the operands; "--" ends them.
// The operands are gathered in `operands` (argv's own pointers, in order);
// with -o every one is a pattern, otherwise there must be two.
parse_result parse_options(int argc, char** argv, decode_options& options, char** operands, int& operand_count) {
    operand_count = 0;
    bool options_ended = false;
    bool auto_asked = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (options_ended || argument[0] != '-' || std::strcmp(argument, STANDARD_OUTPUT_NAME) == 0) {
            operands[operand_count++] = argv[i];
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        }
        if (std::strcmp(argument, "--help") == 0) return parse_result::help;
        if (std::strcmp(argument, "--version") == 0) return parse_result::version;
        if (std::strcmp(argument, "--identify") == 0) {
            options.identify = true;
            continue;
        }
        if (std::strcmp(argument, "--auto") == 0) {
            // What the user gave, before or after, stays as given.
            options.auto_encoding = !options.encoding_given;
            options.auto_arithmetic = !options.arithmetic_given;
            options.auto_step_index = !options.step_index_given;
            options.auto_rate = !options.rate_given;
            auto_asked = true;
            continue;
        }
        if (std::strcmp(argument, "--plan") == 0 || std::strncmp(argument, "--plan=", 7) == 0) {
            const char* value = argument[6] == '=' ? argument + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                report_usage_error("%s", "option '--plan' needs a value");
                return parse_result::usage_error;
            }
            if (value[0] == '\0' || std::strcmp(value, STANDARD_OUTPUT_NAME) == 0) {
                report_usage_error("%s", "--plan needs a file name: standard input is not read");
                return parse_result::usage_error;
            }
            options.plan = value;
            continue;
        }
        if (std::strcmp(argument, "--csv") == 0 || std::strncmp(argument, "--csv=", 6) == 0) {
            const char* value = argument[5] == '=' ? argument + 6 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                report_usage_error("%s", "option '--csv' needs a value");
                return parse_result::usage_error;
            }
            if (value[0] == '\0' || std::strcmp(value, STANDARD_OUTPUT_NAME) == 0) {
                report_usage_error("%s", "--csv needs a file name: the rows already go to standard output");
                return parse_result::usage_error;
            }
            options.csv = value;
            continue;
        }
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
            if (takes_value(*flag)) {
                const char* value = flag[1] != '\0' ? flag + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr) {
                    const char letter[2] = {*flag, '\0'};
                    report_usage_error("option '-%s' needs a value", letter);
                    return parse_result::usage_error;
                }
                if (!set_option_value(*flag, value, options)) return parse_result::usage_error;
                break;
            }
            report_unknown_flag(argument, *flag);
            return parse_result::usage_error;
        }
    }
    const std::uint32_t fixed_rate = options.type->fixed_rate;
    if (fixed_rate != 0 && options.output_rate != 0 && options.output_rate != fixed_rate) {
        std::fprintf(stderr, "%s: output type '%s' is always %lu samples per second: -R %lu does not fit it",
                     DECODE_PROGRAM, options.type->name, static_cast<unsigned long>(fixed_rate),
                     static_cast<unsigned long>(options.output_rate));
        std::fprintf(stderr, "\nTry '%s --help' for more information.\n", DECODE_PROGRAM);
        return parse_result::usage_error;
    }
    if (options.plan != nullptr) return plan_usage(options, operands, operand_count, auto_asked);
    if (options.csv != nullptr && !options.identify && !(any_auto(options) && options.output_directory != nullptr)) {
        report_usage_error("%s", "--csv goes with --identify, or with --auto and -o: give --identify PATTERN ... "
                                 "--csv FILE, or --auto -o DIR PATTERN ... --csv FILE");
        return parse_result::usage_error;
    }
    if (options.identify) {
        if (options.output_directory != nullptr) {
            report_usage_error("%s", "--identify writes a report and no files: -o does not go with it");
            return parse_result::usage_error;
        }
        if (operand_count == 0) {
            report_usage_error("%s", "missing PATTERN: give the files to identify");
            return parse_result::usage_error;
        }
        return parse_result::run;
    }
    if (options.output_directory != nullptr) {
        if (operand_count == 0) {
            report_usage_error("%s", "missing PATTERN: give the files to decode into the -o directory");
            return parse_result::usage_error;
        }
        return parse_result::run;
    }
    if (operand_count > 2) {
        report_usage_error("too many operands, from '%s' on", operands[2]);
        return parse_result::usage_error;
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
    // Every operand, at most all the arguments.
    const auto operands = std::make_unique<char*[]>(static_cast<std::size_t>(argc) + 1);
    int operand_count = 0;
    switch (parse_options(argc, argv, options, operands.get(), operand_count)) {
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

    if (options.plan != nullptr) return decode_plan(options, configured_threads());
    if (options.identify) return identify_matches(operands.get(), operand_count, options, configured_threads());
    if (options.output_directory != nullptr && any_auto(options))
        return decode_settled_matches(operands.get(), operand_count, options, configured_threads());
    if (options.output_directory != nullptr)
        return decode_matches(operands.get(), operand_count, options, configured_threads());
    const bool to_standard_output = std::strcmp(options.output, STANDARD_OUTPUT_NAME) == 0;
    if (!to_standard_output && is_device_name(options.output)) {
        report(options.output, "is a device name on Windows, not a file: give another name, or - for standard output");
        return DECODE_FAILED;
    }
    if (to_standard_output) return decode_to_standard_output(options);
    return decode_to_file(options);
}

int refuse_to_start() {
    std::fprintf(stderr,
                 "%s: a standard input, output or error is closed, and the null device cannot be opened in its"
                 " place: nothing is decoded\n",
                 DECODE_PROGRAM);
    return DECODE_FAILED;
}
