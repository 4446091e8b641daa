// The units and vocabulary rules: each rule against the values the file
// format gives it, and against the words the text dump prints, so that the
// dump's formatters and the rules cannot drift apart.
#include <gtest/gtest.h>

#include <sty/format/format.h>
#include <sty/format/words.h>
#include <sty/record/record.h>
#include <sty/record/units.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "json/fields.h"
#include "text/text.h"

namespace sty {
namespace {

// Every run's name fits its buffer: a write past it would stop the
// compilation here.
constexpr bool every_run_name_fits() {
    for (int k = -1; k <= chord_sequence_count; ++k) run_name(RunKind::chord_sequence, k);
    for (int k = -1; k <= pattern_count; ++k) run_name(RunKind::pattern, k);
    return true;
}
static_assert(every_run_name_fits());

// The dump's padded columns, blanks collapsed to one.
std::string plain_words(const std::string& text) {
    std::string words;
    for (char c : text) {
        if (c == ' ' && (words.empty() || words.back() == ' ')) continue;
        words += c;
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

TEST(Units, TempoAndVelocityAreTheStoredValueOffsetAndScaled) {
    EXPECT_EQ(shown_tempo(0), 30);
    EXPECT_EQ(shown_tempo(90), 120);
    EXPECT_EQ(shown_tempo(255), highest_tempo);
    EXPECT_EQ(highest_tempo, 285);
    EXPECT_EQ(shown_velocity(0), 0);
    EXPECT_EQ(shown_velocity(50), 100);
    EXPECT_EQ(highest_velocity, 126);
    for (int stored = 0; stored < 256; ++stored) {
        const auto byte = static_cast<std::uint8_t>(stored);
        ASSERT_EQ(stored_tempo(shown_tempo(byte)), byte);
        ASSERT_EQ(stored_velocity(shown_velocity(byte)), byte);
        ASSERT_EQ(stored_from_one(shown_wrap_point(byte)), byte);
        ASSERT_EQ(shown_element_value(byte), shown_wrap_point(byte));
    }
    EXPECT_EQ(shown_wrap_point(0), 1);
    EXPECT_EQ(shown_element_value(255), 256);
    // The velocity field of a note holds exactly the stored values.
    const std::uint8_t loudest[SeqEvent::size] = {0x00, 0xFE, 0x00, 0x78};
    EXPECT_EQ(shown_velocity(decode_event(loudest).velocity), highest_velocity);
}

// The document's tempo and velocity fields show and store each byte as the
// rules and their inverses do.
TEST(Units, TheDocumentsTempoAndVelocityFollowTheRules) {
    const Field<StyleParameters>& tempo = parameter_fields[1];
    ASSERT_EQ(tempo.key, Key::tempo);
    const EventType& note = event_types[0];
    const Field<SeqEventValue>& velocity = note.fields[2];
    ASSERT_TRUE(note.kind == EventKind::note && velocity.key == Key::velocity);
    for (int stored = 0; stored < 256; ++stored) {
        const auto byte = static_cast<std::uint8_t>(stored);
        StyleParameters parameters;
        parameters.tempo = byte;
        ASSERT_EQ(tempo.shown(parameters), shown_tempo(byte));
        ASSERT_EQ(tempo.stored(shown_tempo(byte)), stored_tempo(shown_tempo(byte)));
        if (stored > highest_stored_velocity) continue;
        SeqEventValue e;
        e.velocity = byte;
        ASSERT_EQ(velocity.shown(e), shown_velocity(byte));
        ASSERT_TRUE(velocity.stores(shown_velocity(byte)));
        ASSERT_EQ(velocity.stored(shown_velocity(byte)), stored_velocity(shown_velocity(byte)));
    }
    // An odd velocity is no stored value's.
    EXPECT_FALSE(velocity.stores(highest_velocity - 1));
}

// The bend of every pair of bytes: the dump's PITCH line and the document's
// value show it; MIDI takes the word where it is at most 16383.
TEST(Units, PitchBendBothWays) {
    const struct {
        std::uint8_t lsb, msb;
        std::uint16_t word;
        std::int16_t shown;
    } cases[] = {{0x00, 0x00, 0, 0},         {0x7F, 0x7F, 16383, 16383}, {0x00, 0x40, 8192, 8192},
                 {0x80, 0x00, 128, 128},     {0x80, 0x7F, 16384, 16384}, {0x00, 0xFF, 32640, 32640},
                 {0x7F, 0xFF, 32767, 32767}, {0x80, 0xFF, 32768, -32768}, {0xFF, 0xFF, 32895, -32641}};
    for (const auto& c : cases) {
        EXPECT_EQ(pitch_bend_word(c.lsb, c.msb), c.word) << +c.lsb << " " << +c.msb;
        EXPECT_EQ(shown_pitch_bend(c.lsb, c.msb), c.shown) << +c.lsb << " " << +c.msb;
    }
    const EventType& pitch = event_types[1];
    const Field<SeqEventValue>& value = pitch.fields[3];
    ASSERT_TRUE(pitch.kind == EventKind::pitch && value.key == Key::value);
    char line[event_line_room];
    for (int lsb = 0; lsb < 256; ++lsb) {
        for (int msb = 0; msb < 256; ++msb) {
            const auto low = static_cast<std::uint8_t>(lsb);
            const auto high = static_cast<std::uint8_t>(msb);
            const std::uint8_t event[SeqEvent::size] = {0x00, 0x10, low, high};
            const std::string text(line, write_event_line(line, event_fragments(), event));
            ASSERT_EQ(std::stoi(text.substr(text.find("PITCH ") + 6)), shown_pitch_bend(low, high)) << text;
            ASSERT_EQ(value.shown(decode_event(event)), shown_pitch_bend(low, high)) << text;
            // MIDI's two seven-bit data bytes give the same word back; they
            // are the pair itself where both bytes are seven-bit.
            const std::uint16_t word = pitch_bend_word(low, high);
            ASSERT_TRUE(word <= highest_midi_pitch_bend || lsb >= 128 || msb >= 128) << text;
            if (word > highest_midi_pitch_bend) continue;
            const auto data1 = static_cast<std::uint8_t>(word & 0x7F);
            const auto data2 = static_cast<std::uint8_t>(word >> 7);
            ASSERT_EQ(pitch_bend_word(data1, data2), word) << text;
            ASSERT_TRUE(lsb >= 128 || (data1 == low && data2 == high)) << text;
        }
    }
}

TEST(Units, NotesAreNamedInTheOctaveOfTheirQuotientLessOne) {
    const struct {
        std::int16_t note;
        const char* german;
        const char* english;
    } cases[] = {{0, "C-1", "C-1"}, {11, "H-1", "B-1"}, {59, "H3", "B3"}, {60, "C4", "C4"}, {127, "G9", "G9"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(note_octave_text(c.note, note_octave_offset), c.german) << c.note;
        EXPECT_STREQ(note_octave_text_in(c.note, note_octave_offset, NoteNaming::english), c.english) << c.note;
    }
    // Every note of a note event reads back from its word.
    for (std::int16_t n = 0; n < 128; ++n) {
        const WordValue read = parse_note_octave_text(note_octave_text(n, note_octave_offset), note_octave_offset,
                                                      NoteNaming::german);
        ASSERT_TRUE(read.single() && read.value == n) << n;
    }
}

// A table entry's address: each byte in its place among the six digits, and
// the word back to the bytes in file order.
TEST(Units, AnAddressShowsBytesOneTwoZero) {
    EXPECT_STREQ(ramadr_text(0x01, 0xA0, 0x00), "A00001");
    EXPECT_STREQ(ramadr_text(0x12, 0x34, 0x56), "345612");
    for (std::size_t byte = 0; byte < 3; ++byte) {
        std::uint8_t bytes[3] = {};
        bytes[byte] = 0xAB;
        const std::string shown = ramadr_text(bytes[0], bytes[1], bytes[2]);
        const std::size_t place = static_cast<std::size_t>(
            std::find(address_display_order.begin(), address_display_order.end(), byte) -
            address_display_order.begin());
        EXPECT_EQ(shown.find("AB"), 2 * place) << shown;
        const WordValue read = parse_ramadr_text(shown);
        EXPECT_TRUE(read.single() && read.value == 0xAB << (8 * byte)) << shown;
    }
}

// How long a measure and a beat of each kind of meter last: a beat of
// three units in the compound meters, 6/4 and 9/4 among them.
TEST(Units, MeasuresAndBeats) {
    const struct {
        TimeSignature signature;
        std::uint32_t measure;
        std::uint32_t beat;
    } cases[] = {{{4, 4}, 384, 96},   {{1, 4}, 96, 96},    {{3, 4}, 288, 96},   {{6, 4}, 576, 288},
                 {{9, 4}, 864, 288},  {{3, 8}, 144, 48},   {{6, 8}, 288, 144},  {{12, 8}, 576, 144},
                 {{15, 8}, 720, 144}, {{16, 8}, 768, 48},  {{6, 16}, 144, 72},  {{16, 16}, 384, 24},
                 {{}, 0, 0}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.signature.numerator) + "/" + std::to_string(c.signature.denominator);
        EXPECT_EQ(measure_ticks(c.signature), c.measure) << name;
        EXPECT_EQ(beat_ticks(c.signature), c.beat) << name;
    }
    // The dump's positions count quarters: a 6/8 measure is three of them.
    EXPECT_STREQ(position_text(static_cast<std::uint16_t>(measure_ticks({6, 8}) - 1)), "3.95");
}

TEST(Units, TimeSignatureCodes) {
    const struct {
        int code;
        TimeSignature signature;
        bool compound;
    } cases[] = {{0, {}, false},         {15, {}, false},        {16, {1, 4}, false},    {19, {4, 4}, false},
                 {21, {6, 4}, true},     {24, {9, 4}, true},     {25, {}, false},        {31, {}, false},
                 {32, {1, 8}, false},    {34, {3, 8}, false},    {37, {6, 8}, true},     {40, {9, 8}, true},
                 {43, {12, 8}, true},    {47, {16, 8}, false},   {48, {1, 16}, false},   {53, {6, 16}, true},
                 {63, {16, 16}, false},  {64, {}, false},        {127, {}, false},       {-1, {}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(time_signature_of(c.code), c.signature) << c.code;
        EXPECT_EQ(is_compound(time_signature_of(c.code)), c.compound) << c.code;
        EXPECT_EQ(units_per_beat(time_signature_of(c.code)), c.compound ? 3 : 1) << c.code;
    }
    for (TimeSignature none : {TimeSignature{5, 2}, TimeSignature{10, 4}, TimeSignature{3, 32}, TimeSignature{0, 4},
                               TimeSignature{17, 8}}) {
        EXPECT_EQ(time_signature_code(none), -1) << none.numerator << "/" << none.denominator;
    }
    // Every code of a byte: back to itself, and the dump's word for it.
    for (int code = 0; code < 256; ++code) {
        const TimeSignature signature = time_signature_of(code);
        const std::string shown = tact_text(static_cast<std::int16_t>(code));
        if (!names_time_signature(code)) {
            ASSERT_EQ(shown, "?/?") << code;
            continue;
        }
        ASSERT_EQ(time_signature_code(signature), code);
        ASSERT_EQ(shown, std::to_string(signature.numerator) + "/" + std::to_string(signature.denominator));
    }
}

TEST(Units, ProgramBanks) {
    const struct {
        std::uint16_t word;
        ProgramBank bank;
    } cases[] = {{0x0000, ProgramBank::a},        {0x00BF, ProgramBank::a},    {0x0040, ProgramBank::b},
                 {0x0100, ProgramBank::c},        {0x0140, ProgramBank::d},    {0x7D7F, ProgramBank::d},
                 {0x0200, ProgramBank::drum_kit}, {0x8207, ProgramBank::drum_kit}, {0x0240, ProgramBank::none},
                 {0x0300, ProgramBank::none},     {0x0340, ProgramBank::none}};
    for (const auto& c : cases) {
        EXPECT_EQ(program_bank(c.word), c.bank) << std::hex << c.word;
        EXPECT_EQ(is_drum_kit(c.word), c.bank == ProgramBank::drum_kit) << std::hex << c.word;
        // A negative word names no bank, whatever its bank bits.
        EXPECT_EQ(names_bank(c.word), c.bank != ProgramBank::none && c.word < 0x8000) << std::hex << c.word;
    }
    // The dump's bank letters follow the bank of every word.
    for (int word = 0; word <= 0xFFFF; ++word) {
        const std::string shown = program_text(static_cast<std::int16_t>(word));
        const ProgramBank bank = program_bank(static_cast<std::uint16_t>(word));
        const char* letters[] = {"A", "B", "C", "D", "Dr", "??"};
        ASSERT_EQ(shown.rfind(letters[static_cast<int>(bank)], 0), 0u) << std::hex << word << " " << shown;
    }
}

// The pan bytes the dump names are those with a position.
TEST(Units, PanPositions) {
    for (int pan = 0; pan <= 255; ++pan) {
        const std::string shown = pan_text(static_cast<std::int16_t>(pan));
        const bool named = shown == "CNT" || shown == "PRG" || shown == "OFF" ||
                           ((shown[0] == 'L' || shown[0] == 'R') && std::stoi(shown.substr(1)) <= centre_pan);
        EXPECT_EQ(names_pan_position(static_cast<std::uint8_t>(pan)), named) << pan << " " << shown;
    }
    EXPECT_STREQ(pan_text(centre_pan), "CNT");
    EXPECT_STREQ(pan_text(rightmost_pan), "R15");
}

TEST(Units, EachPartHasOneSwitchBitInBothSwitchBytes) {
    EXPECT_EQ(bass_switch, 0x04);
    EXPECT_EQ(acc3_switch, 0x20);
    EXPECT_EQ(note_retrigger_switches, 0x3C);
    EXPECT_EQ(tension_switches, 0x38);
    // The codec reads each part's switch from that bit alone, and a bit of no
    // switch into other_bits.
    for (Part part : {Part::bass, Part::acc1, Part::acc2, Part::acc3}) {
        const PartSwitches on = decode_part_switches(part_switch(part), note_retrigger_switches);
        const bool fields[] = {on.bass, on.acc1, on.acc2, on.acc3};
        for (int p = 0; p < 4; ++p) EXPECT_EQ(fields[p], p + 2 == static_cast<int>(part)) << p;
        EXPECT_EQ(on.other_bits, 0);
    }
    EXPECT_EQ(decode_part_switches(bass_switch, tension_switches).other_bits, bass_switch);
    EXPECT_TRUE(is_switched_on(0xFF, acc2_switch));
    EXPECT_FALSE(is_switched_on(static_cast<std::uint8_t>(~acc2_switch), acc2_switch));
}

TEST(Units, ChordVariationsOfEachElement) {
    const struct {
        int variation;
        ChordVariationPlace place;
    } cases[] = {{0, {0, 0}}, {5, {0, 5}}, {6, {1, 0}}, {23, {3, 5}}, {24, {4, 0}}, {25, {4, 1}}, {35, {9, 1}}};
    for (const auto& c : cases) EXPECT_EQ(chord_variation_place(c.variation), c.place) << c.variation;
    int variation = 0;
    for (int element = 0; element < element_count; ++element) {
        for (int number = 0; number < chord_variations_of(element); ++number, ++variation) {
            ASSERT_EQ(chord_variation_index(element, number), variation);
            ASSERT_EQ(chord_variation_place(variation), (ChordVariationPlace{element, number}));
            // The dump's label says the same in padded columns.
            ASSERT_EQ(plain_words(cv_label(static_cast<std::int16_t>(variation))),
                      std::string(element_names[static_cast<std::size_t>(element)]) + " CV" +
                          std::to_string(number + 1));
        }
    }
    EXPECT_EQ(variation, chord_variation_count);
    EXPECT_EQ(chord_variation_count, StyleBlock::chordvar_count);
}

TEST(Units, RunsAreNumberedAndNamedInPlainWords) {
    const struct {
        RunKind kind;
        int number;
        const char* name;
    } cases[] = {{RunKind::chord_sequence, 0, "Var1 CV1 DRUM"},    {RunKind::chord_sequence, 5, "Var1 CV1 ACC3"},
                 {RunKind::chord_sequence, 6, "Var1 CV2 DRUM"},    {RunKind::chord_sequence, 143, "Var4 CV6 ACC3"},
                 {RunKind::chord_sequence, 144, "Intro1 CV1 DRUM"}, {RunKind::chord_sequence, 179, "Ending1 CV2 ACC3"},
                 {RunKind::chord_sequence, 215, "Fill2 CV2 ACC3"},  {RunKind::chord_sequence, 216, "?"},
                 {RunKind::chord_sequence, -1, "?"},               {RunKind::pattern, 0, "Pattern 00"},
                 {RunKind::pattern, 7, "Pattern 07"},              {RunKind::pattern, 99, "Pattern 99"},
                 {RunKind::pattern, 100, "?"}};
    for (const auto& c : cases) EXPECT_STREQ(run_name(c.kind, c.number).text, c.name) << c.number;
    for (int k = 0; k < chord_sequence_count; ++k) {
        const int variation = chord_sequence_variation(k);
        const Part part = chord_sequence_part(k);
        ASSERT_EQ(chord_sequence_index(variation, part), k);
        // The dump's run heading holds the same words.
        const std::string heading = std::string(cv_label(static_cast<std::int16_t>(variation))) + " " +
                                    part_text(static_cast<std::int16_t>(part));
        ASSERT_EQ(plain_words(heading), run_name(RunKind::chord_sequence, k).text);
        ASSERT_EQ(plain_words(cv_label(static_cast<std::int16_t>(variation))), chord_variation_name(variation).text);
    }
    for (int word = 0; word < static_cast<int>(OffsetTable::run_count); ++word) {
        const RunKind kind = run_kind_of(word);
        ASSERT_EQ(run_word(kind, run_number_of(word)), word);
        ASSERT_EQ(kind == RunKind::pattern, word >= static_cast<int>(OffsetTable::first_pattern));
    }
    EXPECT_EQ(run_number_of(static_cast<int>(OffsetTable::run_count) - 1), pattern_count - 1);
}

}  // namespace
}  // namespace sty
