/*
 * Parses the command line into one decode_options and runs one of six paths: a plan decode, an
 * identification report, a batch with automatic settling, a plain batch, or a single file decoded
 * to standard output or to a named file. parse_options reads every item through option_reader and
 * stores values through set_option_value, gathering operands as it goes. Only after the last
 * option does it check which combinations fit, leaving --plan to plan_usage. run_sorvel_decode
 * then switches on its result and hands the run on. Every usage error prints its message followed
 * by a pointer to --help before the usage-error status is returned.
 */
#include "sorvel-decode/command_line.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "codec/adpcm.h"
#include "io/arguments.h"
#include "io/files.h"
#include "io/options.h"
#include "io/workers.h"
#include "sorvel-decode/auto_batch.h"
#include "sorvel-decode/batch.h"
#include "sorvel-decode/decode.h"
#include "sorvel-decode/identify_report.h"
#include "sorvel-decode/output_types.h"

using namespace sorvel::codec;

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
// Quoted so the pattern reaches the program unexpanded by the shell, and its ** keeps the meaning
// of any depth of folders.
#define TREE_PATTERN "'lib/**/*.vox'"
#define EXAMPLES                                                      \
    "  Sorvel-decode prompt.vox - | aplay\n"                          \
    "Examples:\n"                                                     \
    "  Sorvel-decode -t ulaw.wav -o wav 'prompts/*.vox'\n"            \
    "  Sorvel-decode -a multiply -t sln16 -o pbx 'sox-made/*.vox'\n"  \
    "  Sorvel-decode --identify --csv library.csv 'prompts/*.vox'\n"  \
    "  Sorvel-decode --auto -t ulaw.wav -o wav 'unknown/*.vox'\n"
#endif

// TREE_PATTERN and EXAMPLES are joined in by string-literal concatenation, so the help is one
// constant that -h prints with fputs.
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

// usage_error means the message has already been printed; help and version are printed by the
// caller, which returns the success status for them.
enum class parse_result { run, help, version, usage_error };

// Says what is wrong with the command line; false, for set_option_value to
// return.
bool report_usage_error(const char* problem, const char* argument) {
    // `problem` is the format and `argument` is its one %s. Callers with a fixed text pass "%s"
    // and the text as the argument, so a % inside the text is printed as it stands.
    std::fprintf(stderr, "%s: ", DECODE_PROGRAM);
    std::fprintf(stderr, problem, argument);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", DECODE_PROGRAM);
    return false;
}

// The same report as a parse_result, so that parse_options can return it in one statement.
parse_result usage_error(const char* problem, const char* argument) {
    report_usage_error(problem, argument);
    return parse_result::usage_error;
}

// An option letter that is not one: alone ("-x") it is named as an option;
// in a group ("-f-", "-fx") the group is named too, since "-" or "x" alone
// is not what was typed.
parse_result unknown_letter(const char* argument, char flag) {
    // A one-character string, so the letter can go through the %s of the message.
    const char unknown[2] = {flag, '\0'};
    // "-x" with flag 'x' meets both tests and reads "unknown option '-x'". "-fx" fails the first
    // test and goes on to name the letter and the group. That needs two arguments, so usage_error
    // cannot be used.
    if (argument[1] == flag && argument[2] == '\0') return usage_error("unknown option '-%s'", unknown);
    std::fprintf(stderr, "%s: unknown option letter '%s' in '%s'", DECODE_PROGRAM, unknown, argument);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", DECODE_PROGRAM);
    return parse_result::usage_error;
}

// Ids start at 256, so they never meet the short options, whose ids are their letters.
enum long_option { VERSION_OPTION = 256, IDENTIFY_OPTION, AUTO_OPTION, PLAN_OPTION, CSV_OPTION };

