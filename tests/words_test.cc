// The "_text" words read back: each parser over its formatter's whole
// domain, and the field tables naming the parser beside the formatter.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sty/format/format.h>
#include <sty/format/words.h>

#include "json/fields.h"

namespace sty {
namespace {

// Every value of a domain, from the least read as an unsigned word up, and
// its text; then every text read back: a word one value writes names it, a
// word several write names the least of them (the canonical one), and a
// word that names no single value could be exactly the values that write
// it.
// The values are given in that order.
void expect_round_trip(const std::string& what, const std::vector<std::int64_t>& values,
                       const std::function<const char*(std::int64_t)>& format,
                       const std::function<WordValue(std::string_view)>& parse) {
    std::map<std::string, std::int64_t> first;
    std::vector<std::pair<std::int64_t, std::string>> texts;
    for (const std::int64_t v : values) {
        const char* text = format(v);
        if (text == nullptr || *text == '\0') continue;  // a value without a word
        first.emplace(text, v);
        texts.emplace_back(v, text);
    }
    ASSERT_FALSE(first.empty()) << what;
    std::map<std::string, WordValue> several;  // the words of no single value
    for (const auto& [text, canonical] : first) {
        const WordValue word = parse(text);
        ASSERT_TRUE(word.ok) << what << ": " << text;
        if (word.single()) {
            ASSERT_EQ(word.value, canonical) << what << ": " << text;
        } else {
            several.emplace(text, word);
        }
    }
    // Each could be the values of its text, and no other: against every
    // value, or every 61st where there are thousands of such words (a note
    // of each negative octave).
    const std::size_t step = several.size() > 16 ? 61 : 1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& [v, its_text] = texts[i];
        if (const auto own = several.find(its_text); own != several.end()) {
            ASSERT_TRUE(own->second.could_be(v)) << what << ": " << its_text << " and " << v;
        }
        if (i % step != 0) continue;
        for (const auto& [text, word] : several) {
            ASSERT_EQ(word.could_be(v), its_text == text) << what << ": " << text << " and " << v;
        }
    }
}

std::vector<std::int64_t> range(std::int64_t low, std::int64_t high) {
    std::vector<std::int64_t> values;
    for (std::int64_t v = low; v <= high; ++v) values.push_back(v);
    return values;
}

// Every signed 16-bit word as a formatter takes it, read unsigned from 0 to
// 0xFFFF, so that the first to write a text is the least read unsigned.
std::vector<std::int64_t> signed_words() {
    std::vector<std::int64_t> values;
    for (std::int64_t u = 0; u <= 0xFFFF; ++u) values.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(u)));
    return values;
}
std::int16_t word_of(std::int64_t v) { return static_cast<std::int16_t>(v); }

TEST(WordParsers, EachUndoesItsFormatterOverEverySixteenBitWord) {
    const std::vector<std::int64_t> all_words = signed_words();
    for (const NoteNaming naming : {NoteNaming::german, NoteNaming::english}) {
        const std::string in = naming == NoteNaming::german ? " (German)" : " (English)";
        expect_round_trip(
            "note" + in, all_words,
            [naming](std::int64_t v) { return note_octave_text_in(word_of(v), note_octave_offset, naming); },
            [naming](std::string_view w) { return parse_note_octave_text(w, note_octave_offset, naming); });
        expect_round_trip(
            "note an octave up" + in, all_words,
            [naming](std::int64_t v) { return note_octave_text_in(word_of(v), 1, naming); },
            [naming](std::string_view w) { return parse_note_octave_text(w, 1, naming); });
        expect_round_trip(
            "key" + in, all_words, [naming](std::int64_t v) { return key_text_in(word_of(v), naming); },
            [naming](std::string_view w) { return parse_key_text(w, naming); });
    }
    const struct {
        const char* what;
        const char* (*format)(std::int16_t);
        WordValue (*parse)(std::string_view);
    } plain[] = {
        {"tact", tact_text, parse_tact_text},
        {"resolution", resolution_text, parse_resolution_text},
        {"pan", pan_text, parse_pan_text},
        {"program", program_text, parse_program_text},
        {"author", author_text, parse_author_text},
    };
    for (const auto& p : plain) {
        expect_round_trip(
            p.what, all_words, [&p](std::int64_t v) { return p.format(word_of(v)); }, p.parse);
    }
    expect_round_trip(
        "position", range(0, 0xFFFF), [](std::int64_t t) { return position_text(static_cast<std::uint16_t>(t)); },
        parse_position_text);
    expect_round_trip(
        "duration", range(0, 0xFFFF), [](std::int64_t t) { return duration_text(static_cast<std::uint16_t>(t)); },
        parse_duration_text);
}

TEST(WordParsers, TheTableEntrysAddressOverEveryThreeBytes) {
    for (std::int32_t v = 0; v < (1 << 24); ++v) {
        const auto first = static_cast<std::uint8_t>(v);
        const auto second = static_cast<std::uint8_t>(v >> 8);
        const auto third = static_cast<std::uint8_t>(v >> 16);
        const WordValue word = ramadr_word.parse(ramadr_word.text(first, second, third));
        ASSERT_TRUE(word.single()) << v;
        ASSERT_EQ(word.value, v);
    }
    EXPECT_STREQ(ramadr_text(0x01, 0x02, 0x03), "020301");
}

