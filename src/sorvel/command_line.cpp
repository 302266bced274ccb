#include "sorvel/command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "io/console.h"
#include "io/arguments.h"
#include "io/files.h"
#include "io/options.h"
#include "io/process.h"
#include "io/standard_streams.h"
#include "io/workers.h"
#include "sorvel/batch.h"
#include "sorvel/conversion.h"
#include "sorvel/piped_conversion.h"

namespace {

constexpr char BANNER[] =
    "Sorvel 16-bit PCM WAV to Dialogic VOX ADPCM converter, "
    "Copyright (C) 2026 the Sorvel developers\n";
constexpr char USAGE[] = "\aUsage: Sorvel filename\n";
constexpr char EXAMPLE[] = "Example: Sorvel *.wav\n";
constexpr char VERSION_LINE[] = "Sorvel %s\n";

// The help's patterns as typed at a prompt: cmd hands quotes on to the
// program, which expands patterns itself, so none are needed there.
#if defined(_WIN32)
#define TREE_PATTERN "lib\\**\\*.wav"
#define MASTERS_PATTERN "masters\\*.wav"
#else
#define TREE_PATTERN "'lib/**/*.wav'"
#define MASTERS_PATTERN "'masters/*.wav'"
#endif

// The usage with the options, for -h and after a usage error.
constexpr char OPTIONS_USAGE[] =
    "Usage: Sorvel [-r RATE] [-n] [-o DIR] [-s] [-v] [--] pattern ...\n"
    "       Sorvel [-r RATE] [-n] [-s] [-v] - < in.wav > out.vox\n"
    "       Sorvel [-l LEVEL] [-b] [-t[MS]] [-e ENCODING] [-w] [option ...] pattern ... | -\n"
    "Converts every wave file each pattern matches into a VOX file, beside it\n"
    "unless -o is given. Options may come before or after the patterns. With\n"
    "-, converts the wave file on standard input (a pipe too) into VOX data on\n"
    "standard output, and every message goes to standard error.\n"
    "\n"
    "  -r RATE    mix each file to mono and resample it to RATE samples per second,\n"
    "             1000 to 192000, the rate the voice board plays (6000 or 8000)\n"
    "  -n         scale each file so that its loudest sample is at -1 dBFS\n"
    "  -l LEVEL   scale each file so that its active speech level (ITU-T P.56) is\n"
    "             LEVEL dBm0, -60 to 0 (prompts: -19), its peak at most -1 dBFS\n"
    "  -b         filter each file to the telephone band, 300 to 3400 Hz\n"
    "  -t[MS]     cut the silence at each file's start and end, leaving MS\n"
    "             milliseconds of it, 0 to 10000, written onto -t (-t250);\n"
    "             100 without\n"
    "  -e ENCODING\n"
    "             code the samples as adpcm (Dialogic ADPCM, the default), ulaw,\n"
    "             alaw, pcm8 (8-bit unsigned) or pcm16 (16-bit little-endian)\n"
    "  -w         write a WAV file, name.wav, instead of a headerless name.vox\n"
    "  -o DIR     write the outputs into DIR, an existing directory this user\n"
    "             may write into; with a pattern such as " TREE_PATTERN " (** is\n"
    "             any depth of folders), under the folders below lib, made as\n"
    "             needed\n"
    "  -s         strict, for scripts: say which names match no file, end with a\n"
    "             summary line, and exit with status 1 if any file was not\n"
    "             converted or any name matched nothing\n"
    "  -v         after each converted file, a line with its format, what was\n"
    "             done to it and how long the output plays\n"
    "  --         end of the options: every later argument is a pattern\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Without -r, -n, -l, -b or -t, each file must be 16-bit PCM and keeps its\n"
    "rate and channels. With any of them, 8-, 16-, 24- and 32-bit PCM, 32- and\n"
    "64-bit float, A-law and mu-law files with 1 to 64 channels are accepted.\n"
    "With -w, a file of several channels coded as ADPCM is mixed to mono.\n"
    "Example: Sorvel -r 8000 -o vox " MASTERS_PATTERN "\n";

constexpr std::uint32_t MIN_RATE = 1000;
constexpr std::uint32_t MAX_RATE = 192000;
constexpr double MIN_LEVEL_DBM0 = -60.0;
constexpr double MAX_LEVEL_DBM0 = 0.0;
constexpr std::uint32_t MAX_PAD_MS = 10000;

// Exit status of a usage error; 0 for everything else, as Sorvel has always
// ended, unless -s asks for 1 when something was not converted.
constexpr int USAGE_ERROR_STATUS = 2;

struct run_options {
    batch_options batch;
    // What is wrong with the command line: a format with one "%s" and its
    // argument.
    const char* problem = nullptr;
    const char* problem_argument = "";
};

enum class parse_result { run, help, version, usage_error };

parse_result usage_error(run_options& options, const char* problem, const char* argument) {
    options.problem = problem;
    options.problem_argument = argument;
    return parse_result::usage_error;
}

constexpr int VERSION_OPTION = 256;

constexpr option_spec OPTIONS[] = {
    {"-r", nullptr, takes::value, 'r'},  {"-n", nullptr, takes::none, 'n'},
    {"-l", nullptr, takes::value, 'l'},  {"-b", nullptr, takes::none, 'b'},
    {"-t", nullptr, takes::digits, 't'}, {"-e", nullptr, takes::value, 'e'},
    {"-w", nullptr, takes::none, 'w'},   {"-o", nullptr, takes::value, 'o'},
    {"-s", nullptr, takes::none, 's'},   {"-v", nullptr, takes::none, 'v'},
    {"-h", "--help", takes::none, 'h'},  {nullptr, "--version", takes::none, VERSION_OPTION}};

parse_result set_directory(const char* value, run_options& options) {
    const path_kind kind = path_kind_of(value);
    if (kind == path_kind::missing || kind == path_kind::name_too_long)
        return usage_error(options, "Directory '%s' does not exist.\n", value);
    if (kind != path_kind::directory) return usage_error(options, "'%s' is not a directory.\n", value);
    // Found now, not as every file fails to be written into it.
    if (!directory_writable(value)) return usage_error(options, "Directory '%s' is not writable.\n", value);
    options.batch.output_directory = value;
    return parse_result::run;
}

parse_result set_option(int id, const char* value, run_options& options) {
    auto& prepare = options.batch.prepare;
    if (id == 'h') return parse_result::help;
    if (id == VERSION_OPTION) return parse_result::version;
    if (id == 'o') return set_directory(value, options);
    if (id == 'n') prepare.normalise = true;
    if (id == 'b') prepare.band = true;
    if (id == 't') prepare.trim = true;
    if (id == 'w') options.batch.output.wave = true;
    if (id == 's') options.batch.strict = true;
    if (id == 'v') options.batch.verbose = true;
    if (id == 'r' && !parse_whole_number(value, MIN_RATE, MAX_RATE, prepare.rate))
        return usage_error(options, "Rate '%s' is not a whole number from 1000 to 192000.\n", value);
    if (id == 'l' && !parse_decimal(value, MIN_LEVEL_DBM0, MAX_LEVEL_DBM0, prepare.level_dbm0))
        return usage_error(options, "Level '%s' is not a number of dBm0 from -60 to 0.\n", value);
    if (id == 'l') prepare.set_level = true;
    // -t's pad, when given, is written onto it (-t250); any other letter
    // after -t is the next option (-tv).
    if (id == 't' && value != nullptr && !parse_whole_number(value, 0, MAX_PAD_MS, prepare.pad_ms))
        return usage_error(options, "Pad '%s' is not a whole number of milliseconds from 0 to 10000.\n", value);
    if (id == 'e' && !parse_output_encoding(value, options.batch.output.encoding))
        return usage_error(options, "Encoding '%s' is not adpcm, ulaw, alaw, pcm8 or pcm16.\n", value);
    return parse_result::run;
}

// Options may stand anywhere before "--", as in GNU tools; but an argument
// after a file name or pattern that names an existing file is that file, as
// every argument after the first name always was. The patterns are
// gathered, in order, into `patterns`.
parse_result parse_options(int argc, char** argv, run_options& options, std::vector<char*>& patterns) {
    option_reader reader{argc, argv, OPTIONS, std::size(OPTIONS), true};
    for (option_item item; (item = read_option(reader)).kind != option_read::end;) {
        if (item.kind == option_read::operand) {
            patterns.push_back(item.argument);
            continue;
        }
        // The letter, from the argument itself, which outlives the parse.
        if (item.kind == option_read::unknown && item.letter != nullptr)
            return usage_error(options, "Unknown option '-%.1s'.\n", item.letter);
        if (item.kind == option_read::unknown) return usage_error(options, "Unknown option '%s'.\n", item.argument);
        const int id = item.option->id;
        if (item.kind == option_read::missing_value)
            return usage_error(options,
                               id == 'r'   ? "Option '%s' needs a rate.\n"
                               : id == 'l' ? "Option '%s' needs a level.\n"
                               : id == 'e' ? "Option '%s' needs an encoding.\n"
                                           : "Option '%s' needs a directory.\n",
                               item.spelled);
        const parse_result set = set_option(id, item.value, options);
        if (set != parse_result::run) return set;
    }
    if (patterns.empty()) return usage_error(options, "%s", "No file name or pattern.\n");
    if (options.batch.prepare.normalise && options.batch.prepare.set_level)
        return usage_error(options, "%s", "Option '-l' does not go with '-n': each sets the level.\n");
    return parse_result::run;
}

bool names_standard_input(const std::vector<char*>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(), [](const char* name) { return std::strcmp(name, "-") == 0; });
}