// Each short option's id is its letter, and -h also has the spelling --help. Options marked
// takes::value reach set_option_value with their value.
constexpr option_spec OPTIONS[] = {
    {"-r", nullptr, takes::value, 'r'}, {"-R", nullptr, takes::value, 'R'}, {"-i", nullptr, takes::value, 'i'},
    {"-t", nullptr, takes::value, 't'}, {"-e", nullptr, takes::value, 'e'}, {"-a", nullptr, takes::value, 'a'},
    {"-o", nullptr, takes::value, 'o'}, {"-f", nullptr, takes::none, 'f'},  {"-h", "--help", takes::none, 'h'},
    {nullptr, "--identify", takes::none, IDENTIFY_OPTION},  {nullptr, "--auto", takes::none, AUTO_OPTION},
    {nullptr, "--plan", takes::value, PLAN_OPTION},         {nullptr, "--csv", takes::value, CSV_OPTION},
    {nullptr, "--version", takes::none, VERSION_OPTION}};

// Stores one option's value, or reports a usage error and returns false. Every option that takes a
// value has a case except -o, so only -o reaches the code after the switch.
bool set_option_value(int option, const char* value, decode_options& options) {
    std::uint32_t number = 0;
    switch (option) {
    case PLAN_OPTION:
        options.plan = value;
        // Refused when empty or the standard-output name. The field is set either way, but the
        // usage error ends parsing.
        if (value[0] != '\0' && std::strcmp(value, STANDARD_OUTPUT_NAME) != 0) return true;
        return report_usage_error("%s", "--plan needs a file name: standard input is not read");
    case CSV_OPTION:
        options.csv = value;
        if (value[0] != '\0' && std::strcmp(value, STANDARD_OUTPUT_NAME) != 0) return true;
        return report_usage_error("%s", "--csv needs a file name: the rows already go to standard output");
    case 'r':
        // "auto" leaves the rate to identification and clears rate_given, while a number sets
        // rate_given. The last -r given therefore wins, and a later --auto leaves a given rate
        // alone.
        options.auto_rate = std::strcmp(value, "auto") == 0;
        options.rate_given = !options.auto_rate;
        if (options.auto_rate) return true;
        if (!parse_whole_number(value, MIN_DECODE_RATE, MAX_DECODE_RATE, options.rate))
            return report_usage_error("invalid rate '%s': give a whole number from 1000 to 192000", value);
        return true;
    case 'R':
        // -R has no auto. Its range excludes 0, so 0 keeps meaning that no output rate was given,
        // as checked after parsing and in open_input.
        if (!parse_whole_number(value, MIN_DECODE_RATE, MAX_DECODE_RATE, options.output_rate))
            return report_usage_error("invalid output rate '%s': give a whole number from 1000 to 192000", value);
        return true;
    case 'i':
        options.auto_step_index = std::strcmp(value, "auto") == 0;
        options.step_index_given = !options.auto_step_index;
        if (options.auto_step_index) return true;
        if (!parse_whole_number(value, MIN_STEP_INDEX, MAX_STEP_INDEX, number))
            return report_usage_error("invalid step index '%s': give a whole number from 0 to 48", value);
        // parse_whole_number has already held the value within the index range, so the narrowing
        // cast is exact.
        options.initial_step_index = static_cast<std::int32_t>(number);
        return true;
    case 't':
        for (const output_type& type : OUTPUT_TYPES) {
            if (std::strcmp(value, type.name) == 0) {
                // Points into OUTPUT_TYPES, so the type stays valid for the whole run. Only an
                // exact name matches.
                options.type = &type;
                return true;
            }
        }
        return report_usage_error("unknown output type '%s': give wav, ulaw.wav, alaw.wav, ulaw, alaw, sln or sln16",
                                  value);
    case 'e': {
        options.auto_encoding = std::strcmp(value, "auto") == 0;
        options.encoding_given = !options.auto_encoding;
        if (options.auto_encoding) return true;
        // format_by_option gives null for a name it does not know, which falls to the error below.
        if (const voice_format* format = format_by_option(value)) {
            options.encoding = format->encoding;
            return true;
        }
        report_usage_error("unknown input kind '%s': give adpcm, ulaw, alaw, pcm8, pcm16 or auto", value);
        return false;
    }
    case 'a':
        options.auto_arithmetic = std::strcmp(value, "auto") == 0;
        options.arithmetic_given = !options.auto_arithmetic;
        if (options.auto_arithmetic) return true;
        if (std::strcmp(value, "dialogic") != 0 && std::strcmp(value, "multiply") != 0)
            return report_usage_error("unknown arithmetic '%s': give dialogic, multiply or auto", value);
        // After the check only two spellings remain, so their first letter tells them apart.
        options.arithmetic = value[0] == 'd' ? adpcm_arithmetic::dialogic : adpcm_arithmetic::multiply;
        return true;
    default:
        break;
    }
    // Reached only by -o. A missing name and one too long for the file system both read as not
    // existing. Any other kind that is not a directory is refused, and `||` returns true only for
    // a directory.
    const path_kind kind = path_kind_of(value);
    if (kind == path_kind::directory) options.output_directory = value;
    if (kind == path_kind::missing || kind == path_kind::name_too_long)
        return report_usage_error("output directory '%s' does not exist", value);
    return kind == path_kind::directory || report_usage_error("output directory '%s' is not a directory", value);
}

