// Whole dumps of the offset table and the walk over chord sequences and
// patterns.
#include <gtest/gtest.h>

#include "expected.h"
#include "fixture.h"

namespace sty {
namespace {

using fixture::Bytes;


std::vector<std::uint16_t> words_of(const Bytes& block) {
    std::vector<std::uint16_t> words;
    for (std::size_t k = 0; k < 317; ++k) {
        words.push_back(static_cast<std::uint16_t>(block[534 + 2 * k] | (block[535 + 2 * k] << 8)));
    }
    return words;
}

// The dump of a one-style file up to the end of its offset table.
std::string head_of(const Bytes& data, unsigned len) {
    return expected::directories({"S"}, {expected::format(
                                             "STYLE U1: RAMADR=000000 type=00 len = %u\n", len)}) +
           expected::zero_parameters(1) + expected::offset_table(words_of(data));
}

fixture::RunResult dump_one(const Bytes& data) {
    return fixture::run_stydump(fixture::style_file({{"S", {0, 0, 0}, 0, data, -1}}));
}

TEST(OffsetTable, MarksFollowThePrintOrderAcrossLinesAndSections) {
    Bytes block = fixture::empty_block();
    fixture::set_offset(block, 5, 0x0500);    // word 6 opens the next line smaller
    fixture::set_offset(block, 216, 0x0480);  // first pattern below the last track offset
    fixture::set_offset(block, 316, 0x0400);  // end offset below the last pattern
    const fixture::RunResult result = dump_one(block);
    const std::string table = expected::offset_table(words_of(block));
    EXPECT_NE(table.find("Var1 CV1:  0490 0490 0490 0490 0490 0500\n"
                         "Var1 CV2:  0490?error 0490 "),
              std::string::npos);
    EXPECT_NE(table.find("Pattern 0:  0480?error 0490 "), std::string::npos);
    EXPECT_NE(table.find("end offset: 0400?error\n"), std::string::npos);
    // Runs past the end of the file show only their heading; pattern 0 lies
    // inside the block and lists the block's own last bytes.
    EXPECT_EQ(result.out, head_of(block, 1168) +
                              "04C0: U1 CHORDSEQ 04: Var1    CV1 ACC2\n"
                              "0530: U1 CHORDSEQ 05: Var1    CV1 ACC3\n"
                              "04C0: U1 CHORDSEQ 215: Fill2   CV2 ACC3\n"
                              "04B0: U1 PATTERN 00:\n"
                              "  OTHER 90 04 90 04\n"
                              "  OTHER 90 04 90 04\n"
                              "  OTHER 90 04 90 04\n"
                              "  OTHER 90 04 00 04\n"
                              "\n"
                              "04C0: U1 PATTERN 99:\n");
    EXPECT_EQ(result.status, 0);
}

TEST(OffsetTable, WordZeroIsNeverMarkedAndWordOneIsComparedWithIt) {
    Bytes block = fixture::empty_block();
    fixture::set_offset(block, 0, 0xFFFF);
    const std::string table = expected::offset_table(words_of(block));
    EXPECT_NE(table.find("Var1 CV1:  FFFF 0490?error 0490 "), std::string::npos);
    const fixture::RunResult result = dump_one(block);
    EXPECT_EQ(result.out.substr(0, head_of(block, 1168).size()), head_of(block, 1168));
}

TEST(Walk, RunLengthsBellsAndAShortReadAtTheEnd) {
    Bytes data = fixture::empty_block();
    std::vector<std::uint16_t> words(317, 0x049F);
    words[0] = 0x0490;  // chord sequence 0: 8 bytes
    words[1] = 0x0498;  // chord sequence 1: 1 byte
    words[2] = 0x0499;  // chord sequence 2: 6 bytes
    for (std::size_t k = 217; k < 316; ++k) words[k] = 0x04AB;  // pattern 0: 12 bytes
    words[316] = 0x04B1;  // pattern 99: 6 bytes, of which the file holds 4
    fixture::set_offsets(data, words);
    fixture::append(data, fixture::note_event(0, 60, 100, 96));
    fixture::append(data, fixture::note_event(96, 64, 80, 48));
    fixture::append(data, {0x00, 0x00, 0x40, 0x07, 0x64, 0x13, 0x60});
    fixture::append(data, fixture::end_track_event(5));
    fixture::append(data, fixture::note_event(192, 67, 90, 254));
    fixture::append(data, fixture::measure_event(1, 19, 3, false));
    fixture::append(data, fixture::note_event(0, 127, 126, 511));
    ASSERT_EQ(data.size(), 0x04AFu);
    const fixture::RunResult result = dump_one(data);
    // Records read across a run's end take their last bytes from behind it.
    EXPECT_EQ(result.out, head_of(data, 0x04AF) +
                              "04C0: U1 CHORDSEQ 00: Var1    CV1 DRUM\n"
                              "   1.00 C4    V100  1.00\n"
                              "   2.00 E4    V080  0.48\n"
                              "\n"
                              "04C8: U1 CHORDSEQ 01: Var1    CV1 PERC\n"
                              "  OTHER 00 00 40 07\n"
                              "\a\n"
                              "04C9: U1 CHORDSEQ 02: Var1    CV1 BASS\n"
                              "   1.00 CTRL 007 100\n"
                              "  MEASURE 20 at beat of 1/16  (start)\n"
                              "\a\n"
                              "04CF: U1 PATTERN 00:\n"
                              "** END TRACK ** 5\n"
                              "   3.00 G4    V090  TIE\n"
                              "  MEASURE 2 at beat of 4/4 * PATTERN 03 *\n"
                              "\n"
                              "04DB: U1 PATTERN 99:\n"
                              "   1.00 G9    V126  5.31\n");
    EXPECT_EQ(result.err, "");
}

TEST(Walk, ADecreasingOffsetWrapsIntoALongRun) {
    // 0x0500 then 0x04F0: 65520 bytes from 0x0500, cut here by the end of
    // the file after two records and two bytes.
    Bytes data = fixture::wrapping_block();
    data.resize(0x0500, 0);
    fixture::append(data, fixture::kind_event(0x30, 0, 0x40, 0x00));
    fixture::append(data, fixture::measure_event(1023, 37, -1, false));
    fixture::append(data, {0x12, 0x34});
    const fixture::RunResult result = dump_one(data);
    EXPECT_EQ(result.out, head_of(data, 0x050A) +
                              "0530: U1 CHORDSEQ 00: Var1    CV1 DRUM\n"
                              "   1.00 PROG B11\n"
                              "  MEASURE 1024 at beat of 6/8 \n");
}

TEST(Walk, PositionsFrom0x10000OnHaveFiveDigits) {
    // The style's data begin at 0xFFF0, so the run at offset 0x0490 starts
    // at 0x10480.
    Bytes data = fixture::empty_block();
    std::vector<std::uint16_t> words(317, 0x0494);
    words[0] = 0x0490;
    fixture::set_offsets(data, words);
    fixture::append(data, fixture::kind_event(0x20, 96, 0x05, 0x00));
    Bytes file = fixture::header(32, 0, 0xFFEA, 6);
    fixture::put_bytes(file, 0xFFEA, {0, 0, 0, 0, 0x94, 0x04});
    fixture::append(file, data);
    const fixture::RunResult result = fixture::run_stydump(file);
    EXPECT_EQ(result.out, "\nKORG STY file test.sty\n\n0 STYLE NAMES: \n\n1 STYLE TABLE: \n"
                          "STYLE U1: RAMADR=000000 type=00 len = 1172\n\n" +
                              expected::zero_parameters(1) +
                              expected::offset_table(words_of(data)) +
                              "10480: U1 CHORDSEQ 00: Var1    CV1 DRUM\n"
                              "   2.00 AFTT 005\n"
                              "\n");
}

TEST(Walk, TheDemoEndsEveryStyleExactlyAtItsEnd) {
    const fixture::RunResult result = fixture::run_stydump(fixture::demo_file(), "demo.sty");
    EXPECT_EQ(result.out.find("KORREKTUR"), std::string::npos);
    EXPECT_EQ(result.out.find('\a'), std::string::npos);
    EXPECT_NE(result.out.find("U2 PATTERN 00:\n  MEASURE 1 at beat of 3/4 * PATTERN 00 * (start)\n"),
              std::string::npos);
    EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace sty
