// The record codecs: every byte pattern decodes to a value that encodes to
// the same bytes, and the decoded fields mean what the dump shows.
#include <gtest/gtest.h>

#include <sty/record/record.h>

#include <array>
#include <cstdint>
#include <vector>

namespace sty {
namespace {

// A few thousand byte patterns of a record of size n: all zero, all ones,
// each single bit, and pseudo-random fillings.
std::vector<std::vector<std::uint8_t>> patterns_of(std::size_t n) {
    std::vector<std::vector<std::uint8_t>> patterns;
    patterns.emplace_back(n, 0x00);
    patterns.emplace_back(n, 0xFF);
    // A record of n bytes gets 16 * n of these patterns, two for each bit. Bit 10, for example,
    // gives a pattern whose byte 1 is 0x04 and one whose byte 1 is 0xFB, so a codec that drops or
    // forces a single bit fails on one of the two.
    for (std::size_t bit = 0; bit < 8 * n; ++bit) {
        std::vector<std::uint8_t> one(n, 0x00);
        one[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
        patterns.push_back(one);
        std::vector<std::uint8_t> all_but_one(n, 0xFF);
        all_but_one[bit / 8] = static_cast<std::uint8_t>(~one[bit / 8]);
        patterns.push_back(all_but_one);
    }
    // The fixed seed gives the same fillings on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (int round = 0; round < 500; ++round) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) {
            // The unsigned product wraps modulo 2^32, which the generator relies on. The top byte
            // is taken because the low bits of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(state >> 24);
        }
        patterns.push_back(bytes);
    }
    return patterns;
}

// The bytes pass through the decoded value alone, so that value must also carry bits without a
// meaning of their own.
template <typename Decode, typename Encode>
void expect_round_trip(std::size_t size, Decode decode, Encode encode, const char* what) {
    for (const auto& bytes : patterns_of(size)) {
        // The filling is neither 0x00 nor 0xFF, so a byte that encode leaves unwritten shows up
        // against the first two patterns.
        std::vector<std::uint8_t> again(size, 0xA5);
        encode(decode(bytes.data()), again.data());
        // A failed ASSERT returns from this helper only: the remaining patterns are skipped, but
        // the test goes on to the next codec.
        ASSERT_EQ(again, bytes) << what;
    }
}

TEST(RecordCodecs, EveryRecordRoundTripsOverBitPatterns) {
    expect_round_trip(StyleFileHeader::size, decode_file_header, encode_file_header, "header");
    expect_round_trip(StyleNameEntry::size, decode_style_name, encode_style_name, "name");
    expect_round_trip(StyleTableEntry::size, decode_table_entry, encode_table_entry, "table entry");
    expect_round_trip(TrackSound::size, decode_part_sound, encode_part_sound, "part sound");
    expect_round_trip(ChordVarParam::size, decode_chord_variation, encode_chord_variation, "chord variation");
    expect_round_trip(PatternParam::size, decode_pattern_setting, encode_pattern_setting, "pattern");
    expect_round_trip(OffsetTable::size, decode_offset_words, encode_offset_words, "offsets");
    expect_round_trip(StyleBlock::size, decode_style_block, encode_style_block, "block");
    for (int byte = 0; byte < 256; ++byte) {
        // The encoder is not given the switch mask, so bits outside it have to survive in the
        // decoded value.
        for (std::uint8_t switches : {note_retrigger_switches, tension_switches}) {
            const auto b = static_cast<std::uint8_t>(byte);
            ASSERT_EQ(encode_part_switches(decode_part_switches(b, switches)), b);
        }
    }
}

TEST(RecordCodecs, EveryEventRoundTrips) {
    // Every word A with several words B, and every word B under each kind:
    // the fields of word B do not depend on word A but through the kind.
    std::array<std::uint8_t, 4> bytes{};
    std::array<std::uint8_t, 4> again{};
    // The words are laid out low byte first. The result is returned instead of asserted because a
    // gtest ASSERT needs a function returning void; the callers assert and print both words.
    const auto check = [&](std::uint16_t a, std::uint16_t b) {
        bytes = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(b),
                 static_cast<std::uint8_t>(b >> 8)};
        encode_event(decode_event(bytes.data()), again.data());
        return again == bytes;
    };
    // The counter is wider than the word: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (std::uint32_t a = 0; a <= 0xFFFF; ++a) {
        for (std::uint16_t b : {0x0000, 0x0001, 0x01FF, 0x0200, 0x7F80, 0x8000, 0xFFFF, 0x5AA5}) {
            ASSERT_TRUE(check(static_cast<std::uint16_t>(a), b)) << std::hex << a << " " << b;
        }
    }
    for (std::uint32_t kind = 0; kind <= 0xF; ++kind) {
        for (std::uint16_t low : {0x000, 0x5A5, 0xFFF}) {
            // The kind sits in the top four bits of word A: kind 4 with low bits 0xFFF gives
            // 0x4FFF.
            const auto a = static_cast<std::uint16_t>((kind << 12) | low);
            for (std::uint32_t b = 0; b <= 0xFFFF; ++b) {
                ASSERT_TRUE(check(a, static_cast<std::uint16_t>(b))) << std::hex << a << " " << b;
            }
        }
    }
}

