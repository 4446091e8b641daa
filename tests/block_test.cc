// Whole dumps of the style parameter block.
#include <gtest/gtest.h>

#include <sstream>

#include "expected.h"
#include "fixture.h"

namespace sty {
namespace {

using expected::format;
using fixture::Bytes;

// Checks the text stydump prints for a style's parameter block against whole expected dumps. A
// block is built in memory, wrapped in a style file by dump_of_block() and run through the tool;
// parameter_lines() then cuts out the part between the style heading and the track offsets. One
// test fills the fields with telling values, and another changes single bytes against the dump of
// an empty block. The last two look at the raw dump, for style numbering and for a block that ends
// too early.
const std::string zero_table = expected::uniform_offset_table(0x0490);

// Puts back the newline that getline strips, so joined() restores a text that ends in one. An
// unterminated last line would gain a newline, and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

std::string dump_of_block(const Bytes& block, std::size_t styles = 1) {
    std::vector<fixture::StyleSpec> specs;
    for (std::size_t i = 0; i < styles; ++i) specs.push_back({"S", {0, 0, 0}, 0, block, -1});
    return fixture::run_stydump(fixture::style_file(specs)).out;
}

// The parameter lines of the dump of a one-style file.
std::vector<std::string> parameter_lines(const Bytes& block) {
    const std::string out = dump_of_block(block);
    const std::size_t start = out.find("STYLE DATA");
    const std::size_t end = out.find("track offsets:\n");
    // With a marker missing the list is empty, so a test fails on its comparison instead of substr
    // being handed npos.
    if (start == std::string::npos || end == std::string::npos) return {};
    return lines_of(out.substr(start, end - start));
}

TEST(ParameterBlock, AFullBlockPrintsItsLinesInOrder) {
    Bytes block = fixture::empty_block();
    fixture::put_u8(block, 10, 1);
    // The tempo is stored less 30: 90 prints as 120, and 255 as 285, more than a byte could hold.
    fixture::put_u8(block, 11, 90);
    // The top bit selects Low resolution and the other seven hold the signature code: 37 gives 37
    // - 31 = 6, hence 6/8.
    fixture::put_u8(block, 12, 0x80 | 37);
    // Bits 2 to 5 are the four switches; 0x14 sets bits 2 and 4, which turns BASS and ACC2 on.
    fixture::put_u8(block, 13, 0x14);
    // Wrap points print as value plus one without wrapping at a byte: 0, 9, 99, 255 become 01, 10,
    // 100, 256.
    fixture::put_bytes(block, 14, {0, 9, 99, 255});
    fixture::put_u8(block, 18, 0x28);
    // The last argument is the pan: 15 is CNT, lower values print L(15 - pan) and higher ones
    // R(pan - 15), so 0 is L15 and 30 is R15. The exceptions are 31, PRG, and 255, OFF.
    fixture::set_track_sound(block, 0, 0x0000, 5, 15);
    fixture::set_track_sound(block, 1, 0x0207, 127, 0);
    // The low byte splits into bank and two digits counted from 1: 0x49 = 64 + 8 + 1 gives B22.
    fixture::set_track_sound(block, 2, 0x0049, 100, 30);
    fixture::set_track_sound(block, 3, 0x017F, 255, 31);
    fixture::set_track_sound(block, 4, 0x8001, 64, 255);
    fixture::set_track_sound(block, 5, 0x0340, 9, 115);
    // Key and length alternate from byte 62, so variation 35 ends at byte 133, just before the
    // element tables.
    for (int v = 0; v < 36; ++v) {
        fixture::set_chordvar(block, v, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v * 3));
    }
    for (int e = 0; e < 10; ++e) {
        for (int k = 0; k < 20; ++k) {
            fixture::put_u8(block, 134 + 20 * e + k, static_cast<std::uint8_t>(e == 9 ? 255 : k));
        }
    }
    for (int n = 0; n < 100; ++n) {
        fixture::set_pattern_param(block, n, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n + 1));
    }
    // Bytes nobody interprets must not change a thing.
    for (std::size_t k : {0u, 5u, 9u, 19u, 30u, 37u}) fixture::put_u8(block, k, 0xEE);

    std::string text =
        "STYLE DATA U1:           \n"
        "BUILT-IN STYLE \n"
        "TEMPO: 120\n"
        "TACT: 6/8   RESOLUTION: Low\n"
        "NOTE RETRIGGER: BASS=ON  ACC1=OFF ACC2=ON  ACC3=OFF\n"
        "TENSION: ACC1=ON  ACC2=OFF ACC3=ON \n"
        "WRAP AROUND POINTS:  BASS=01  ACC1=10 ACC2=100 ACC3=256\n"
        "DRUM: instr=A11  volume=005 PAN=CNT\n"
        "PERC: instr=Dr8  volume=127 PAN=L15\n"
        "BASS: instr=B22  volume=100 PAN=R15\n"
        "ACC1: instr=D88  volume=255 PAN=PRG\n"
        "ACC2: instr=A**  volume=064 PAN=OFF\n"
        "ACC3: instr=??1  volume=009 PAN=R100\n"
        "CHORDVAR PARAMS:\n";
    // The names repeat after 24 codes, so code 24 is C again.
    const char* keys[36] = {"C",  "Cm",  "C#", "C#m", "D",  "Dm",  "D#", "D#m", "E",
                            "Em", "F",   "Fm", "F#",  "F#m", "G",  "Gm",  "G#", "G#m",
                            "A",  "Am",  "A#", "A#m", "H",  "Hm",  "C",  "Cm",  "C#",
                            "C#m", "D",  "Dm", "D#",  "D#m", "E",  "Em",  "F",  "Fm"};
    for (int v = 0; v < 36; ++v) {
        text += format("  %s Length=%02d Key=%s\n", expected::cv_labels[v], v * 3, keys[v]);
    }
    text += "\n";
    for (int e = 0; e < 9; ++e) {
        text += std::string(expected::element_labels[e]) +
                ":  1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 \n";
    }
    text += "     FILL 2:  ";
    for (int k = 0; k < 20; ++k) text += "256 ";
    text += "\n";
    for (int n = 0; n < 100; ++n) {
        // Codes outside the three ranges, such as 0 to 15 and 25 to 31, keep this text.
        std::string tact = "?/?";
        if (n >= 16 && n <= 24) tact = format("%d/4", n - 15);
        if (n >= 32 && n <= 47) tact = format("%d/8", n - 31);
        if (n >= 48 && n <= 63) tact = format("%d/16", n - 47);
        text += format("Pattern%02d:   Tact=%s  Length=%02d\n", n, tact.c_str(), n + 1);
    }
    const std::vector<std::string> lines = parameter_lines(block);
    // 14 heading lines, 36 chord variations, a blank, 10 elements and 100 patterns make 161.
    EXPECT_EQ(lines.size(), 161u);
    EXPECT_EQ(joined(lines), text);
}