// Every field with a word names its parser, which undoes its formatter over
// every value the field can hold, in both namings, as stored values.
template <typename Value, std::size_t N>
void expect_field_words(const std::string& record, const std::array<Field<Value>, N>& fields, std::size_t count = N) {
    for (std::size_t i = 0; i < count; ++i) {
        const Field<Value>& field = fields[i];
        ASSERT_EQ(field.has_text(), field.parse != nullptr) << record << " " << key_name(field.key);
        if (!field.has_text()) continue;
        ASSERT_EQ(field.offset, 0);
        ASSERT_EQ(field.scale, 1);
        for (const NoteNaming naming : {NoteNaming::german, NoteNaming::english}) {
            expect_round_trip(
                record + " " + std::string(key_name(field.text_key)), range(field.low, field.high),
                [&field, naming](std::int64_t v) { return field.text(v, naming); },
                [&field, naming](std::string_view w) { return field.parse(w, naming); });
        }
    }
}

TEST(WordParsers, EveryFieldWithAWordNamesItsParser) {
    expect_field_words("style", parameter_fields);
    expect_field_words("sound", sound_fields);
    expect_field_words("chord variation", chord_variation_fields);
    expect_field_words("pattern setting", pattern_setting_fields);
    for (const EventType& type : event_types) {
        expect_field_words(std::string(type.word), type.fields, type.count);
    }
}

TEST(WordParsers, CanonicalValuesAndWordsOfNoSingleValue) {
    const struct {
        const char* what;
        WordValue word;
        bool single;
        std::int32_t value;  // the canonical value, or one it could be
        std::int32_t not_value;  // a value it cannot be
    } cases[] = {
        // A program text ignores bits 7 and 10 to 14: "A52" fits 64 words.
        {"A52", parse_program_text("A52"), true, 0x21, 0x21 | 0x7C80},
        {"Dr1", parse_program_text("Dr1"), true, 0x200, 0x201},
        // A negative word writes digits below 1; the sign bit counts.
        {"negative program", parse_program_text(program_text(-32763)), true, -32763, -32763 + 0x80},
        // A key repeats every 24 values.
        {"Am", parse_key_text("Am", NoteNaming::german), true, 19, 43},
        {"Hm", parse_key_text("Hm", NoteNaming::german), true, 23, 22},
        {"Bm", parse_key_text("Bm", NoteNaming::english), true, 23, 22},
        {"L03", parse_pan_text("L03"), true, 12, 18},
        {"R15", parse_pan_text("R15"), true, 30, 0},
        {"3/4", parse_tact_text("3/4"), true, 18, 19},
        {"6.31", parse_position_text("6.31"), true, 511, 510},
        {"0.48", parse_duration_text("0.48"), true, 48, 49},
        {"H3", parse_note_octave_text("H3", note_octave_offset, NoteNaming::german), true, 59, 58},
        {"B3", parse_note_octave_text("B3", note_octave_offset, NoteNaming::english), true, 59, 58},
        {"CARD STYLE", parse_author_text("CARD STYLE"), true, 2, 1},
        {"Low", parse_resolution_text("Low"), true, 0x80, 0},
        // The words of no single value.
        {"TIE duration", parse_duration_text("TIE"), false, 254, 253},
        {"TIE duration", parse_duration_text("TIE"), false, 510, 0},
        {"TIE position", parse_position_text("TIE"), false, 510, 254},
        {"?/?", parse_tact_text("?/?"), false, 64, 19},
        {"???", parse_pan_text("???"), false, -1, 255},
        {"??1", parse_program_text("??1"), false, 0x240, 0x241},
        {"?", parse_key_text("?", NoteNaming::german), false, -3, 0},
        {"?-1", parse_note_octave_text("?-1", note_octave_offset, NoteNaming::german), false, -11, -12},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.word.ok) << c.what;
        EXPECT_EQ(c.word.single(), c.single) << c.what;
        if (c.single) {
            EXPECT_EQ(c.word.value, c.value) << c.what;
        }
        EXPECT_TRUE(c.word.could_be(c.value)) << c.what;
        EXPECT_FALSE(c.word.could_be(c.not_value)) << c.what;
    }
}

TEST(WordParsers, OnlyTheFormattersOwnTextsAreWords) {
    const struct {
        const char* what;
        WordValue word;
    } refused[] = {
        // German names write B-flat as A# and B as H; English has no H.
        {"B3 in German", parse_note_octave_text("B3", note_octave_offset, NoteNaming::german)},
        {"H3 in English", parse_note_octave_text("H3", note_octave_offset, NoteNaming::english)},
        {"Bm in German", parse_key_text("Bm", NoteNaming::german)},
        {"E#", parse_note_octave_text("E#3", note_octave_offset, NoteNaming::german)},
        {"lower case", parse_note_octave_text("c3", note_octave_offset, NoteNaming::german)},
        {"a space", parse_program_text("A52 ")},
        {"leading zero", parse_tact_text("03/4")},
        {"no such signature", parse_tact_text("5/2")},
        {"L00 is CNT", parse_pan_text("L00")},
        {"R16 is PRG", parse_pan_text("R16")},
        {"R240 is OFF", parse_pan_text("R240")},
        {"one digit", parse_pan_text("L3")},
        {"510 is TIE", parse_position_text("6.30")},
        {"254 is TIE", parse_duration_text("2.62")},
        {"position before beat 1", parse_position_text("0.10")},
        {"96 ticks", parse_duration_text("0.96")},
        {"one tick digit", parse_duration_text("0.5")},
        {"a drum kit has no group", parse_program_text("Dr")},
        {"lower-case hex", parse_ramadr_text("00ff00")},
        {"author number", parse_author_text("3")},
        {"resolution case", parse_resolution_text("low")},
        {"empty", parse_key_text("", NoteNaming::german)},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(r.word.ok) << r.what;
        EXPECT_FALSE(r.word.could_be(r.word.value)) << r.what;
    }
}

}  // namespace
}  // namespace sty
