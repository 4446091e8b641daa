// The further formatters of the vocabulary module.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cases.h"
#include <sty/format/format.h>

namespace sty {
namespace {

std::int16_t i16(int v) {
    return static_cast<std::int16_t>(v);
}

TEST(NameTables, EntriesAndFallbacks) {
    expect_texts(multisound_text, {{0, "A.Piano 1"}, {11, "PianoPad 1"}, {16, "HarpsicdLP"},
                                   {222, "Tap 1"}, {12, "Multi???"}, {-1, "Multi???"}});
    expect_texts(effect_text, {{1, "Hall"}, {17, "MultiTap Dly2"}, {28, "Exiter"},
                               {34, "Rotary Speaker"}, {38, "Chorus-Delay"}, {0, "FX???"}});
    expect_texts(wave_text, {{0, "TRIANGLE"}, {3, "RANDOM"}, {4, "WAVE???"}, {-1, "WAVE???"}});
    expect_texts(mod_source_text, {{0, "NONE"}, {2, "JS DWN"}, {6, "VDA EG"}, {7, "MOD???"}});
    expect_texts(keyboard_mode_text, {{0, "SINGLE"}, {3, "M. DRUMS"}, {4, "???"}, {-1, "???"}});
    expect_texts(scan_text, {{0, "OFF"}, {3, "FULL"}, {4, "scan???"}});
    expect_texts(sync_text, {{0, "OFF "}, {1, "SYNC"}, {-5, "SYNC"}});
    expect_texts(chord_type_text, {{0, "-"}, {1, "Maj"}, {7, "M7sus4"}, {12, "mM7"}, {13, "7"},
                                   {20, "augM7"}, {21, "Chord???"}, {-1, "Chord???"}});
    expect_texts(track_text, {{0, "KBD TRACK"}, {2, "CHORD TRACK"}, {5, "??? TRACK"},
                              {8, "EXTRA TRACK 1"}, {15, "EXTRA TRACK 8"}, {16, "TEMPO TRACK"},
                              {17, "??? TRACK"}, {-1, "??? TRACK"}});
}

TEST(NameTables, ModesFallBackToTheirNumber) {
    expect_texts(mode_text, {{2, "PROGRAM"}, {3, "EDIT PROGRAM"}, {9, "EDIT STYLE"},
                             {11, "BACKING SEQUENCE"}, {0, "0"}, {5, "5"}, {7, "7"},
                             {12, "12"}, {-3, "-3"}, {-32768, "-32768"}, {32767, "32767"}});
    const char* kept = mode_text(5);
    mode_text(7);
    EXPECT_STREQ(kept, "7");
}

TEST(BitFields, LowHighIntExtAndEx) {
    EXPECT_STREQ(low_high_text(0x30, 1), "ALL");
    EXPECT_STREQ(low_high_text(0x30, 0), "OFF");
    EXPECT_STREQ(low_high_text(0x21, 1), "HIGH");
    EXPECT_STREQ(low_high_text(0x21, 0), "LOW");
    EXPECT_STREQ(low_high_text(-1, 1), "ALL");
    expect_texts(int_ext_text, {{7, "MUTE"}, {4, "MUTE"}, {3, "BOTH"}, {1, "INT"}, {2, "EXT"},
                                {8, "OFF"}, {-1, "MUTE"}});
    expect_texts(ex_text, {{0, "---"}, {1, "EX1"}, {6, "EX6"}, {7, "SLF"}, {8, "???"},
                           {-1, "???"}});
    const char* kept = ex_text(3);
    ex_text(5);
    EXPECT_STREQ(kept, "EX5");
}

TEST(BitFields, BitPairs) {
    const struct {
        int value, n;
        char expected;
    } cases[] = {{0x11, 0, '-'}, {0x01, 0, '+'}, {0x10, 0, '?'}, {0x100, 0, '0'},
                 {0x80, 3, '?'}, {0x08, 3, '+'}, {0x80, 7, '+'}, {0xFF, 4, '+'},
                 {0xFF, 8, '0'}, {0xFF, -1, '?'}, {0xFF, -4, '?'}, {-1, 32767, '0'},
                 {-1, -32768, '0'}};
    for (const auto& c : cases) {
        EXPECT_EQ(bit_pair_char(i16(c.value), i16(c.n)), c.expected) << c.value << " " << c.n;
    }
}

TEST(CodeTexts, CdPairs) {
    EXPECT_STREQ(cd_byte_text(0x1A, 0), "C=1  D=:");
    EXPECT_STREQ(cd_byte_text(0x1A, 1), "C=:  D=1");
    EXPECT_STREQ(cd_pair_text(9, 15, 0), "C=9  D=?");
    EXPECT_STREQ(cd_pair_text(0x13, -1, 0), "C=3  D=?");
    const char* kept = cd_pair_text(1, 2, 0);
    cd_byte_text(0x34, 0);
    EXPECT_STREQ(kept, "C=3  D=4");
}

TEST(CodeTexts, PagedPrograms) {
    const struct {
        int value, flags;
        const char* text;
    } cases[] = {{128, 0x80, "Dr1"}, {133, 0x80, "Dr6"}, {134, 0x80, "C11"}, {198, 0x80, "C11"},
                 {64, 0x80, "B11"},  {127, 0x80, "B88"}, {0, 0x80, "A11"},   {63, 0xFF, "A88"},
                 {64, 0, "Dr7"},     {65, 0, "Dr8"},     {66, 0, "D13"},     {0, 0, "D11"},
                 {-1, 0, "D10"},     {-1, 0x80, "A10"},  {32767, 0x80, "C82"}};
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(paged_program_text(i16(c.value), i16(c.flags))), c.text)
            << c.value << " " << c.flags;
    }
}

