// The JSON writer's numbers, strings and hex, through a stream with a file
// (written past the stream's buffer) and one without (written through it),
// read back by a JSON parser of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"

namespace sty {
namespace {

// What write puts out, through a temporary file and through a memory stream;
// the two must agree.
std::string written(const std::function<void(JsonWriter&)>& write, JsonEscaping escaping = JsonEscaping::document) {
    std::FILE* file = std::tmpfile();
    {
        JsonWriter out(file, escaping);
        write(out);
    }
    std::string through_file(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(through_file.data(), 1, through_file.size(), file), through_file.size());
    std::fclose(file);

    char* memory = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&memory, &size);
    {
        JsonWriter out(stream, escaping);
        write(out);
    }
    std::fclose(stream);
    const std::string through_memory(memory, size);
    std::free(memory);
    EXPECT_EQ(through_file, through_memory);
    return through_file;
}

TEST(JsonWriter, IntegersAsDecimalDigitsAtEveryLength) {
    std::vector<std::int64_t> values = {0, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t power = 1; power <= std::numeric_limits<std::int64_t>::max() / 10; power *= 10) {
        for (const std::int64_t value : {power - 1, power, power + 1, 10 * power - 1}) {
            values.push_back(value);
            values.push_back(-value);
        }
    }
    for (const std::int64_t value : values) {
        EXPECT_EQ(written([value](JsonWriter& out) { out.integer(value); }), std::to_string(value));
    }
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlsAndReplaceBrokenUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\0\x01\n\x1F\x7F", 5), "\"\\u0000\\u0001\\u000A\\u001F\\u007F\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9\""},
        // A lone continuation byte, an overlong form, a surrogate, a cut sequence.
        {"\x80x\xC0\xAF\xED\xA0\x80\xE2\x82", "\"\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                             "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written([&c](JsonWriter& out) { out.string(c.text); }), c.json);
    }
}

// U+0080 to U+009F are controls as C0's are (U+009B starts a control
// sequence as ESC [ does): escaped whether they come as UTF-8 in a string or
// as the bytes 0x80 to 0x9F of a name; U+00A0 on is written as it is.
TEST(JsonWriter, C1ControlsAreEscapedInStringsAndCodePoints) {
    EXPECT_EQ(written([](JsonWriter& out) { out.string("\xC2\x80" "a\xC2\x9B" "2J\xC2\x9F\xC2\xA0\xC3\x84"); }),
              "\"\\u0080a\\u009B2J\\u009F\xC2\xA0\xC3\x84\"");
    const std::uint8_t name[] = {0x7F, 0x80, 0x9B, '2', 'J', 0x9F, 0xA0, 0xC2, 0x9B, 0xFF};
    EXPECT_EQ(written([&name](JsonWriter& out) { out.code_points(name, sizeof name); }),
              "\"\\u007F\\u0080\\u009B2J\\u009F\xC2\xA0\xC3\x82\\u009B\xC3\xBF\"");
}

// In script data no string can end the script element, open a comment in
// it or end a line of the script: < > & and U+2028, U+2029 are escaped,
// in strings, in code points and in appended strings, and read back as
// they were; a document keeps them as they are.
TEST(JsonWriter, ScriptDataEscapesWhatCouldEndTheScript) {
    const struct {
        std::string text;
        std::string script;
    } cases[] = {
        {"</script>", "\"\\u003c/script\\u003e\""},
        {"<!--x-->", "\"\\u003c!--x--\\u003e\""},
        {"a&b", "\"a\\u0026b\""},
        {"\xE2\x80\xA8|\xE2\x80\xA9", "\"\\u2028|\\u2029\""},
        // Their neighbours among the three-byte characters stay as they are.
        {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
        {"\"</\\\x1B", "\"\\\"\\u003c/\\\\\\u001B\""},
    };
    for (const auto& c : cases) {
        const std::string script = written([&c](JsonWriter& out) { out.string(c.text); }, JsonEscaping::script_data);
        EXPECT_EQ(script, c.script) << c.text;
        EXPECT_EQ(nlohmann::json::parse(script).get<std::string>(), c.text);
        std::string appended;
        EXPECT_TRUE(append_json_string(appended, c.text, JsonEscaping::script_data));
        EXPECT_EQ(appended, c.script) << c.text;
        const std::string document = written([&c](JsonWriter& out) { out.string(c.text); });
        EXPECT_EQ(nlohmann::json::parse(document).get<std::string>(), c.text);
        EXPECT_EQ(document.find("\\u003c"), std::string::npos) << c.text;
        EXPECT_EQ(document.find("\\u2028"), std::string::npos) << c.text;
    }
    const std::uint8_t name[] = {'<', '/', 's', '>', '&', 0xE2};
    EXPECT_EQ(written([&name](JsonWriter& out) { out.code_points(name, sizeof name); }, JsonEscaping::script_data),
              "\"\\u003c/s\\u003e\\u0026\xC3\xA2\"");
}

// Long texts cross the buffer's end at every kind of character.
TEST(JsonWriter, LongTextsReadBackWhole) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(300000);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    std::string utf8;
    for (std::size_t i = 0; utf8.size() < bytes.size(); ++i) {
        // ASCII, two-byte and three-byte characters, with a control now and then.
        const unsigned pick = bytes[i] % 8;
        if (pick < 4) utf8 += static_cast<char>(bytes[i] & 0x7F);
        if (pick == 4) utf8 += "\xC3\xA9";
        if (pick == 5) utf8 += "\xE2\x82\xAC";
        if (pick == 6) utf8 += "\"\\";
        if (pick == 7) utf8 += '\n';
    }

    const std::string document = written([&](JsonWriter& out) {
        out.character('[');
        out.string(utf8);
        out.character(',');
        out.code_points(bytes.data(), bytes.size());
        out.character(',');
        out.hex(bytes.data(), bytes.size());
        out.character(']');
    });
    const nlohmann::json read = nlohmann::json::parse(document);
    EXPECT_EQ(read[0].get<std::string>(), utf8);

    // Each character of the code points' string is one byte.
    std::string latin1;
    const std::string points = read[1].get<std::string>();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto c = static_cast<unsigned char>(points[i]);
        latin1 += c < 0x80 ? static_cast<char>(c)
                           : static_cast<char>((c & 0x03) << 6 | (static_cast<unsigned char>(points[++i]) & 0x3F));
    }
    EXPECT_EQ(latin1, std::string(bytes.begin(), bytes.end()));

    const std::string hex = read[2].get<std::string>();
    ASSERT_EQ(hex.size(), 2 * bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 9973) {
        EXPECT_EQ(std::stoi(hex.substr(2 * i, 2), nullptr, 16), bytes[i]) << i;
    }
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

}  // namespace
}  // namespace sty
