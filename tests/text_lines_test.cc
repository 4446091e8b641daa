// The text dump's hand-built pieces against what they stand for: the event
// line pieces against the formatters for every value a piece can take.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <sty/format/format.h>

#include "expected.h"
#include "text/fragments.h"

namespace sty {
namespace {

using expected::format;

template <std::size_t N>
std::string piece(const FragmentTable<N>& table, std::size_t index) {
    EXPECT_LE(table.length[index], fragment_width);
    return std::string(table.text[index], table.length[index]);
}

std::string fixed_piece(const char (&text)[fragment_width], std::size_t length) {
    return std::string(text, length);
}

TEST(EventPieces, EqualTheFormattersForEveryValue) {
    const EventFragments& pieces = event_fragments();
    for (std::size_t t = 0; t < tick_values; ++t) {
        const auto tick = static_cast<std::uint16_t>(t);
        ASSERT_EQ(fixed_piece(pieces.positions[t], fragment_width), format("  %5s ", position_text(tick))) << t;
        ASSERT_EQ(piece(pieces.durations, t), duration_text(tick)) << t;
    }
    for (std::size_t n = 0; n < note_values; ++n) {
        ASSERT_EQ(piece(pieces.notes, n), format("%-3s   V", note_octave_text(static_cast<std::int16_t>(n), -1))) << n;
    }
    for (std::size_t v = 0; v < velocity_values; ++v) {
        ASSERT_EQ(fixed_piece(pieces.velocities[v], 5), format("%03d  ", static_cast<int>(2 * v))) << v;
    }
    for (std::size_t v = 0; v < tact_values; ++v) {
        ASSERT_EQ(piece(pieces.tacts, v), format("%s ", tact_text(static_cast<std::int16_t>(v)))) << v;
    }
    for (std::size_t v = 0; v < byte_values; ++v) {
        ASSERT_EQ(fixed_piece(pieces.bytes[v], 4), format("%03d ", static_cast<int>(v))) << v;
    }
}

}  // namespace
}  // namespace sty