// --plan takes every file and how to decode it from the plan: -o is
// needed, and patterns and the choices of a file's settings do not go with
// it.
parse_result plan_usage(const decode_options& options, char** operands, int operand_count, bool auto_asked) {
    // The checks run in this order, so with several conflicts the first one listed is the one
    // reported.
    if (options.identify)
        return usage_error("%s", "--plan decodes the files a plan names: --identify does not go with it");
    if (options.csv != nullptr) return usage_error("%s", "--plan decodes as the plan says: --csv does not go with it");
    // any_auto catches "-e auto" and the like, which set an auto flag but no given flag.
    // auto_asked catches --auto even when -e, -a, -i and -r were all given and it left nothing to
    // auto.
    if (auto_asked || any_auto(options) || options.encoding_given || options.arithmetic_given ||
        options.step_index_given || options.rate_given) {
        return usage_error("%s",
                           "--plan gives each file's kind, index and rate: -e, -a, -i, -r and --auto do not "
                           "go with it (edit the plan)");
    }
    // Names the first operand, since every operand is out of place here.
    if (operand_count > 0)
        return usage_error("--plan names the files to decode: no PATTERN goes with it, from '%s' on", operands[0]);
    if (options.output_directory == nullptr)
        return usage_error("%s", "--plan needs -o DIR: the directory to decode the files into");
    return parse_result::run;
}

