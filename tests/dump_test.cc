// Whole dumps of the command line, the header check, the directories and the
// driver's end-of-style check, run through the real binary.
#include <gtest/gtest.h>

#include <climits>

#include "expected.h"
#include "fixture.h"

namespace sty {
namespace {

using expected::format;
using fixture::Bytes;

const std::string zero_table = expected::uniform_offset_table(0x0490);

std::string table_line(int number, const char* ramadr, const char* type, unsigned len) {
    return format("STYLE U%d: RAMADR=%s type=%s len = %u\n", number, ramadr, type, len);
}

// One style named "One" whose data is an empty block and then extra.
Bytes one_style(const Bytes& extra, int len) {
    Bytes data = fixture::empty_block();
    fixture::append(data, extra);
    return fixture::style_file({{"One", {0, 0, 0}, 0, data, len}});
}

std::string one_style_head(unsigned len) {
    return expected::directories({"One"}, {table_line(1, "000000", "00", len)});
}

TEST(CommandLine, NoArgumentPrintsNothing) {
    const fixture::RunResult result = fixture::run_stydump_args("");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST(CommandLine, MissingFileIsReportedWithTheSystemsReason) {
    const fixture::RunResult result = fixture::run_stydump_args("missing.sty");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "missing.sty: No such file or directory\n");
    EXPECT_EQ(result.status, 1);
}

TEST(CommandLine, OnlyTheFirstArgumentIsDumped) {
    const Bytes file = one_style({}, -1);
    const std::string dir = ::testing::TempDir();
    fixture::write_file(dir + "/test.sty", file);
    const fixture::RunResult result = fixture::run_stydump_args("test.sty missing.sty", dir);
    EXPECT_EQ(result.out, one_style_head(1168) + expected::zero_parameters(1) + zero_table);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST(HeaderCheck, FilesWithoutTheMagicAreRejected) {
    const Bytes valid = one_style({}, -1);
    Bytes lowercase = valid;
    fixture::put_text(lowercase, 0, "korg");
    Bytes cut_magic = valid;
    fixture::put_u8(cut_magic, 3, 0);
    for (const Bytes& file : {fixture::truncated(valid, 31), lowercase, cut_magic, Bytes{}}) {
        const fixture::RunResult result = fixture::run_stydump(file);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "test.sty is not a KORG sty file\n");
        EXPECT_EQ(result.status, 0);
    }
}

TEST(HeaderCheck, ThirtyTwoBytesWithTheMagicAreAStyleFile) {
    const fixture::RunResult result = fixture::run_stydump(fixture::header(0, 0, 0, 0));
    EXPECT_EQ(result.out, "\nKORG STY file test.sty\n\n0 STYLE NAMES: \n\n0 STYLE TABLE: \n\n");
    EXPECT_EQ(result.status, 0);
}

TEST(Directories, CountsAreTruncatedQuotients) {
    // 25 bytes of names hold two; 20 bytes of table hold three entries, and
    // the data still begin 20 bytes behind the table, here at the end of the
    // file.
    Bytes file = fixture::header(32, 25, 64, 20);
    fixture::put_text(file, 32, "Alpha");
    fixture::put_text(file, 42, "Beta");
    fixture::put_bytes(file, 64, {0x12, 0x34, 0x56, 0x7F, 0x00, 0x00});
    fixture::put_bytes(file, 70, {0x00, 0x12, 0x34, 0x80, 0xFF, 0xFF});
    fixture::put_bytes(file, 76, {0xAB, 0xCD, 0xEF, 0x05, 0x10, 0x27});
    fixture::put_u8(file, 83, 0);
    const fixture::RunResult result = fixture::run_stydump(file);
    // Style 1 (len 0) ends where it starts. Style 2 finds no block at the end
    // of the file, and its rows all show that position; style 3 starts past
    // the end, at 84 + 65535, and its rows show its own start.
    const std::string ff_row = " FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n";
    std::string rows;
    for (int i = 0; i < 4095; ++i) rows += "0054:" + ff_row;
    rows += "0054: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FFKORREKTUR 65535 bytes\n";
    for (int i = 0; i < 625; ++i) rows += "10053:" + ff_row;
    rows += "KORREKTUR 10000 bytes\n";
    EXPECT_EQ(result.out,
              "\nKORG STY file test.sty\n\n2 STYLE NAMES: \n"
              "    U1       Alpha    U2        Beta\n"
              "3 STYLE TABLE: \n"
              "STYLE U1: RAMADR=345612 type=7F len = 0\n"
              "STYLE U2: RAMADR=123400 type=FF80 len = 65535\n"
              "STYLE U3: RAMADR=CDEFAB type=05 len = 10000\n"
              "\n" +
                  rows);
    EXPECT_EQ(result.status, 0);
}

TEST(Directories, NameListShapes) {
    const struct {
        std::vector<std::string> names;
        std::string listing;
    } cases[] = {
        {{"A", "B", "C", "D", "E", "F"},
         "6 STYLE NAMES: \n    U1           A    U2           B    U3           C    U4           D\n\n"},
        {{"abc", "Two"}, "2 STYLE NAMES: \n    U1         abc    U2         Two\n"},
        {{}, "0 STYLE NAMES: \n\n"},
    };
    for (const auto& c : cases) {
        const auto count = static_cast<std::int32_t>(c.names.size());
        Bytes file = fixture::header(32, 10 * count, 32 + 10 * count, 0);
        for (std::size_t i = 0; i < c.names.size(); ++i) fixture::put_text(file, 32 + 10 * i, c.names[i]);
        fixture::put_u8(file, 32 + 10 * c.names.size() + 3, 0);
        const fixture::RunResult result = fixture::run_stydump(file);
        EXPECT_EQ(result.out, "\nKORG STY file test.sty\n\n" + c.listing + "0 STYLE TABLE: \n\n");
    }
}

TEST(Directories, ANameListCutShortLeavesItsLineOpen) {
    Bytes file = fixture::header(32, 60, 1000, 0);
    fixture::put_text(file, 32, "FirstName!");
    fixture::put_text(file, 42, "Second");
    fixture::put_u8(file, 51, 0);
    const fixture::RunResult result = fixture::run_stydump(file);
    EXPECT_EQ(result.out,
              "\nKORG STY file test.sty\n\n6 STYLE NAMES: \n"
              "    U1  FirstName!    U2      Second0 STYLE TABLE: \n\n");
}

TEST(Directories, StyleTableSizesBelowOneEntry) {
    const struct {
        std::int32_t size;
        const char* heading;
    } cases[] = {{5, "0"}, {-5, "0"}, {-6, "-1"}, {INT_MIN, "-21845"}, {0, "0"}};
    for (const auto& c : cases) {
        const fixture::RunResult result = fixture::run_stydump(fixture::header(32, 0, 32, c.size));
        EXPECT_EQ(result.out, std::string("\nKORG STY file test.sty\n\n0 STYLE NAMES: \n\n") +
                                  c.heading + " STYLE TABLE: \n\n")
            << c.size;
    }
}

TEST(Directories, ATableCutShortEndsListingAndLoop) {
    // Two entries announced, one in the file: the listing stops without its
    // empty line, and the loop dumps only the first style, whose data lie
    // beyond the end of the file.
    Bytes file = fixture::header(32, 0, 32, 12);
    fixture::put_bytes(file, 32, {0x01, 0x02, 0x03, 0x04, 0x14, 0x00});
    const fixture::RunResult result = fixture::run_stydump(file);
    EXPECT_EQ(result.out,
              "\nKORG STY file test.sty\n\n0 STYLE NAMES: \n\n2 STYLE TABLE: \n"
              "STYLE U1: RAMADR=020301 type=04 len = 20\n"
              "002C: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
              "002C: FF FF FF FFKORREKTUR 20 bytes\n");
}

TEST(Directories, ASeekToANegativePositionLeavesTheStreamWhereItWas) {
    // The table at -6: entry 0 is read wherever the stream stood (behind the
    // name list, or at the style's start), entry 1 from position 0, the
    // header itself. Both styles start at -6 + 12 = 6 and have len 0.
    Bytes file = fixture::header(32, 10, -6, 12);
    fixture::put_text(file, 32, "Name");
    fixture::put_bytes(file, 42, {0x01, 0x02, 0x03, 0x04, 0x00, 0x00});
    const fixture::RunResult result = fixture::run_stydump(file);
    EXPECT_EQ(result.out,
              "\nKORG STY file test.sty\n\n1 STYLE NAMES: \n    U1        Name\n"
              "2 STYLE TABLE: \n"
              "STYLE U1: RAMADR=020301 type=04 len = 0\n"
              "STYLE U2: RAMADR=4F524B type=47 len = 0\n"
              "\n"
              "KORREKTUR -42 bytes\n"
              "KORREKTUR -42 bytes\n");
}

TEST(StyleEnd, CorrectionLineCases) {
    Bytes thirty_two;
    for (int i = 0; i < 32; ++i) thirty_two.push_back(static_cast<std::uint8_t>(i));
    const struct {
        const char* what;
        Bytes extra;
        int len;
        std::string tail;
    } cases[] = {
        {"exactly at the end", {}, 1168, ""},
        {"five bytes short", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5}, 1173,
         "04C0: A1 B2 C3 D4 E5KORREKTUR 0 bytes\n"},
        {"32 bytes short", thirty_two, 1200,
         "04C0: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
         "04D0: 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n"
         "KORREKTUR 0 bytes\n"},
        {"read 4 past the end", {}, 1164, "KORREKTUR -4 bytes\n"},
        {"len 0", {}, 0, "KORREKTUR -1168 bytes\n"},
        {"ten bytes beyond the file", {}, 1178,
         "04C0: FF FF FF FF FF FF FF FF FF FFKORREKTUR 10 bytes\n"},
    };
    for (const auto& c : cases) {
        const fixture::RunResult result = fixture::run_stydump(one_style(c.extra, c.len));
        EXPECT_EQ(result.out, one_style_head(static_cast<unsigned>(c.len)) +
                                  expected::zero_parameters(1) + zero_table + c.tail)
            << c.what;
        EXPECT_EQ(result.status, 0);
    }
}

TEST(StyleEnd, EveryStyleStartsAtItsComputedPosition) {
    // The first style claims 1164 bytes, so its block read takes the second
    // style's first four bytes (which no line shows); the second style is
    // still read from its own start.
    Bytes second = fixture::empty_block();
    fixture::put_bytes(second, 0, {0x90, 0x04, 0x90, 0x04});
    const Bytes file = fixture::style_file(
        {{"First", {0, 0, 0}, 0, fixture::truncated(fixture::empty_block(), 1164), -1},
         {"Second", {0, 0, 0}, 0, second, -1}});
    const fixture::RunResult result = fixture::run_stydump(file);
    EXPECT_EQ(result.out,
              expected::directories({"First", "Second"}, {table_line(1, "000000", "00", 1164),
                                                          table_line(2, "000000", "00", 1168)}) +
                  expected::zero_parameters(1) + zero_table + "KORREKTUR -4 bytes\n" +
                  expected::zero_parameters(2) + zero_table);
}

}  // namespace
}  // namespace sty
