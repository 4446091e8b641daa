// Small text writers shared by the formatters: a few character stores in
// place of a formatted print, since the formatters sit on the event listing's
// hot path.
#pragma once

#include <cstdint>

namespace sty {

// The character whose code is the low 8 bits of base + offset; the keyboard's
// digit codes step through the character set this way, also past '9' and
// below '0'.
inline char char_at(char base, int offset) {
    return static_cast<char>(static_cast<std::uint8_t>(base + offset));
}

// Writes value in decimal (a minus sign for negatives, no padding) and returns
// the position after the last digit; no terminator is written.
inline char* write_decimal(char* out, std::int32_t value) {
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// Writes value with at least two digits, zero-filled ("%02d").
inline char* write_decimal_2(char* out, std::int32_t value) {
    if (value >= 0 && value < 10) *out++ = '0';
    return write_decimal(out, value);
}

// Copies a zero-terminated text and returns the position of its terminator.
inline char* write_text(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    *out = '\0';
    return out;
}

}  // namespace sty
