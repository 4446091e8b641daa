#include "json/writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <bit>
#include <cstring>

#include "output/output.h"

namespace sty {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
// The longest text of a 64-bit integer: a sign and 19 digits.
constexpr std::size_t longest_integer = 20;
// The longest escape of one byte: \u00XX, or the three bytes of U+FFFD.
constexpr std::size_t longest_escape = 6;
constexpr char replacement[] = "\xEF\xBF\xBD";

// "00" to "99", so that a number takes one division for two digits.
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// 10 to the power of each count of digits that a 64-bit number can have, less one.
constexpr std::array<std::uint64_t, 20> powers_of_ten = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) {
        p = power;
        power *= 10u;
    }
    return powers;
}();

// How a byte of a string is written: as it is (printable ASCII), escaped
// (a quote, a backslash, a control character or DEL, and in script data
// < > &), or as the start of a UTF-8 sequence to be checked (any byte from
// 0x80 on).
enum class ByteClass : std::uint8_t { plain, escaped, multibyte };
using ByteClasses = std::array<ByteClass, 256>;

constexpr ByteClasses document_classes = [] {
    ByteClasses classes{};
    for (std::size_t c = 0; c < 256; ++c) {
        if (c >= 0x80) {
            classes[c] = ByteClass::multibyte;
        } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            classes[c] = ByteClass::escaped;
        }
    }
    return classes;
}();

// Script data: also the characters that could end the script element or
// open a comment in it.
constexpr ByteClasses script_data_classes = [] {
    ByteClasses classes = document_classes;
    for (const char c : {'<', '>', '&'}) classes[static_cast<unsigned char>(c)] = ByteClass::escaped;
    return classes;
}();

const ByteClasses& byte_classes_for(JsonEscaping escaping) {
    return escaping == JsonEscaping::script_data ? script_data_classes : document_classes;
}

// U+2028 and U+2029, which end a line of a script, in UTF-8: E2 80 A8 and
// E2 80 A9.
bool is_script_line_break(const unsigned char* text, std::size_t length) {
    return length == 3 && text[0] == 0xE2 && text[1] == 0x80 && (text[2] == 0xA8 || text[2] == 0xA9);
}

// "\u2028" or "\u2029" at out, and the position after it.
char* write_line_break_escape(char* out, unsigned char last) {
    std::memcpy(out, last == 0xA8 ? "\\u2028" : "\\u2029", longest_escape);
    return out + longest_escape;
}

// The escape of a byte of class escaped, or of a C1 code point, at out,
// and the position after it: \" or \\, else \u00XX.
char* write_escape(char* out, unsigned char c) {
    *out++ = '\\';
    if (c == '"' || c == '\\') {
        *out++ = static_cast<char>(c);
        return out;
    }
    // Those of script data in lower case: \u003c, \u003e.
    if (c == '<' || c == '>') {
        std::memcpy(out, c == '<' ? "u003c" : "u003e", longest_escape - 1);
        return out + longest_escape - 1;
    }
    *out++ = 'u';
    *out++ = '0';
    *out++ = '0';
    *out++ = hex_digits[c >> 4];
    *out++ = hex_digits[c & 0xF];
    return out;
}

// The length of the run of plain bytes at the start of text.
std::size_t plain_length(const ByteClasses& classes, const unsigned char* text, std::size_t size) {
    std::size_t i = 0;
    while (i < size && classes[text[i]] == ByteClass::plain) ++i;
    return i;
}

// C1 controls, U+0080 to U+009F: escaped like the C0 controls, since a
// terminal that shows the document takes U+009B for the start of a control
// sequence as it takes ESC [.
constexpr std::uint32_t first_c1 = 0x80;
constexpr std::uint32_t last_c1 = 0x9F;

bool is_c1(std::uint32_t code) {
    return code >= first_c1 && code <= last_c1;
}

// The UTF-8 form of U+0080 to U+009F: C2 and a second byte of that value.
bool is_c1_form(const unsigned char* text, std::size_t length) {
    return length == 2 && text[0] == 0xC2 && is_c1(text[1]);
}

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

bool append_json_string(std::string& out, std::string_view text, JsonEscaping escaping) {
    const ByteClasses& classes = byte_classes_for(escaping);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_length(bytes + at, text.size() - at);
        if (length == 0) return false;
        at += length;
    }
    out += '"';
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = bytes[at];
        char escape[longest_escape];
        if (classes[c] == ByteClass::escaped) {
            out.append(escape, static_cast<std::size_t>(write_escape(escape, c) - escape));
        } else if (escaping == JsonEscaping::script_data && classes[c] == ByteClass::multibyte &&
                   is_script_line_break(bytes + at, utf8_length(bytes + at, text.size() - at))) {
            out.append(escape, static_cast<std::size_t>(write_line_break_escape(escape, bytes[at + 2]) - escape));
            at += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return true;
}