// Each case changes one byte of an empty block and one line of its dump; comparing the whole text
// also shows that no other line moved. The line numbers count from 0, the STYLE DATA heading.
TEST(ParameterBlock, SingleFieldRules) {
    const struct {
        std::size_t at;
        std::uint8_t value;
        std::size_t line;
        const char* text;
    } cases[] = {
        {10, 2, 1, "CARD STYLE\n"},
        {10, 3, 1, "author unknown: 3\n"},
        {10, 255, 1, "author unknown: 255\n"},
        {11, 255, 2, "TEMPO: 285\n"},
        {12, 0x13, 3, "TACT: 4/4   RESOLUTION: High\n"},
        {12, 0x93, 3, "TACT: 4/4   RESOLUTION: Low\n"},
        {12, 0x80, 3, "TACT: ?/?   RESOLUTION: Low\n"},
        {13, 0x3C, 4, "NOTE RETRIGGER: BASS=ON  ACC1=ON  ACC2=ON  ACC3=ON \n"},
        {13, 0xC3, 4, "NOTE RETRIGGER: BASS=OFF ACC1=OFF ACC2=OFF ACC3=OFF\n"},
        {18, 0x38, 5, "TENSION: ACC1=ON  ACC2=ON  ACC3=ON \n"},
        {18, 0xC7, 5, "TENSION: ACC1=OFF ACC2=OFF ACC3=OFF\n"},
        {17, 255, 6, "WRAP AROUND POINTS:  BASS=01  ACC1=01 ACC2=01 ACC3=256\n"},
        {14, 99, 6, "WRAP AROUND POINTS:  BASS=100  ACC1=01 ACC2=01 ACC3=01\n"},
        {41, 14, 7, "DRUM: instr=A11  volume=000 PAN=L01\n"},
        {41, 16, 7, "DRUM: instr=A11  volume=000 PAN=R01\n"},
        {61, 254, 12, "ACC3: instr=A11  volume=000 PAN=R239\n"},
        {39, 0x01, 8 - 1, "DRUM: instr=C11  volume=000 PAN=L15\n"},
        {62, 47, 14, "  Var1    CV1 Length=00 Key=Hm\n"},
        {133, 100, 49, "  Fill2   CV2 Length=100 Key=C\n"},
        {134 + 19, 9, 51, "VARIATION 1:  1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 10 \n"},
        {334 + 14, 43, 68, "Pattern07:   Tact=12/8  Length=00\n"},
        {533, 100, 160, "Pattern99:   Tact=?/?  Length=100\n"},
    };
    const std::vector<std::string> zero = lines_of(expected::zero_parameters(1));
    // Must stop the test on failure, since the cases index this list up to 160.
    ASSERT_EQ(zero.size(), 161u);
    for (const auto& c : cases) {
        Bytes block = fixture::empty_block();
        fixture::put_u8(block, c.at, c.value);
        std::vector<std::string> want = zero;
        want[c.line] = c.text;
        EXPECT_EQ(joined(parameter_lines(block)), joined(want)) << "byte " << c.at;
    }
}

TEST(ParameterBlock, TheNinthStyleIsNumberedU9) {
    const std::string out = dump_of_block(fixture::empty_block(), 9);
    EXPECT_NE(out.find("\nSTYLE DATA U9:           \nUSER CREATED STYLE\n"), std::string::npos);
    EXPECT_EQ(out.find("KORREKTUR"), std::string::npos);
}

TEST(ParameterBlock, ABlockCutShortPrintsNothing) {
    // 1167 bytes of block: no line at all, then the end-of-style check.
    const Bytes block = fixture::truncated(fixture::empty_block(), 1167);
    const fixture::RunResult result =
        fixture::run_stydump(fixture::style_file({{"S", {0, 0, 0}, 0, block, 1168}}));
    // The header's 32 bytes, one 10-byte name and one 6-byte table entry put the block at 48. It
    // ends at 48 + 1167 = 1215, or 0x04BF, one byte short of the stated 1168.
    EXPECT_EQ(result.out,
              expected::directories({"S"}, {"STYLE U1: RAMADR=000000 type=00 len = 1168\n"}) +
                  "04BF: FFKORREKTUR 1 bytes\n");
}

}  // namespace
}  // namespace sty
