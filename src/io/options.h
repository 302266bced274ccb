// Reading a program's options from its arguments, the same way for both
// programs: short options grouped (-nw), a value written onto its letter
// (-r8000) or the next argument (-r 8000); long options as --name, a value
// as --name=VALUE or --name VALUE; options before or after the operands;
// "--" ends them; a lone "-" is an operand.
#pragma once

#include <cstddef>

// How an option takes its value.
enum class takes : unsigned char {
    none,    // a flag: -n, --identify
    value,   // -r 8000, -r8000, --csv FILE, --csv=FILE
    digits,  // only written onto the letter, when a digit follows it: -t, -t250
};

// One option a program knows: its letter ("-r") and long name ("--csv"),
// either nullptr when it has none, and the program's own number for it (its
// letter, as getopt's; past the letters for a long name alone).
struct option_spec {
    const char* letter;
    const char* name;
    takes takes_value;
    int id;
};

enum class option_read : unsigned char { end, operand, option, unknown, missing_value };

// One step of the reading; every pointer is into the arguments or the
// program's table, and outlives the reading.
struct option_item {
    option_read kind = option_read::end;
    char* argument = nullptr;             // the operand, or the option's argument
    const option_spec* option = nullptr;  // with option and missing_value
    const char* spelled = "";             // the option as written: "-r", "--plan"
    const char* value = nullptr;          // nullptr for a flag
    const char* letter = nullptr;         // with unknown: the unknown letter of a group
};

struct option_reader {
    int argc;
    char** argv;
    const option_spec* options;
    std::size_t option_count;
    // After the first operand, an argument that names an existing file is
    // that file, even one spelled like an option ("-n.wav").
    bool existing_file_is_operand;
    int next = 1;
    const char* group = nullptr;  // letters of a group still to read
    bool ended = false;           // after "--"
    bool operand_read = false;
};

// The next option or operand.
option_item read_option(option_reader& reader);