TEST(RecordCodecs, EventFieldsByKind) {
    // Word A is 0xC060 and word B 0x7A60. The low nine bits of each are 0x060, the tick and the
    // duration of 96. Above them, A holds velocity 32 under its top bit, which the dump doubles to
    // 64, and B holds note 61.
    const std::uint8_t note[4] = {0x60, 0xC0, 0x60, 0x7A};  // 2.00 C#4 V064 1.00
    const SeqEventValue n = decode_event(note);
    EXPECT_EQ(n.kind, EventKind::note);
    EXPECT_EQ(n.tick, 96);
    EXPECT_EQ(n.velocity, 32);
    EXPECT_EQ(n.duration, 96);
    EXPECT_EQ(n.note, 61);

    // Word A is 0x6FFF: ten bits of measure, 1023, then two spare bits, 3. In the last byte, 0xC0,
    // the two top bits are the flags and the six below them the tact, 0.
    const std::uint8_t measure[4] = {0xFF, 0x6F, 0x0C, 0xC0};
    const SeqEventValue m = decode_event(measure);
    EXPECT_EQ(m.kind, EventKind::measure);
    EXPECT_EQ(m.measure, 1023);
    EXPECT_EQ(m.spare, 3);
    EXPECT_EQ(m.data1, 12);
    EXPECT_EQ(m.tact, 0);
    EXPECT_TRUE(m.start);
    EXPECT_TRUE(m.has_pattern);

    // Word A is 0x4FFE: the low nine bits are the tick, 0x1FE, and the three bits between it and
    // the kind are spare, 7.
    const std::uint8_t controller[4] = {0xFE, 0x4F, 0x07, 0x64};
    const SeqEventValue c = decode_event(controller);
    EXPECT_EQ(c.kind, EventKind::controller);
    EXPECT_EQ(c.tick, 0x1FE);
    EXPECT_EQ(c.spare, 7);
    EXPECT_EQ(c.data1, 7);
    EXPECT_EQ(c.data2, 100);

    // With kind 0 nothing is split further: the other twelve bits of word A and the whole of word
    // B are kept as they are.
    const std::uint8_t other[4] = {0xAB, 0x0F, 0x7E, 0xFF};
    const SeqEventValue o = decode_event(other);
    EXPECT_EQ(o.kind, EventKind::other);
    EXPECT_EQ(o.spare, 0xFAB);
    EXPECT_EQ(o.value, 0xFF7E);
}

TEST(RecordCodecs, BlockFieldsAndOffsetRules) {
    std::array<std::uint8_t, StyleBlock::size> block{};
    block[StyleBlock::tempo] = 46;
    // 0x93 is 0x80, the low resolution flag, plus 0x13, the tact 19.
    block[StyleBlock::tact] = 0x93;
    // 0xE4 sets bits 2, 5, 6 and 7: the first two are the bass and ACC3 switches, the others stay
    // in other_bits as 0xC0.
    block[StyleBlock::note_retrigger] = 0xE4;
    block[StyleBlock::tension] = 0x0C;
    // Offset words are stored low byte first, so word 0 is 0x0500 and word 1 is 0x04F0; all later
    // words stay 0.
    block[StyleBlock::offset_table] = 0x00;
    block[StyleBlock::offset_table + 1] = 0x05;
    block[StyleBlock::offset_table + 2] = 0xF0;
    block[StyleBlock::offset_table + 3] = 0x04;
    const StyleBlockValue value = decode_style_block(block.data());
    EXPECT_EQ(value.parameters.tempo, 46);
    EXPECT_EQ(value.parameters.tact, 19);
    EXPECT_TRUE(value.parameters.low_resolution);
    EXPECT_TRUE(value.parameters.note_retrigger.bass);
    EXPECT_FALSE(value.parameters.note_retrigger.acc1);
    EXPECT_TRUE(value.parameters.note_retrigger.acc3);
    EXPECT_EQ(value.parameters.note_retrigger.other_bits, 0xC0);
    // Bit 2 is no switch of the tension byte.
    EXPECT_FALSE(value.parameters.tension.bass);
    EXPECT_TRUE(value.parameters.tension.acc1);
    EXPECT_EQ(value.parameters.tension.other_bits, 0x04);
    // The length is the next offset minus this one in 16 bits: 0x04F0 - 0x0500 wraps to 0xFFF0.
    EXPECT_EQ(run_length(value.offsets, 0), 0xFFF0);
    // Word 0 has no word before it to be compared with. Words 1 and 2 are each smaller than the
    // one before, while word 3 equals word 2, and equal offsets are in order.
    EXPECT_FALSE(offset_out_of_order(value.offsets, 0));
    EXPECT_TRUE(offset_out_of_order(value.offsets, 1));
    EXPECT_TRUE(offset_out_of_order(value.offsets, 2));
    EXPECT_FALSE(offset_out_of_order(value.offsets, 3));
}

}  // namespace
}  // namespace sty
