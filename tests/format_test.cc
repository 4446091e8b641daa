// The formatters the dump prints with, over their boundaries and fallbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cases.h"
#include <sty/format/format.h>

namespace sty {
namespace {

// Every 16-bit argument gives a result; run under the sanitizers this proves
// the whole range free of undefined behaviour and buffer overruns.
template <typename Formatter>
void expect_whole_range(Formatter formatter, std::size_t longest) {
    // The counter is an int because a 16-bit one could never pass 32767, so the loop would not
    // end.
    for (int v = -32768; v <= 32767; ++v) {
        const char* text = formatter(static_cast<std::int16_t>(v));
        // This check has to come first, since building a std::string from a null pointer is
        // undefined. A failed ASSERT leaves only this helper, and the caller goes on to its next
        // formatter.
        ASSERT_NE(text, nullptr);
        ASSERT_LE(std::string(text).size(), longest) << "value " << v;
    }
}

TEST(NoteFormatters, LettersAndSharps) {
    // Notes follow C++'s remainder, which keeps the sign: -12 leaves 0 and reads C, while -11
    // leaves -11 and falls back to "?". 32767 leaves 7, so G.
    for (const Case& c : std::initializer_list<Case>{
             {0, "C"}, {1, "C"}, {4, "E"}, {10, "A"}, {11, "H"}, {12, "C"}, {-1, "?"},
             {-11, "?"}, {-12, "C"}, {-24, "C"}, {32767, "G"}, {-32768, "?"}}) {
        EXPECT_EQ(note_letter(static_cast<std::int16_t>(c.value)), c.text[0]) << c.value;
    }
    const int sharps[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    for (int p = 0; p < 12; ++p) {
        EXPECT_EQ(is_sharp_note(static_cast<std::int16_t>(p)), sharps[p]);
        EXPECT_EQ(is_sharp_note(static_cast<std::int16_t>(p + 120)), sharps[p]);
    }
    // A negative remainder counts as no sharp. -11 is the telling case, as a wrap to 1 would make
    // it C#.
    EXPECT_EQ(is_sharp_note(-1), 0);
    EXPECT_EQ(is_sharp_note(-11), 0);
}

TEST(NoteFormatters, Names) {
    expect_texts(note_text, {{0, "C"}, {1, "C#"}, {3, "D#"}, {6, "F#"}, {8, "G#"}, {10, "A#"},
                             {11, "H"}, {23, "H"}, {-3, "?"}, {-12, "C"}, {-32768, "?"}});
}

TEST(NoteFormatters, NamesWithOctave) {
    // The octave is note / 12 plus offset, cut to 16 bits: 60 gives 5 - 1 = 4, and 32767 gives
    // 2730 + 32767 = 35497, which wraps to -30039.
    const struct {
        int note, offset;
        const char* text;
    } cases[] = {{0, -1, "C-1"},      {60, -1, "C4"},       {61, -1, "C#4"},
                 {127, -1, "G9"},     {11, 0, "H0"},        {-1, 0, "?0"},
                 {-13, 0, "?-1"},     {32767, 32767, "G-30039"},
                 {-32768, -32768, "?30038"}};
    for (const auto& c : cases) {
        // The std::string makes EXPECT_EQ compare characters; two plain pointers would be compared
        // by address.
        EXPECT_EQ(std::string(note_octave_text(static_cast<std::int16_t>(c.note),
                                               static_cast<std::int16_t>(c.offset))),
                  c.text);
    }
}

TEST(NoteFormatters, OctaveTextOverwritesNoteText) {
    // The pointer is kept without a copy on purpose: the next call rewrites the text behind it, so
    // C# turns into E. It reads E and not E4, so the octave is not added to this text.
    const char* kept = note_text(1);
    note_octave_text(64, -1);
    EXPECT_STREQ(kept, "E");
}

TEST(KeyFormatter, MinorBitAndWrap) {
    // Halving gives the note and an odd value adds the m: 45 is 22, note 10, so A#m. -1 halves to
    // 0 and its remainder is -1, not 1, hence a plain C.
    expect_texts(key_text, {{0, "C"},   {1, "Cm"},  {2, "C#"},  {7, "D#m"}, {20, "A#"},
                            {22, "H"},  {23, "Hm"}, {24, "C"},  {45, "A#m"}, {47, "Hm"},
                            {-1, "C"},  {-2, "?"},  {-3, "?"},  {255, "Gm"},
                            {-32768, "?"}});
}

TEST(NameFormatters, ElementsPartsAndChordVariations) {
    expect_texts(element_text, {{0, "Var1"}, {4, "Intro1"}, {6, "Ending1"}, {9, "Fill2"},
                                {10, "styelement???"}, {-1, "styelement???"}});
    expect_texts(part_text, {{0, "DRUM"}, {2, "BASS"}, {5, "ACC3"}, {6, "Tr??"}, {-1, "Tr??"}});
    // Up to 23 each element has six variations, from 24 on two: 33 is 9 past 24, so element 4 + 4
    // = 8 and CV2. -1 leaves a remainder of -1 and shows CV0. For -32767, CV2 fits a subtraction
    // of 24 that wraps in 16 bits to the odd 32745.
    expect_texts(cv_label, {{0, "Var1    CV1"},
                            {5, "Var1    CV6"},
                            {23, "Var4    CV6"},
                            {24, "Intro1  CV1"},
                            {28, "Ending1 CV1"},
                            {33, "Fill1   CV2"},
                            {35, "Fill2   CV2"},
                            {36, "styelement??? CV1"},
                            {215, "styelement??? CV2"},
                            {216, "???"},
                            {32767, "???"},
                            {-1, "styelement??? CV0"},
                            {-2, "styelement??? CV1"},
                            {-32768, "styelement??? CV1"},
                            {-32767, "styelement??? CV2"}});
}

TEST(ValueFormatters, TimeSignatures) {
    // The high four bits choose the lower number (1 for 4, 2 for 8, 3 for 16) and the low four
    // hold the upper one less 1: 37 is 0x25, so 6/8. Quarters stop at 9/4.
    expect_texts(tact_text, {{15, "?/?"}, {16, "1/4"}, {18, "3/4"}, {19, "4/4"}, {24, "9/4"},
                             {25, "?/?"}, {31, "?/?"}, {32, "1/8"}, {37, "6/8"}, {43, "12/8"},
                             {47, "16/8"}, {48, "1/16"}, {63, "16/16"}, {64, "?/?"}, {0, "?/?"},
                             {-1, "?/?"}, {147, "?/?"}});
}

TEST(ValueFormatters, ResolutionAndSwitch) {
    // Bit 7 alone decides, so 0x100 is High again and -1, with all bits set, is Low.
    expect_texts(resolution_text, {{0x80, "Low"}, {0xFF, "Low"}, {0x7F, "High"}, {0x100, "High"},
                                   {-1, "Low"}});
    expect_texts(on_off_text, {{0, "OFF"}, {1, "ON "}, {2, "ON "}, {-1, "ON "}});
}

TEST(ValueFormatters, Pan) {
    // 31 and 255 are special values inside the right-hand range, where 16 and up otherwise show v
    // - 15.
    expect_texts(pan_text, {{0, "L15"},   {14, "L01"},   {15, "CNT"},  {16, "R01"},  {30, "R15"},
                            {31, "PRG"},  {32, "R17"},   {114, "R99"}, {115, "R100"},
                            {254, "R239"}, {255, "OFF"}, {256, "R241"}, {32767, "R32752"},
                            {-1, "???"},  {-32768, "???"}});
}

TEST(ValueFormatters, ProgramNumbers) {
    // Bits 8 and 9 choose the group, bit 6 the second letter of a pair, and the low six bits two
    // digits from 1 to 8: 9 is 1 * 8 + 1, so A22. A negative remainder moves the digit below '1':
    // -7 gives '*' and -1 gives '0'.
    expect_texts(program_text,
                 {{0x0000, "A11"}, {0x003F, "A88"}, {0x0040, "B11"}, {0x007F, "B88"},
                  {0x0100, "C11"}, {0x0140, "D11"}, {0x017F, "D88"}, {0x0200, "Dr1"},
                  {0x0207, "Dr8"}, {0x023F, "Dr8"}, {0x0080, "A11"}, {0x0009, "A22"},
                  {0x7C00, "A11"}, {0x0240, "??1"}, {0x0300, "??1"}, {0x0347, "??8"},
                  {0x8001, "A**"}, {-1, "??0"}, {-32768, "A11"}});
}

TEST(TickFormatters, PositionsAndDurations) {
    // A beat has 96 ticks. Positions count beats from 1 and durations from 0, so 255 is 3.63 or
    // 2.63. 254 is a tie only as a duration, 510 in both.
    const struct {
        unsigned ticks;
        const char* position;
        const char* duration;
    } cases[] = {{0, "1.00", "0.00"},   {95, "1.95", "0.95"},   {96, "2.00", "1.00"},
                 {254, "3.62", "TIE"},  {255, "3.63", "2.63"},  {510, "TIE", "TIE"},
                 {511, "6.31", "5.31"}, {65535, "683.63", "682.63"}};
    for (const auto& c : cases) {
        const auto t = static_cast<std::uint16_t>(c.ticks);
        EXPECT_EQ(std::string(position_text(t)), c.position) << c.ticks;
        EXPECT_EQ(std::string(duration_text(t)), c.duration) << c.ticks;
        EXPECT_EQ(std::string(tick_text(t, 7)), c.position) << c.ticks;
    }
}

TEST(TickFormatters, PositionAndDurationShareOneBuffer) {
    // 254 as a position is 3.62; the duration of 255 then replaces it with 2.63 in the same
    // buffer.
    const char* position = position_text(0x1FE - 256);
    duration_text(0xFE + 1);
    EXPECT_STREQ(position, "2.63");
    EXPECT_STREQ(position_text(0x1FE), "TIE");
}

TEST(FormatterRange, EveryArgumentGivesABoundedText) {
    expect_whole_range(note_text, 2);
    expect_whole_range([](std::int16_t v) { return note_octave_text(v, v); }, 8);
    // The lowest offset gives the longest octave: note 1 becomes C#-32768, eight characters.
    expect_whole_range([](std::int16_t v) { return note_octave_text(v, -32768); }, 8);
    expect_whole_range(key_text, 3);
    expect_whole_range(element_text, 13);
    expect_whole_range(cv_label, 17);
    expect_whole_range(part_text, 4);
    expect_whole_range(tact_text, 5);
    expect_whole_range(resolution_text, 4);
    expect_whole_range(on_off_text, 3);
    expect_whole_range(pan_text, 6);
    expect_whole_range(program_text, 3);
    // The cast turns the negative half into 32768 to 65535, so every tick value is covered.
    expect_whole_range([](std::int16_t v) { return position_text(static_cast<std::uint16_t>(v)); }, 6);
    expect_whole_range([](std::int16_t v) { return duration_text(static_cast<std::uint16_t>(v)); }, 6);
    // note_letter returns a char, not a text, so it needs a loop of its own. Program names are
    // held to exactly three characters here, where the helper checks only an upper bound.
    for (int v = -32768; v <= 32767; ++v) {
        const char letter = note_letter(static_cast<std::int16_t>(v));
        ASSERT_NE(std::string("CDEFGAH?").find(letter), std::string::npos);
        ASSERT_EQ(std::string(program_text(static_cast<std::int16_t>(v))).size(), 3u);
    }
}

}  // namespace
}  // namespace sty
