// A small streaming JSON writer: text goes into a buffer of its own and on to
// the stream in large writes, so a document of any size takes no more memory
// than the buffer. Strings are written as valid UTF-8 whatever their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace sty {

class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out) : out_(out) {}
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
    // A quoted string of two upper-case hex digits a byte.
    void hex(const std::uint8_t* bytes, std::size_t count);
    void flush();

private:
    // Room for at least this many characters in the buffer.
    char* reserve(std::size_t count);

    std::FILE* out_;
    char buffer_[1 << 16];
    std::size_t used_ = 0;
};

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