// Short options may be grouped (-fr 8000) and their values attached
// (-r8000); options may come after the operands; "--" ends them.
// The operands are gathered in `operands` (argv's own pointers, in order);
// with -o every one is a pattern, otherwise there must be two.
parse_result parse_options(int argc, char** argv, decode_options& options, char** operands, int& operand_count) {
    operand_count = 0;
    bool auto_asked = false;
    option_reader reader{argc, argv, OPTIONS, std::size(OPTIONS), false};
    // Each item is an operand, an unknown option, an option missing its value, or a known option;
    // the loop ends only at the end of the arguments.
    for (option_item item; (item = read_option(reader)).kind != option_read::end;) {
        if (item.kind == option_read::operand) {
            // The caller sized `operands` to one slot per argument plus one, so even an
            // all-operand command line fits.
            operands[operand_count++] = item.argument;
            continue;
        }
        // `letter` is set for an unknown letter inside a group; otherwise the whole argument is
        // unknown.
        if (item.kind == option_read::unknown && item.letter != nullptr)
            return unknown_letter(item.argument, *item.letter);
        if (item.kind == option_read::unknown) return usage_error("unknown option '%s'", item.argument);
        if (item.kind == option_read::missing_value) return usage_error("option '%s' needs a value", item.spelled);
        // The checks below are separate ifs, so an option carrying a value still reaches
        // set_option_value at the end of the loop.
        const int id = item.option->id;
        // Returns at once: arguments after -h or --version are not read, so an error among them is
        // not reported.
        if (id == 'h') return parse_result::help;
        if (id == VERSION_OPTION) return parse_result::version;
        if (id == 'f') options.replace = true;
        if (id == IDENTIFY_OPTION) options.identify = true;
        if (id == AUTO_OPTION) {
            // What the user gave, before or after, stays as given.
            options.auto_encoding = !options.encoding_given;
            options.auto_arithmetic = !options.arithmetic_given;
            options.auto_step_index = !options.step_index_given;
            // With "-r 8000 --auto", rate_given is true, so auto_rate stays false. With "--auto -r
            // 8000", auto_rate is set here and then cleared when the value is stored.
            options.auto_rate = !options.rate_given;
            auto_asked = true;
        }
        if (item.value != nullptr && !set_option_value(id, item.value, options)) return parse_result::usage_error;
    }
    // Checked after every option, so -t and -R may come in either order. A fixed_rate of 0 means
    // the type follows the input's rate. For a type fixed at 16000, -R 8000 is refused and -R
    // 16000 is accepted. The message has two values, so usage_error cannot carry it.
    const std::uint32_t fixed_rate = options.type->fixed_rate;
    if (fixed_rate != 0 && options.output_rate != 0 && options.output_rate != fixed_rate) {
        std::fprintf(stderr, "%s: output type '%s' is always %lu samples per second: -R %lu does not fit it",
                     DECODE_PROGRAM, options.type->name, static_cast<unsigned long>(fixed_rate),
                     static_cast<unsigned long>(options.output_rate));
        std::fprintf(stderr, "\nTry '%s --help' for more information.\n", DECODE_PROGRAM);
        return parse_result::usage_error;
    }
    // --plan is checked before the other combinations, so its own messages come first.
    if (options.plan != nullptr) return plan_usage(options, operands, operand_count, auto_asked);
    // --csv is accepted with --identify, or with -o and any auto setting; "-e auto" alone counts
    // as auto.
    if (options.csv != nullptr && !options.identify && !(any_auto(options) && options.output_directory != nullptr))
        return usage_error("%s",
                           "--csv goes with --identify, or with --auto and -o: give --identify PATTERN ... "
                           "--csv FILE, or --auto -o DIR PATTERN ... --csv FILE");
    if (options.identify) {
        if (options.output_directory != nullptr)
            return usage_error("%s", "--identify writes a report and no files: -o does not go with it");
        if (operand_count == 0) return usage_error("%s", "missing PATTERN: give the files to identify");
        return parse_result::run;
    }
    if (options.output_directory != nullptr) {
        if (operand_count == 0)
            return usage_error("%s", "missing PATTERN: give the files to decode into the -o directory");
        return parse_result::run;
    }
    // Without -o and --identify, exactly two operands are needed: INPUT and OUTPUT.
    if (operand_count > 2) return usage_error("too many operands, from '%s' on", operands[2]);
    if (operand_count < 2) return usage_error("%s", operand_count == 0 ? "missing INPUT and OUTPUT" : "missing OUTPUT");
    // Only INPUT is refused as standard input. OUTPUT may be that name, which later means writing
    // to standard output.
    if (std::strcmp(operands[0], STANDARD_OUTPUT_NAME) == 0)
        return usage_error("%s", "INPUT must be a file: standard input is not read");
    if (operands[1][0] == '\0')
        return usage_error("%s", "OUTPUT is an empty name: give a file name, or - for standard output");
    options.input = operands[0];
    options.output = operands[1];
    return parse_result::run;
}

}  // namespace

// parse_options has already refused conflicting combinations, so this order of tests mainly splits
// -o into the auto and plain batches. Each branch asks configured_threads for its worker count.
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
    // Checked only for a named output file: standard output is written through its descriptor, not
    // by name.
    if (!to_standard_output && is_device_name(options.output)) {
        report(options.output, "is a device name on Windows, not a file: give another name, or - for standard output");
        return DECODE_FAILED;
    }
    if (to_standard_output) return decode_to_standard_output(options);
    return decode_to_file(options);
}

// Writes straight to stderr and returns the failure status, not the usage status.
int refuse_to_start() {
    std::fprintf(stderr,
                 "%s: a standard input, output or error is closed, and the null device cannot be opened in its"
                 " place: nothing is decoded\n",
                 DECODE_PROGRAM);
    return DECODE_FAILED;
}
