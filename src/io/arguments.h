// Reading the numbers a user gives, on the command line or in the
// environment.
#pragma once

#include <cstdint>

// A whole number written only with digits (no sign, no spaces), within
// [low, high]; `value` is set only when it is one.
inline bool parse_whole_number(const char* text, std::uint32_t low, std::uint32_t high, std::uint32_t& value) {
    if (*text == '\0') return false;
    std::uint64_t number = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        number = number * 10 + static_cast<std::uint64_t>(*c - '0');
        if (number > high) return false;
    }
    if (number < low) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

// A decimal number: an optional sign, digits, and an optional point with
// more digits (no exponent, no spaces, whatever the locale), within
// [low, high]; `value` is set only when it is one.
inline bool parse_decimal(const char* text, double low, double high, double& value) {
    const char* c = text;
    const bool negative = *c == '-';
    if (*c == '-' || *c == '+') ++c;
    double number = 0.0;
    int digits = 0;
    for (; *c >= '0' && *c <= '9'; ++c, ++digits) {
        number = number * 10.0 + (*c - '0');
        if (number > 1e9) return false;
    }
    if (*c == '.') {
        ++c;
        double place = 0.1;
        for (; *c >= '0' && *c <= '9'; ++c, ++digits, place /= 10.0) number += (*c - '0') * place;
    }
    if (*c != '\0' || digits == 0) return false;
    if (negative) number = -number;
    if (number < low || number > high) return false;
    value = number;
    return true;
}
