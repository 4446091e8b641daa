#include "json/writer.h"

#include <cstring>
#include <string>

namespace sty {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
// The longest text of a 64-bit integer: a sign and 19 digits.
constexpr std::size_t longest_integer = 20;
// The longest escape of one byte: \u00XX, or the three bytes of U+FFFD.
constexpr std::size_t longest_escape = 6;
constexpr char replacement[] = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence that starts at text, or 0 when none does.
std::size_t utf8_length(const unsigned char* text, std::size_t left) {
    const unsigned char lead = text[0];
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; lowest = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; lowest = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; lowest = 0x10000; }
    else return 0;
    if (left < length) return 0;
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (text[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are no
    // characters.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

}  // namespace

char* JsonWriter::reserve(std::size_t count) {
    if (sizeof buffer_ - used_ < count) flush();
    return buffer_ + used_;
}

void JsonWriter::flush() {
    if (used_ > 0 && std::fwrite(buffer_, 1, used_, out_) != used_) failed_ = true;
    used_ = 0;
}

void JsonWriter::text(std::string_view text) {
    while (!text.empty()) {
        if (used_ == sizeof buffer_) flush();
        const std::size_t count = std::min(text.size(), sizeof buffer_ - used_);
        std::memcpy(buffer_ + used_, text.data(), count);
        used_ += count;
        text.remove_prefix(count);
    }
}

void JsonWriter::integer(std::int64_t value) {
    LineWriter line(reserve(longest_integer));
    line.number(value);
    commit(line.end());
}

void LineWriter::number(std::int64_t value) {
    auto magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *at_++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[longest_integer];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    while (count > 0) *at_++ = digits[--count];
}

void LineWriter::hex(const std::uint8_t* bytes, std::size_t count) {
    *at_++ = '"';
    for (std::size_t i = 0; i < count; ++i) {
        *at_++ = hex_digits[bytes[i] >> 4];
        *at_++ = hex_digits[bytes[i] & 0xF];
    }
    *at_++ = '"';
}

void JsonWriter::string(std::string_view value) {
    character('"');
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    for (std::size_t i = 0; i < value.size();) {
        char* out = reserve(longest_escape);
        const unsigned char c = bytes[i];
        const std::size_t length = utf8_length(bytes + i, value.size() - i);
        if (length == 0) {
            std::memcpy(out, replacement, 3);
            out += 3;
            ++i;
        } else if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            *out++ = '\\';
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = hex_digits[c >> 4];
            *out++ = hex_digits[c & 0xF];
            ++i;
        } else {
            std::memcpy(out, bytes + i, length);
            out += length;
            i += length;
        }
        used_ = static_cast<std::size_t>(out - buffer_);
    }
    character('"');
}

void JsonWriter::code_points(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] < 0x80) {
            text += static_cast<char>(bytes[i]);
        } else {
            text += static_cast<char>(0xC0 | bytes[i] >> 6);
            text += static_cast<char>(0x80 | (bytes[i] & 0x3F));
        }
    }
    string(text);
}

void JsonWriter::hex(const std::uint8_t* bytes, std::size_t count) {
    character('"');
    hex_piece(bytes, count);
    character('"');
}

void JsonWriter::hex_piece(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char* out = reserve(2);
        out[0] = hex_digits[bytes[i] >> 4];
        out[1] = hex_digits[bytes[i] & 0xF];
        used_ += 2;
    }
}

JsonWriter& JsonObject::key(std::string_view name) {
    if (!first_) out_.text(", ");
    first_ = false;
    out_.character('"');
    out_.text(name);
    out_.text("\": ");
    return out_;
}

}  // namespace sty
