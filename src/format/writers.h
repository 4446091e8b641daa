// Small text writers: a few character stores in place of a formatted print,
// for the formatters and the dump's most frequent lines (events, offset words,
// hex rows), which are printed millions of times on a large file. Each writes
// at out and returns the position after what it wrote; none writes a
// terminator unless it says so. Each matches the printf conversion it is
// named after, for every value of its argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sty {

// The character whose code is the low 8 bits of base + offset; the keyboard's
// digit codes step through the character set this way, also past '9' and
// below '0'.
inline char char_at(char base, int offset) {
    return static_cast<char>(static_cast<std::uint8_t>(base + offset));
}

// "%0Nd": a minus sign for negatives, then the digits, zero-filled so that
// sign and digits take at least width characters.
inline char* write_decimal_width(char* out, std::int32_t value, int width) {
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
        --width;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    for (int pad = width - count; pad > 0; --pad) *out++ = '0';
    while (count > 0) *out++ = digits[--count];
    return out;
}

// "%d".
inline char* write_decimal(char* out, std::int32_t value) {
    return write_decimal_width(out, value, 1);
}

// "%02d".
inline char* write_decimal_2(char* out, std::int32_t value) {
    return write_decimal_width(out, value, 2);
}

// "%0NX": upper-case hexadecimal, zero-filled to at least width digits.
inline char* write_hex(char* out, std::uint32_t value, int width) {
    constexpr char hex_digits[] = "0123456789ABCDEF";
    char digits[8];
    int count = 0;
    do {
        digits[count++] = hex_digits[value & 0xFu];
        value >>= 4;
    } while (value != 0u);
    for (int pad = width - count; pad > 0; --pad) *out++ = '0';
    while (count > 0) *out++ = digits[--count];
    return out;
}

// "%Ns": text right-aligned in width columns; longer text is not cut. The
// text is copied first and then moved right, so that no separate length
// count runs over it.
inline char* write_right_aligned(char* out, const char* text, int width) {
    int length = 0;
    for (char c = text[0]; c != '\0'; c = text[length]) out[length++] = c;
    const int pad = width - length;
    if (pad <= 0) return out + length;
    for (int i = length - 1; i >= 0; --i) out[i + pad] = out[i];
    for (int i = 0; i < pad; ++i) out[i] = ' ';
    return out + width;
}

// "%-Ns": text left-aligned in width columns; longer text is not cut.
inline char* write_left_aligned(char* out, const char* text, int width) {
    const char* start = out;
    while (*text != '\0') *out++ = *text++;
    while (out - start < width) *out++ = ' ';
    return out;
}

// "%s" without a terminator.
inline char* write_chars(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    return out;
}

// "%s" of a string literal without a terminator, as one copy of known size.
template <std::size_t N>
inline char* write_literal(char* out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + (N - 1);
}

// Copies a zero-terminated text and returns the position of its terminator.
inline char* write_text(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    *out = '\0';
    return out;
}

}  // namespace sty