// "-" reads one wave file from standard input and writes its VOX data to
// standard output: it must be the only name, goes without -o, and neither
// stream may be a terminal (no wave file comes from one, and VOX data
// would only garble it).
parse_result check_standard_streams(const std::vector<char*>& patterns, run_options& options) {
    if (patterns.size() > 1) return usage_error(options, "%s", "'-' (standard input) must be the only name.\n");
    if (options.batch.output_directory != nullptr)
        return usage_error(options, "%s", "Option '-o' does not go with '-': the output goes to standard output.\n");
    if (is_terminal(binary_standard_output()))
        return usage_error(options, "%s", "Standard output is a terminal: redirect it to a file or a pipe.\n");
    if (standard_input_is_terminal())
        return usage_error(options, "%s", "Standard input is a terminal: pipe a wave file into it.\n");
    return parse_result::run;
}

}  // namespace

// The version alone; everything else starts with the banner. A usage error
// is one line with the bell that says what is wrong, then the usage.
int run_sorvel(int argc, char** argv) {
    if (argc < 2) {
        print_text(BANNER);
        print_text(USAGE);
        print_text(EXAMPLE);
        return 0;
    }
    run_options options;
    std::vector<char*> patterns;
    parse_result parsed = parse_options(argc, argv, options, patterns);
    if (parsed == parse_result::version) {
        print_formatted(VERSION_LINE, SORVEL_VERSION);
        return 0;
    }
    // With "-", standard output carries the VOX data and nothing else.
    const bool standard_streams = names_standard_input(patterns);
    if (standard_streams) {
        console_use_standard_error();
        if (parsed == parse_result::run) parsed = check_standard_streams(patterns, options);
    }
    if (options.batch.strict)
        platform_run_unattended();
    else if (platform_window_of_its_own())
        // Files dropped on the program: a line for a dropped folder (which
        // holds no file the name matches) and a summary before the pause.
        options.batch.strict = true;
    print_text(BANNER);
    switch (parsed) {
    case parse_result::run:
    case parse_result::version:
        break;
    case parse_result::help:
        print_text(OPTIONS_USAGE);
        return 0;
    case parse_result::usage_error:
        // In a window of its own (files dropped on the program) the message
        // comes last, where the help would not push it out of sight.
        if (platform_window_of_its_own()) print_text(OPTIONS_USAGE);
        print_text("\a");
        print_formatted(options.problem, options.problem_argument);
        if (!platform_window_of_its_own()) print_text(OPTIONS_USAGE);
        return USAGE_ERROR_STATUS;
    }
    const run_tally tally =
        standard_streams
            ? convert_standard_input(options.batch)
            : convert_matches(patterns.data(), static_cast<int>(patterns.size()), options.batch, configured_threads());
    if (!options.batch.strict) return 0;
    print_tally(tally);
    return strict_status(tally);
}
