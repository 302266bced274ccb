#include "io/options.h"

#include <cstring>

#include "io/paths.h"

namespace {

// The value written onto the option, else the next argument.
option_item with_value(option_reader& reader, option_item item, const char* attached) {
    item.value = attached != nullptr ? attached : reader.next < reader.argc ? reader.argv[reader.next++] : nullptr;
    if (item.value == nullptr) item.kind = option_read::missing_value;
    return item;
}

// Only an option that takes a value has the "--name=VALUE" form.
option_item read_long(option_reader& reader, char* argument) {
    for (const option_spec* option = reader.options; option != reader.options + reader.option_count; ++option) {
        const std::size_t length = option->name != nullptr ? std::strlen(option->name) : 0;
        if (length == 0 || std::strncmp(argument, option->name, length) != 0) continue;
        const char* rest = argument + length;
        const option_item item{option_read::option, argument, option, option->name};
        if (*rest == '\0' && option->takes_value != takes::value) return item;
        if (*rest == '\0') return with_value(reader, item, nullptr);
        if (*rest == '=' && option->takes_value == takes::value) return with_value(reader, item, rest + 1);
    }
    return {option_read::unknown, argument};
}

// A letter that takes a value ends its group.
option_item read_letter(option_reader& reader, char* argument) {
    const char* letter = reader.group++;
    for (const option_spec* option = reader.options; option != reader.options + reader.option_count; ++option) {
        if (option->letter == nullptr || option->letter[1] != *letter) continue;
        const option_item item{option_read::option, argument, option, option->letter};
        const bool digit = *reader.group >= '0' && *reader.group <= '9';
        if (option->takes_value == takes::none || (option->takes_value == takes::digits && !digit)) return item;
        const char* attached = *reader.group != '\0' ? reader.group : nullptr;
        reader.group = nullptr;
        return with_value(reader, item, attached);
    }
    reader.group = nullptr;
    return {option_read::unknown, argument, nullptr, "", nullptr, letter};
}

}  // namespace

option_item read_option(option_reader& reader) {
    if (reader.group != nullptr && *reader.group != '\0') return read_letter(reader, reader.argv[reader.next - 1]);
    while (reader.next < reader.argc) {
        char* argument = reader.argv[reader.next++];
        const bool option =
            !reader.ended && argument[0] == '-' && argument[1] != '\0' &&
            !(reader.existing_file_is_operand && reader.operand_read && path_kind_of(argument) != path_kind::missing);
        if (!option) {
            reader.operand_read = true;
            return {option_read::operand, argument};
        }
        if (argument[1] != '-') {
            reader.group = argument + 1;
            return read_letter(reader, argument);
        }
        if (argument[2] != '\0') return read_long(reader, argument);
        reader.ended = true;
    }
    return {};
}