char* JsonWriter::reserve(std::size_t count) {
    if (sizeof buffer_ - used_ < count) flush();
    return buffer_ + used_;
}

void JsonWriter::flush() {
    std::size_t written = 0;
    // Straight to the stream's file, past its own buffer (emptied first, so
    // that the order holds), which would only copy every byte once more.
    if (const int file = used_ > 0 ? fileno(out_) : -1; file >= 0 && std::fflush(out_) == 0) {
        while (written < used_) {
            const ssize_t count = ::write(file, buffer_ + written, used_ - written);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            written += static_cast<std::size_t>(count);
        }
    }
    // A stream without a file, and what a failed write left: through the
    // stream, which then holds the error for whoever checks it.
    if (written < used_ && std::fwrite(buffer_ + written, 1, used_ - written, out_) != used_ - written) {
        failed_ = true;
        note_failed_write(out_);
    }
    flushed_ += used_;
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

char* LineWriter::write_digits(char* out, std::uint64_t value) {
    // The number of digits first, so that they are written from the last:
    // 1233 / 4096 is just above log10(2), which makes a guess from the count
    // of bits that is the count of digits or one more.
    const auto guess = static_cast<std::size_t>(std::bit_width(value) * 1233) >> 12;
    const std::size_t count = guess + (value >= powers_of_ten[guess] ? 1 : 0) + (value == 0 ? 1 : 0);
    char* const end = out + count;
    char* at = end;
    while (value >= 100) {
        at -= 2;
        std::memcpy(at, &digit_pairs[2 * (value % 100)], 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(at - 2, &digit_pairs[2 * value], 2);
    } else {
        at[-1] = static_cast<char>('0' + value);
    }
    return end;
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
    const ByteClasses& classes = byte_classes_for(escaping_);
    character('"');
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t size = value.size();
    for (std::size_t i = 0; i < size;) {
        // A run of plain bytes is copied as it is, as much as fits.
        if (const std::size_t plain = plain_length(classes, bytes + i, size - i); plain > 0) {
            text(std::string_view(value.data() + i, plain));
            i += plain;
            continue;
        }
        char* out = reserve(longest_escape);
        const unsigned char c = bytes[i];
        if (classes[c] == ByteClass::escaped) {
            out = write_escape(out, c);
            ++i;
        } else if (const std::size_t length = utf8_length(bytes + i, size - i); length == 0) {
            std::memcpy(out, replacement, 3);
            out += 3;
            ++i;
        } else if (is_c1_form(bytes + i, length)) {
            out = write_escape(out, bytes[i + 1]);
            i += length;
        } else if (escaping_ == JsonEscaping::script_data && is_script_line_break(bytes + i, length)) {
            out = write_line_break_escape(out, bytes[i + 2]);
            i += length;
        } else {
            std::memcpy(out, bytes + i, length);
            out += length;
            i += length;
        }
        commit(out);
    }
    character('"');
}

void JsonWriter::code_points(const std::uint8_t* bytes, std::size_t count) {
    const ByteClasses& classes = byte_classes_for(escaping_);
    character('"');
    for (std::size_t i = 0; i < count; ++i) {
        char* out = reserve(longest_escape);
        const std::uint8_t c = bytes[i];
        switch (classes[c]) {
            case ByteClass::plain:
                *out++ = static_cast<char>(c);
                break;
            case ByteClass::escaped:
                out = write_escape(out, c);
                break;
            case ByteClass::multibyte:
                if (is_c1(c)) {
                    out = write_escape(out, c);
                    break;
                }
                // U+00A0 to U+00FF in UTF-8.
                *out++ = static_cast<char>(0xC0 | c >> 6);
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
                break;
        }
        commit(out);
    }
    character('"');
}

void JsonWriter::hex(const std::uint8_t* bytes, std::size_t count) {
    character('"');
    hex_piece(bytes, count);
    character('"');
}

void JsonWriter::hex_piece(const std::uint8_t* bytes, std::size_t count) {
    // As many bytes at a time as the buffer has room for.
    while (count > 0) {
        if (sizeof buffer_ - used_ < 2) flush();
        const std::size_t piece = std::min(count, (sizeof buffer_ - used_) / 2);
        char* out = buffer_ + used_;
        for (std::size_t i = 0; i < piece; ++i) {
            *out++ = hex_digits[bytes[i] >> 4];
            *out++ = hex_digits[bytes[i] & 0xF];
        }
        commit(out);
        bytes += piece;
        count -= piece;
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
