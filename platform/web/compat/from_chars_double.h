// Emscripten 3.1.6's libc++ has std::from_chars for integers only; the engine also parses
// doubles with it. The web build force-includes this overload, built on strtod (the C
// locale, which is the only one a wasm program has), kept to from_chars's own rules: no
// leading space or plus sign, no hex prefix, and the value untouched on any error.
#pragma once

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    if (first == last || std::isspace(static_cast<unsigned char>(*first)) || *first == '+') {
        return {first, errc::invalid_argument};
    }
    std::string text(first, last);
    // "0x1p3" is a zero followed by other text to from_chars.
    const size_t digits = text[0] == '-' ? 1 : 0;
    if (text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X')) {
        text.resize(digits + 1);
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    value = parsed;
    return {stop, errc{}};
}

}  // namespace std