TEST(CodeTexts, StyleNumbers) {
    expect_texts(style_number_text, {{0, "P11"}, {47, "P68"}, {48, "U1"}, {51, "U4"}, {52, "C1"},
                                     {55, "C4"}, {56, "D11"}, {103, "D68"}, {104, "style??"},
                                     {-1, "U"}, {-190, "UC"}});
    // A two-character result after a three-character one ends at its own
    // terminator.
    style_number_text(47);
    EXPECT_STREQ(style_number_text(48), "U1");
}

TEST(CodeTexts, DigitPairs) {
    expect_texts(digit_pair_text, {{0, "11"}, {9, "22"}, {63, "88"}, {64, "91"}, {72, ":1"},
                                   {-1, "10"}});
}

TEST(ChordTexts, TensionsAndChords) {
    expect_texts(tension_text, {{0, ""}, {0x80, ""}, {0x01, "b9 "}, {0x12, "9 #11 "},
                                {0x7F, "b9 9 #9 11 #11 b13 13 "}, {-1, "b9 9 #9 11 #11 b13 13 "}});
    EXPECT_STREQ(chord_text(1, 0, 4, 0), "C Maj  /E");
    EXPECT_STREQ(chord_text(10, 0x42, 7, 9), "A m7 9 13  /G");
    EXPECT_STREQ(chord_text(21, 0x7F, -1, -1), "? Chord??? b9 9 #9 11 #11 b13 13  /?");
    // The buffers of the formatters it calls hold this call's texts.
    const char* tension = tension_text(0x01);
    const char* note = note_text(0);
    chord_text(3, 0x04, 11, 2);
    EXPECT_STREQ(tension, "#9 ");
    EXPECT_STREQ(note, "H");
}

TEST(ProgramBytes, SameAsTheProgramWord) {
    EXPECT_STREQ(program_bytes_text(5, 0x102), program_text(0x205));
    EXPECT_STREQ(program_bytes_text(0x105, 0x01), "Dr6");
    const char* kept = program_bytes_text(0, 0);
    program_text(0x40);
    EXPECT_STREQ(kept, "B11");
}

TEST(FormatterRange, EveryArgumentOfTheFurtherFormatters) {
    for (int v = -32768; v <= 32767; ++v) {
        const std::int16_t x = i16(v);
        ASSERT_EQ(std::string(cd_byte_text(x, x)).size(), 8u);
        ASSERT_LE(std::string(paged_program_text(x, x)).size(), 3u);
        ASSERT_LE(std::string(style_number_text(x)).size(), 7u);
        ASSERT_LE(std::string(tension_text(x)).size(), 22u);
        ASSERT_LE(std::string(chord_text(x, x, x, x)).size(), 38u);
        ASSERT_LE(std::string(digit_pair_text(x)).size(), 2u);
        ASSERT_LE(std::string(mode_text(x)).size(), 16u);
        ASSERT_EQ(std::string(program_bytes_text(x, x)).size(), 3u);
        ASSERT_NE(std::string("0+-?").find(bit_pair_char(x, x)), std::string::npos);
        for (const char* text : {multisound_text(x), effect_text(x), wave_text(x),
                                 mod_source_text(x), ex_text(x), int_ext_text(x),
                                 keyboard_mode_text(x), chord_type_text(x), scan_text(x),
                                 track_text(x), low_high_text(x, x), sync_text(x)}) {
            ASSERT_NE(text, nullptr);
        }
    }
}

}  // namespace
}  // namespace sty
