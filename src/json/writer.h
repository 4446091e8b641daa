// A small streaming JSON writer: text goes into a buffer of its own and on to
// the stream in large writes, so a document of any size takes no more memory
// than the buffer. Strings are written as valid UTF-8 whatever their bytes,
// with every control character escaped: C0, DEL and C1 (U+0080 to U+009F)
// as \u00XX, so that no document can drive the terminal that shows it.
//
// In script data, the text of a script element in an HTML page, a string
// also escapes < > & as \u003c \u003e \u0026 and U+2028 and U+2029 as
// \u2028 and \u2029: no "</script" or "<!--" can then end or hide the
// element, and the text stays a string literal of the script language too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace sty {

// Where the JSON goes: a document of its own, or the data of a script
// element in an HTML page.
enum class JsonEscaping : std::uint8_t { document, script_data };

class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out, JsonEscaping escaping = JsonEscaping::document)
        : out_(out), escaping_(escaping) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;
    ~JsonWriter() { flush(); }

    void text(std::string_view text);
    void character(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    void integer(std::int64_t value);
    void boolean(bool value) { text(value ? "true" : "false"); }
    // A quoted string; bytes that are not UTF-8 become U+FFFD.
    void string(std::string_view value);
    // A quoted string of the characters whose code points are the bytes'
    // numbers, so that any bytes can be read back from it.
    void code_points(const std::uint8_t* bytes, std::size_t count);
    // A quoted string of two upper-case hex digits a byte.
    void hex(const std::uint8_t* bytes, std::size_t count);
    // The digits alone, so that a long string can be written in pieces.
    void hex_piece(const std::uint8_t* bytes, std::size_t count);
    void flush();
    // True once a write to the stream failed: what follows is lost.
    bool failed() const { return failed_; }
    // The characters written so far, flushed or not.
    std::uint64_t written() const { return flushed_ + used_; }

    // Room for at least count characters, to be filled directly and ended
    // with commit; count is at most the buffer's size.
    char* reserve(std::size_t count);
    void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

private:
    std::FILE* out_;
    JsonEscaping escaping_;
    char buffer_[1 << 16];
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
    bool failed_ = false;
};

// Characters written straight into room reserved beforehand: for the
// frequent lines, whose longest length is known.
class LineWriter {
public:
    explicit LineWriter(char* at) : at_(at) {}
    template <std::size_t N>
    void literal(const char (&text)[N]) {
        std::memcpy(at_, text, N - 1);
        at_ += N - 1;
    }
    void character(char c) { *at_++ = c; }
    void number(std::int64_t value) {
        auto magnitude = static_cast<std::uint64_t>(value);
        if (value < 0) {
            *at_++ = '-';
            magnitude = 0u - magnitude;
        }
        at_ = write_digits(at_, magnitude);
    }
    // A text of printable ASCII, such as the vocabulary's words, quoted.
    void quoted(const char* text) {
        *at_++ = '"';
        while (*text != '\0') *at_++ = *text++;
        *at_++ = '"';
    }
    void boolean(bool value) {
        if (value) {
            literal("true");
        } else {
            literal("false");
        }
    }
    void hex(const std::uint8_t* bytes, std::size_t count);
    char* end() const { return at_; }

private:
    // The decimal digits of value at out, and the position after them.
    static char* write_digits(char* out, std::uint64_t value);

    char* at_;
};

// Appends text to out as a quoted JSON string, its quotes, backslashes and
// control characters escaped (and, for script data, what JsonWriter escapes
// there), when it is valid UTF-8; false, with nothing appended, when it is
// not, so that no byte of it is silently replaced.
bool append_json_string(std::string& out, std::string_view text, JsonEscaping escaping = JsonEscaping::document);

// The fields of one object, written with their separators.
class JsonObject {
public:
    explicit JsonObject(JsonWriter& out) : out_(out) { out_.character('{'); }
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;
    ~JsonObject() { out_.character('}'); }

    // Writes the key and leaves the writer at its value.
    JsonWriter& key(std::string_view name);
    void number(std::string_view name, std::int64_t value) { key(name).integer(value); }
    void flag(std::string_view name, bool value) { key(name).boolean(value); }
    void text(std::string_view name, std::string_view value) { key(name).string(value); }
    void hex(std::string_view name, const std::uint8_t* bytes, std::size_t count) { key(name).hex(bytes, count); }

private:
    JsonWriter& out_;
    bool first_ = true;
};

}  // namespace sty
