// Decoding of single 4-byte events into their lines.
#include <gtest/gtest.h>

#include "fixture.h"
#include "sequence/event.h"

namespace sty {
namespace {

// The four bytes go to print_event in the order they stand in the event, and whatever it prints
// comes back as the string, so an expected line must hold the leading blanks and the closing
// newline too.
std::string event_line(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    const std::uint8_t event[4] = {b0, b1, b2, b3};
    return fixture::capture_stdout([&event] { print_event(event); });
}

// A note's position is byte 0 with the low bit of byte 1 as its ninth bit, counted in 96ths of a
// beat from 1.00: FF FF gives 511, which is 5 * 96 + 31, so 6.31. Its length is read the same way
// from byte 2 and the low bit of byte 3, but from 0.00. A position prints as TIE at 510 and not at
// 254 (3.62), while a length prints as TIE at both.
TEST(Events, EveryKindAndItsBoundaries) {
    const struct {
        std::uint8_t bytes[4];
        const char* line;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, "  OTHER 00 00 00 00\n"},
        {{0xAB, 0x0F, 0x7E, 0xFF}, "  OTHER AB 0F 7E FF\n"},
        // Notes: any byte 1 from 0x80 up.
        {{0x00, 0x80, 0x00, 0x78}, "   1.00 C4    V000  0.00\n"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "   6.31 G9    V126  5.31\n"},
        {{0x60, 0xC0, 0x60, 0x7A}, "   2.00 C#4   V064  1.00\n"},
        {{0x00, 0x90, 0x30, 0x01}, "   1.00 C-1   V016  3.16\n"},
        {{0xFE, 0x81, 0xFE, 0x00}, "    TIE C-1   V000  TIE\n"},
        {{0xFE, 0x80, 0xFE, 0x00}, "   3.62 C-1   V000  TIE\n"},
        {{0x00, 0xA0, 0xFE, 0x01}, "   1.00 C-1   V032  TIE\n"},
        // PITCH: byte 3 * 128 + byte 2, as a signed 16-bit value.
        {{0x00, 0x10, 0x00, 0x40}, "   1.00 PITCH 8192\n"},
        {{0x00, 0x10, 0x7F, 0x7F}, "   1.00 PITCH 16383\n"},
        {{0x00, 0x10, 0xFF, 0xFF}, "   1.00 PITCH -32641\n"},
        {{0x00, 0x1E, 0x05, 0x00}, "   1.00 PITCH 005\n"},
        {{0x60, 0x11, 0x00, 0x00}, "   4.64 PITCH 000\n"},
        {{0x00, 0x20, 0xFF, 0xFF}, "   1.00 AFTT -01\n"},
        {{0x00, 0x20, 0x05, 0x00}, "   1.00 AFTT 005\n"},
        {{0x00, 0x20, 0x00, 0x80}, "   1.00 AFTT -32768\n"},
        {{0x00, 0x30, 0x07, 0x02}, "   1.00 PROG Dr8\n"},
        {{0xFE, 0x31, 0x40, 0x00}, "    TIE PROG B11\n"},
        {{0x00, 0x40, 0x07, 0xFF}, "   1.00 CTRL 007 255\n"},
        {{0x00, 0x50, 0x3C, 0x00}, "   1.00 POLY 060 000\n"},
        // MEASURE: the number plus 1, bits 10 and 11 ignored.
        {{0x00, 0x60, 0x00, 0x13}, "  MEASURE 1 at beat of 4/4 \n"},
        {{0xFF, 0x63, 0x00, 0x13}, "  MEASURE 1024 at beat of 4/4 \n"},
        {{0xFF, 0x6F, 0x00, 0x13}, "  MEASURE 1024 at beat of 4/4 \n"},
        {{0x00, 0x60, 0x0C, 0xC0}, "  MEASURE 1 at beat of ?/? * PATTERN 12 * (start)\n"},
        {{0x00, 0x60, 0xFF, 0x80}, "  MEASURE 1 at beat of ?/? * PATTERN 255 *\n"},
        {{0x01, 0x60, 0x05, 0x65}, "  MEASURE 2 at beat of 6/8  (start)\n"},
        {{0x00, 0x70, 0x00, 0x00}, "** END TRACK ** 0\n"},
        {{0xFF, 0x7F, 0xFF, 0xFF}, "** END TRACK ** -1\n"},
        {{0x00, 0x70, 0x10, 0x27}, "** END TRACK ** 10000\n"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong line. The
    // casts to int make the bytes print as hex numbers; a std::uint8_t would be streamed as a
    // character.
    for (const auto& c : cases) {
        EXPECT_EQ(event_line(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]), c.line)
            << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2])
            << " " << int(c.bytes[3]);
    }
}

}  // namespace
}  // namespace sty
