#include "io/temporary_names.h"

#include <cstdio>

namespace {

constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr std::size_t HASH_DIGITS = 8;
constexpr std::size_t MACHINE_DIGITS = 4;
constexpr std::size_t MAX_NUMBER_DIGITS = 10;  // a 32-bit number

// FNV-1a, 32 bits: short, and spreads names that differ in one byte.
std::uint32_t name_hash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// The first TEMPORARY_PREFIX_BYTES of a name, never ending inside a UTF-8
// character (a file system that checks names would refuse the broken one).
std::string_view name_prefix(std::string_view name) {
    if (name.size() <= TEMPORARY_PREFIX_BYTES) return name;
    std::size_t cut = TEMPORARY_PREFIX_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// Reads the decimal number that ends just before `end` in `text`; `start` is
// where its digits begin. False without digits, with a leading zero or past
// 32 bits.
bool number_before(std::string_view text, std::size_t end, std::size_t& start, std::uint32_t& value) {
    start = end;
    while (start > 0 && end - start < MAX_NUMBER_DIGITS + 1 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    const std::size_t digits = end - start;
    if (digits == 0 || digits > MAX_NUMBER_DIGITS || (digits > 1 && text[start] == '0')) return false;
    std::uint64_t number = 0;
    for (std::size_t i = start; i < end; ++i) number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (number > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The parts of a name of the form ".<prefix>~<hash><machine>.<pid>-<counter>.tmp".
struct temporary_parts {
    std::uint32_t machine = 0;
    std::uint32_t pid = 0;
    std::uint32_t counter = 0;
};

bool parse_temporary(std::string_view entry, temporary_parts& parts) {
    if (entry.size() > TEMPORARY_NAME_BYTES || entry.empty() || entry[0] != '.') return false;
    if (entry.size() < TEMPORARY_SUFFIX.size() ||
        entry.substr(entry.size() - TEMPORARY_SUFFIX.size()) != TEMPORARY_SUFFIX)
        return false;
    std::size_t at = entry.size() - TEMPORARY_SUFFIX.size();
    std::size_t start = 0;
    if (!number_before(entry, at, start, parts.counter) || start == 0 || entry[start - 1] != '-') return false;
    at = start - 1;
    if (!number_before(entry, at, start, parts.pid) || start == 0 || entry[start - 1] != '.') return false;
    at = start - 1;
    constexpr std::size_t tag_digits = HASH_DIGITS + MACHINE_DIGITS;
    if (at < tag_digits + 2 || entry[at - tag_digits - 1] != '~') return false;
    std::uint32_t machine = 0;
    for (std::size_t i = at - tag_digits; i < at; ++i) {
        if (!is_lower_hex(entry[i])) return false;
        if (i >= at - MACHINE_DIGITS)
            machine = machine << 4 | static_cast<std::uint32_t>(entry[i] <= '9' ? entry[i] - '0' : entry[i] - 'a' + 10);
    }
    parts.machine = machine;
    return true;
}

}  // namespace

std::uint32_t machine_tag(std::string_view system, std::string_view host_name) {
    std::string both(system);
    both += ':';
    both.append(host_name);
    const std::uint32_t hash = name_hash(both);
    return (hash ^ hash >> 16) & 0xFFFFu;
}

std::string temporary_name(std::string_view output_name, std::uint32_t machine, std::uint32_t pid,
                           std::uint32_t counter) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "~%08lx%04lx.%lu-%lu.tmp", static_cast<unsigned long>(name_hash(output_name)),
                  static_cast<unsigned long>(machine & 0xFFFFu), static_cast<unsigned long>(pid),
                  static_cast<unsigned long>(counter));
    std::string name(1, '.');
    name.append(name_prefix(output_name));
    name.append(tail);
    return name;
}

bool temporary_of_output(std::string_view entry, std::string_view output_name, std::uint32_t machine,
                         std::uint32_t& pid) {
    temporary_parts parts;
    if (!parse_temporary(entry, parts) || parts.machine != machine) return false;
    if (entry != temporary_name(output_name, machine, parts.pid, parts.counter)) return false;
    pid = parts.pid;
    return true;
}

bool leftover_candidates::listed(const std::string& directory) {
    for (const std::string& seen : directories_listed)
        if (seen == directory) return true;
    directories_listed.push_back(directory);
    return false;
}

void leftover_candidates::offer(const std::string& directory, std::string_view name, std::uint32_t machine) {
    temporary_parts parts;
    if (parse_temporary(name, parts) && parts.machine == machine) names.emplace_back(directory, std::string(name));
}
