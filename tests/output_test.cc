// The hand-written fields and lines of the dump's frequent output, compared
// with the printf conversions they stand for over every value of each field.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fixture.h"
#include <sty/format/format.h>
#include "format/writers.h"
#include "sequence/event.h"

namespace sty {
namespace {

template <typename Writer>
std::string written(Writer writer) {
    char text[128];
    char* end = writer(text);
    return std::string(text, end);
}

std::string printed(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

TEST(Writers, DecimalFieldsMatchPrintfForEvery16BitValue) {
    for (int v = -32768; v <= 32767; ++v) {
        ASSERT_EQ(written([v](char* o) { return write_decimal(o, v); }), printed("%d", v));
        ASSERT_EQ(written([v](char* o) { return write_decimal_2(o, v); }), printed("%02d", v));
        ASSERT_EQ(written([v](char* o) { return write_decimal_width(o, v, 3); }), printed("%03d", v));
    }
    for (std::int32_t v : {INT32_MIN, INT32_MIN + 1, -1000000, 99999999, INT32_MAX}) {
        ASSERT_EQ(written([v](char* o) { return write_decimal_width(o, v, 3); }), printed("%03d", v));
    }
}

TEST(Writers, HexFieldsMatchPrintf) {
    for (std::uint32_t v = 0; v <= 0x1FFFF; ++v) {
        ASSERT_EQ(written([v](char* o) { return write_hex(o, v, 4); }), printed("%04X", v));
        ASSERT_EQ(written([v](char* o) { return write_hex(o, v, 2); }), printed("%02X", v));
    }
    for (std::uint32_t v : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x00ABCDEFu}) {
        ASSERT_EQ(written([v](char* o) { return write_hex(o, v, 4); }), printed("%04X", v));
    }
}

TEST(Writers, AlignedTextMatchesPrintfForEveryFormatterResult) {
    for (int t = 0; t <= 0xFFFF; ++t) {
        const char* text = position_text(static_cast<std::uint16_t>(t));
        ASSERT_EQ(written([text](char* o) { return write_right_aligned(o, text, 5); }),
                  printed("%5s", text));
    }
    for (int n = -32768; n <= 32767; ++n) {
        const char* text = note_octave_text(static_cast<std::int16_t>(n), note_octave_offset);
        ASSERT_EQ(written([text](char* o) { return write_left_aligned(o, text, 3); }),
                  printed("%-3s", text));
    }
    for (const char* text : {"", "a", "abcde", "abcdefgh"}) {
        EXPECT_EQ(written([text](char* o) { return write_right_aligned(o, text, 5); }),
                  printed("%5s", text));
        EXPECT_EQ(written([text](char* o) { return write_left_aligned(o, text, 3); }),
                  printed("%-3s", text));
    }
}

// The event line in its plain printf form, step by step as the line rules
// give it.
std::string printf_event_line(const std::uint8_t* e) {
    const int word_a = e[0] | (e[1] << 8);
    const int word_b = e[2] | (e[3] << 8);
    const auto position = [word_a] { return std::string(position_text(word_a & 0x1FF)); };
    std::string line;
    switch (e[1] & 0xF0) {
        case 0x10:
            line = printed("  %5s PITCH %03d", position().c_str(), shown_pitch_bend(e[2], e[3]));
            break;
        case 0x20:
            line = printed("  %5s AFTT %03d", position().c_str(), static_cast<std::int16_t>(word_b));
            break;
        case 0x30:
            line = printed("  %5s PROG %s", position().c_str(),
                           program_text(static_cast<std::int16_t>(word_b)));
            break;
        case 0x40: line = printed("  %5s CTRL %03d %03d", position().c_str(), e[2], e[3]); break;
        case 0x50: line = printed("  %5s POLY %03d %03d", position().c_str(), e[2], e[3]); break;
        case 0x60:
            line = printed("  MEASURE %d at beat of %s ", (word_a & 0x3FF) + 1, tact_text(e[3] & 0x3F));
            if ((e[3] & 0x80) != 0) line += printed("* PATTERN %02d *", e[2]);
            if ((e[3] & 0x40) != 0) line += " (start)";
            break;
        case 0x70: line = printed("** END TRACK ** %d", static_cast<std::int16_t>(word_b)); break;
        default:
            if ((e[1] & 0x80) != 0) {
                line = printed("  %5s %-3s   V%03d", position().c_str(),
                               note_octave_text(static_cast<std::int16_t>(e[3] >> 1), note_octave_offset),
                               shown_velocity(static_cast<std::uint8_t>((e[1] & 0x7E) >> 1)));
                line += printed("  %s", duration_text(word_b & 0x1FF));
            } else {
                line = printed("  OTHER %02X %02X %02X %02X", e[0], e[1], e[2], e[3]);
            }
    }
    return line + "\n";
}

TEST(EventLines, MatchThePrintfFormsForEveryWordOfEachKind) {
    // Every word A with a few words B, and every word B under each kind.
    std::vector<std::array<std::uint8_t, 4>> events;
    for (int a = 0; a <= 0xFFFF; ++a) {
        for (int b : {0x0000, 0x01FE, 0x80FF, 0xFFFF}) {
            events.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
                              static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8)});
        }
    }
    for (int kind = 0x00; kind <= 0xF0; kind += 0x10) {
        for (int b = 0; b <= 0xFFFF; ++b) {
            events.push_back({0xFE, static_cast<std::uint8_t>(kind | 0x0F), static_cast<std::uint8_t>(b),
                              static_cast<std::uint8_t>(b >> 8)});
        }
    }
    std::string expected;
    for (const auto& e : events) expected += printf_event_line(e.data());
    const std::string actual = fixture::capture_stdout([&events] {
        for (const auto& e : events) print_event(e.data());
    });
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
    for (std::size_t i = 0, line = 0; i < actual.size() && actual != expected; ++line) {
        const std::size_t end = expected.find('\n', i);
        ASSERT_EQ(actual.substr(i, end - i), expected.substr(i, end - i)) << "event " << line;
        i = end + 1;
    }
}

}  // namespace
}  // namespace sty
