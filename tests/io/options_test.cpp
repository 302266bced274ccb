// The option reader both programs read their arguments with, on a table of
// its own: what each argument turns into, step by step, for the spellings
// that neither program's table happens to show.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "io/options.h"

namespace {

constexpr option_spec TABLE[] = {{"-n", nullptr, takes::none, 'n'},     {"-r", nullptr, takes::value, 'r'},
                                 {"-t", nullptr, takes::digits, 't'},   {nullptr, "--all", takes::none, 1},
                                 {nullptr, "--csv", takes::value, 2},   {"-h", "--help", takes::none, 'h'},
                                 {nullptr, "--csv-rows", takes::none, 3}};

// Each step as "operand a", "-r=8000", "-n", "unknown -x of -nx",
// "unknown --bad", "missing -r".
std::string reading(std::vector<std::string> arguments) {
    std::vector<char*> argv{const_cast<char*>("prog")};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    option_reader reader{static_cast<int>(argv.size()), argv.data(), TABLE, std::size(TABLE), false};
    std::string steps;
    for (option_item item; (item = read_option(reader)).kind != option_read::end;) {
        if (!steps.empty()) steps += ", ";
        switch (item.kind) {
        case option_read::end:
            break;
        case option_read::operand:
            steps += std::string("operand ") + item.argument;
            break;
        case option_read::option:
            steps += item.spelled;
            if (item.value != nullptr) steps += std::string("=") + item.value;
            break;
        case option_read::unknown:
            steps += "unknown ";
            steps += item.letter != nullptr ? std::string("-") + *item.letter + " of " + item.argument : item.argument;
            break;
        case option_read::missing_value:
            steps += std::string("missing ") + item.spelled;
            break;
        }
    }
    return steps;
}

struct reading_case {
    std::vector<std::string> arguments;
    const char* steps;
};

TEST(OptionReader, ReadsEachSpellingAsTheProgramsHaveAlwaysRead) {
    const reading_case cases[] = {
        // A value is the rest of its group, or the next argument whatever it
        // looks like.
        {{"-nr8000n", "a"}, "-n, -r=8000n, operand a"},
        {{"-nr", "-n"}, "-n, -r=-n"},
        {{"-r", "--"}, "-r=--"},
        {{"-n", "-r"}, "-n, missing -r"},
        // -t's digits are its value only when written onto it.
        {{"-t", "250"}, "-t, operand 250"},
        {{"-tn", "-t0", "-t25x"}, "-t, -n, -t=0, -t=25x"},
        {{"-nt"}, "-n, -t"},
        // Long names: exact, "=" only for one that takes a value, and an
        // empty value is a value.
        {{"--csv=", "--csv", "x"}, "--csv=, --csv=x"},
        {{"--csv=a=b"}, "--csv=a=b"},
        {{"--all=yes"}, "unknown --all=yes"},
        {{"--al"}, "unknown --al"},
        {{"--alll"}, "unknown --alll"},
        {{"--csv-rows", "--help"}, "--csv-rows, --help"},
        {{"--csv"}, "missing --csv"},
        {{"-h", "--help"}, "-h, --help"},
        // A long name has no letter, and a letter no long name.
        {{"-a"}, "unknown -a of -a"},
        {{"--n"}, "unknown --n"},
        {{"-n-"}, "-n, unknown -- of -n-"},
        // Operands: anywhere, a lone "-", everything after "--".
        {{"a", "-n", "-", "b"}, "operand a, -n, operand -, operand b"},
        {{"--", "-n", "--", "--all"}, "operand -n, operand --, operand --all"},
        {{"-n", "--"}, "-n"},
        {{}, ""},
    };
    for (const reading_case& c : cases) {
        std::string arguments;
        for (const std::string& argument : c.arguments) arguments += " '" + argument + "'";
        EXPECT_EQ(reading(c.arguments), c.steps) << arguments;
    }
}

// An unknown letter ends its group: what follows it is not read as options.
TEST(OptionReader, AnUnknownLetterEndsItsGroup) { EXPECT_EQ(reading({"-xn", "a"}), "unknown -x of -xn, operand a"); }

}  // namespace
