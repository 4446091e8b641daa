// The text dump's hand-built pieces and lines against what they stand for:
// the event line pieces against the formatters for every value a piece can
// take, the parameter block's lines against their printf forms for every
// value of each field.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include <sty/format/format.h>

#include "expected.h"
#include "memory_text.h"
#include "text/fragments.h"
#include "text/text.h"

namespace sty {
namespace {

using expected::format;

// Returns the stored text by its stored length, so a zero byte or leftover bytes in the row don't
// decide where the piece ends.
template <std::size_t N>
std::string piece(const FragmentTable<N>& table, std::size_t index) {
    // A length beyond fragment_width would make the copy below read past the row. The expectation
    // records that failure but doesn't stop the copy.
    EXPECT_LE(table.length[index], fragment_width);
    return std::string(table.text[index], table.length[index]);
}

// For tables that store no length: the caller passes the width its format yields, and bytes after
// that width go uncompared.
std::string fixed_piece(const char (&text)[fragment_width], std::size_t length) {
    return std::string(text, length);
}

// Walks each table over its whole index range. ASSERT_EQ ends the test at the first mismatch and
// prints the value that caused it.
TEST(EventPieces, EqualTheFormattersForEveryValue) {
    const EventFragments& pieces = event_fragments();
    for (std::size_t t = 0; t < tick_values; ++t) {
        const auto tick = static_cast<std::uint16_t>(t);
        // Compared over the full fragment_width, so the formatted position must fill the fragment
        // exactly; a shorter or longer text fails on size alone.
        ASSERT_EQ(fixed_piece(pieces.positions[t], fragment_width), format("  %5s ", position_text(tick))) << t;
        ASSERT_EQ(piece(pieces.durations, t), duration_text(tick)) << t;
    }
    for (std::size_t n = 0; n < note_values; ++n) {
        // %-3s pads a short note name to three characters but doesn't cut a longer one, so the
        // piece's length can vary and is read from the table.
        ASSERT_EQ(piece(pieces.notes, n),
                  format("%-3s   V", note_octave_text(static_cast<std::int16_t>(n), note_octave_offset)))
            << n;
    }
    for (std::size_t v = 0; v < velocity_values; ++v) {
        // Three digits and two blanks make the five characters compared: a shown velocity of 7
        // gives "007  ".
        ASSERT_EQ(fixed_piece(pieces.velocities[v], 5), format("%03d  ", shown_velocity(static_cast<std::uint8_t>(v))))
            << v;
    }
    for (std::size_t v = 0; v < tact_values; ++v) {
        ASSERT_EQ(piece(pieces.tacts, v), format("%s ", tact_text(static_cast<std::int16_t>(v)))) << v;
    }
    for (std::size_t v = 0; v < byte_values; ++v) {
        ASSERT_EQ(fixed_piece(pieces.bytes[v], 4), format("%03d ", static_cast<int>(v))) << v;
    }
}

// Shifts the wanted bit down to 0 or 1 before the lookup: byte 0x24 is on for bits 2 and 5 and off
// for 3 and 4.
const char* on_off(int byte, int bit) {
    return on_off_text(static_cast<std::int16_t>((byte >> bit) & 1));
}

// The parameter block's lines in their printf forms, as the line rules give
// them.
std::string printf_style_parameters(int index, const std::uint8_t* b) {
    // The empty string under %10.10s prints ten blanks, since the block alone carries no name.
    // index + 1 is computed in int, so 32767 shows as 32768.
    std::string text = format("STYLE DATA U%d: %10.10s\n", index + 1, "");
    const char* authors[] = {"USER CREATED STYLE\n", "BUILT-IN STYLE \n", "CARD STYLE\n"};
    const int author = b[StyleBlock::author];
    // Only 0 to 2 index the array; a larger byte is printed as a number instead of reading past
    // its end.
    text += author < 3 ? std::string(authors[author]) : format("author unknown: %d\n", author);
    // The sum is an int and doesn't wrap at a byte: 90 shows as 120, 255 as 285.
    text += format("TEMPO: %d\n", b[StyleBlock::tempo] + 30);
    const int tact = b[StyleBlock::tact];
    // The tact text gets the low seven bits, while the resolution text gets the whole byte, top
    // bit included: 0x83 passes 3 and 0x83.
    text += format("TACT: %s   RESOLUTION: %s\n", tact_text(static_cast<std::int16_t>(tact & 0x7F)),
                   resolution_text(static_cast<std::int16_t>(tact)));
    const int r = b[StyleBlock::note_retrigger];
    text += format("NOTE RETRIGGER: BASS=%s ACC1=%s ACC2=%s ACC3=%s\n", on_off(r, 2), on_off(r, 3), on_off(r, 4),
                   on_off(r, 5));
    const int t = b[StyleBlock::tension];
    text += format("TENSION: ACC1=%s ACC2=%s ACC3=%s\n", on_off(t, 3), on_off(t, 4), on_off(t, 5));
    const std::uint8_t* w = b + StyleBlock::wrap_around;
    text += format("WRAP AROUND POINTS:  BASS=%02d  ACC1=%02d ACC2=%02d ACC3=%02d\n", w[0] + 1, w[1] + 1, w[2] + 1,
                   w[3] + 1);
    for (int p = 0; p < StyleBlock::part_count; ++p) {
        const std::uint8_t* s = b + StyleBlock::track_sounds + TrackSound::size * p;
        // The program is two bytes, low byte first: 0x3F, 0x02 gives 0x023F. A second byte of 0x80
        // or more turns negative in the cast to int16_t.
        text += format("%s: instr=%s  volume=%03d PAN=%s\n", part_text(static_cast<std::int16_t>(p)),
                       program_text(static_cast<std::int16_t>(s[0] | (s[1] << 8))), s[TrackSound::volume],
                       pan_text(s[TrackSound::pan]));
    }
    text += "CHORDVAR PARAMS:\n";
    for (int v = 0; v < StyleBlock::chordvar_count; ++v) {
        const std::uint8_t* c = b + StyleBlock::chordvar_params + ChordVarParam::size * v;
        text += format("  %s Length=%02d Key=%s\n", cv_label(static_cast<std::int16_t>(v)), c[ChordVarParam::length],
                       key_text(c[ChordVarParam::key]));
    }
    text += "\n";
    for (int e = 0; e < StyleBlock::element_count; ++e) {
        text += format("%s:  ", expected::element_labels[e]);
        for (std::size_t k = 0; k < ElementTable::value_count; ++k) {
            text += format("%d ", b[StyleBlock::element_tables + ElementTable::size * e + k] + 1);
        }
        text += "\n";
    }
    for (int n = 0; n < StyleBlock::pattern_count; ++n) {
        const std::uint8_t* p = b + StyleBlock::pattern_params + PatternParam::size * n;
        // Unlike the style's own tact above, this byte goes to tact_text unmasked, top bit
        // included.
        text += format("Pattern%02d:   Tact=%s  Length=%02d\n", n, tact_text(p[PatternParam::tact]),
                       p[PatternParam::length]);
    }
    return text;
}

TEST(ParameterLines, MatchThePrintfFormsForEveryByteOfEveryField) {
    // Block v holds byte value v + k in its k-th byte, so that every field
    // takes every byte value over the 256 blocks, in every one of its places.
    std::array<std::uint8_t, StyleBlock::size> block{};
    const std::int16_t indices[] = {0, 7, 99, -1, 32767, -32768};
    for (int v = 0; v < 256; ++v) {
        // The cast wraps at 256: in block 200, byte 100 holds 300 - 256 = 44. Neighbouring bytes
        // differ, so a line reading the wrong offset sees another value.
        for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::uint8_t>(v + k);
        const std::int16_t index = indices[v % 6];
        ASSERT_EQ(fixture::memory_text([&](std::FILE* out) { print_style_parameters(out, index, block.data()); }),
                  printf_style_parameters(index, block.data()))
            << "block " << v;
    }
}

TEST(ParameterLines, SingleLinesTakeAnyLabelAndIndex) {
    const std::string long_label(300, 'L');
    const std::uint8_t sound[TrackSound::size] = {0x3F, 0x02, 0xFF, 0xFE};
    // Each value is shown plus one, here as 256, 1, 10 and 100: one to three digits, with no wrap
    // at 255.
    const std::uint8_t values[ElementTable::size] = {255, 0, 9, 99};
    for (const std::string& label : {std::string(""), std::string("BASS"), long_label}) {
        EXPECT_EQ(fixture::memory_text([&](std::FILE* out) { print_track_sound(out, label.c_str(), sound); }),
                  format("%s: instr=%s  volume=%03d PAN=%s\n", label.c_str(), program_text(0x023F), 255, pan_text(254)));
        std::string table = label + ":  ";
        for (std::uint8_t value : values) table += format("%d ", value + 1);
        EXPECT_EQ(fixture::memory_text([&](std::FILE* out) { print_element_table(out, label.c_str(), values); }), table + "\n");
    }
    // Both printers below read this one array, so length, key and tact are all 255, and the length
    // outgrows its two-digit field.
    const std::uint8_t param[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Negative and extreme indices must print too: %02d is a minimum width, so 0 gives "00", -1
    // gives "-1" and -32768 appears in full.
    for (const std::int16_t index : {0, 215, 216, -1, 32767, -32768}) {
        EXPECT_EQ(fixture::memory_text([&](std::FILE* out) { print_chordvar_param(out, index, param); }),
                  format("  %s Length=%02d Key=%s\n", cv_label(index), 255, key_text(255)));
        EXPECT_EQ(fixture::memory_text([&](std::FILE* out) { print_pattern_param(out, index, param); }),
                  format("Pattern%02d:   Tact=%s  Length=%02d\n", index, tact_text(255), 255));
    }
}

}  // namespace
}  // namespace sty
