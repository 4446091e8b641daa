// The JSON document's fields, listed once for the writer (json.cc), the
// reader (stybuild's document reader) and the schema test: every key the
// document uses as a small number, and for each record's scalar fields the
// key, the member of the decoded value, the change between the stored and
// the shown value, the range of the shown value and the formatter of its
// "_text" word. A field listed here is written and read through the same
// entry, so it cannot exist on one side only.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include <sty/format/format.h>
#include <sty/format/words.h>
#include <sty/record/record.h>
#include <sty/record/units.h>

namespace sty {

// Every key of the document, fields of records and the others alike (the
// places, holdings and labels beside them).
#define STY_DOCUMENT_KEYS(X)                                                                                   \
    X(format) X(version) X(notation) X(file) X(size) X(header) X(names) X(table) X(styles) X(gaps)             \
    X(problems) X(partial) X(left_out) X(crc32) X(magic) X(reserved) X(name_list_offset) X(name_list_size)     \
    X(style_table_offset)                                                                                      \
    X(style_table_size) X(index) X(offset) X(length) X(name) X(hex) X(view) X(missing) X(held_by) X(ramadr)    \
    X(ramadr_text) X(type) X(len) X(block) X(head) X(author) X(author_text) X(tempo) X(tact) X(tact_text)      \
    X(low_resolution) X(resolution_text) X(note_retrigger) X(tension) X(wrap_around) X(middle) X(sounds)       \
    X(chord_variations) X(element_tables) X(pattern_settings) X(offsets) X(BASS) X(ACC1) X(ACC2) X(ACC3)       \
    X(other_bits) X(part) X(instr) X(instr_text) X(volume) X(pan) X(pan_text) X(label) X(key) X(key_text)      \
    X(element) X(values) X(cv) X(chord_sequences) X(patterns) X(events) X(tail) X(tick) X(tick_text) X(note)   \
    X(note_text) X(velocity) X(duration) X(duration_text) X(lsb) X(msb) X(value) X(program) X(program_text)    \
    X(controller) X(pressure) X(measure) X(pattern) X(pattern_flag) X(start) X(spare) X(code) X(message)

// A key of the document; unknown for a key that names no field anywhere.
enum class Key : std::uint8_t {
    unknown,
#define STY_KEY_ENUM(name) name,
    STY_DOCUMENT_KEYS(STY_KEY_ENUM)
#undef STY_KEY_ENUM
};

// The spelling of each key, as its name in the list above.
inline constexpr std::string_view key_identifiers[] = {
    "",
#define STY_KEY_NAME(name) #name,
    STY_DOCUMENT_KEYS(STY_KEY_NAME)
#undef STY_KEY_NAME
};
inline constexpr std::size_t json_key_count = std::size(key_identifiers);

// A key the document spells otherwise than its name in the list, and the
// spelling documents of an earlier version gave it, which still reads.
struct KeySpelling {
    Key key;
    std::string_view text;
    std::string_view old_text;
};
inline constexpr std::array<KeySpelling, 0> renamed_keys = {{}};

constexpr std::array<std::string_view, json_key_count> make_key_names() {
    std::array<std::string_view, json_key_count> names{};
    for (std::size_t k = 0; k < json_key_count; ++k) names[k] = key_identifiers[k];
    for (const KeySpelling& renamed : renamed_keys) names[static_cast<std::size_t>(renamed.key)] = renamed.text;
    return names;
}
// Each key as the document writes it.
inline constexpr std::array<std::string_view, json_key_count> key_names = make_key_names();

constexpr std::string_view key_name(Key key) { return key_names[static_cast<std::size_t>(key)]; }

namespace key_lookup {

// The keys in a table of open addressing with room for five times as many,
// by a digest of their first 16 bytes, read as two words (zero past the
// key's end) in the order the machine loads them, and their length: a key
// is found at its digest's slot or the next, any other text at an empty
// slot. Comparing the two words compares a key of up to 16 bytes whole;
// only longer keys compare their text as well.
inline constexpr std::size_t slots = 512;
inline constexpr std::size_t word_bytes = 16;

struct Words {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::size_t length = 0;
    constexpr bool operator==(const Words&) const = default;
};

inline constexpr bool loads_little_endian = std::endian::native == std::endian::little;

constexpr Words words_of(std::string_view text) {
    Words words{0, 0, text.size()};
    for (std::size_t i = 0; i < text.size() && i < word_bytes; ++i) {
        const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(text[i]));
        (i < 8 ? words.first : words.second) |= byte << (8 * (i % 8));
    }
    return words;
}

constexpr std::size_t word_digest(const Words& words) {
    const std::uint64_t mixed = words.first ^ (words.second * 0x9E3779B97F4A7C15u) ^ words.length;
    return static_cast<std::size_t>((mixed * 0xD6E8FEB86659FD93u) >> 55) % slots;
}

struct WordSlot {
    Words words;
    Key key = Key::unknown;
};

constexpr void add_word(std::array<WordSlot, slots>& table, std::string_view text, Key key) {
    const Words words = words_of(text);
    std::size_t at = word_digest(words);
    while (table[at].key != Key::unknown) at = (at + 1) % slots;
    table[at] = {words, key};
}

// Every key's spelling, and the old spelling of each renamed key.
constexpr std::array<WordSlot, slots> make_word_slots() {
    std::array<WordSlot, slots> table{};
    for (std::size_t k = 1; k < json_key_count; ++k) add_word(table, key_names[k], static_cast<Key>(k));
    for (const KeySpelling& renamed : renamed_keys) add_word(table, renamed.old_text, renamed.key);
    return table;
}

inline constexpr std::array<WordSlot, slots> word_table = make_word_slots();

constexpr bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The spelling a slot was made of: the key's, or a renamed key's old one.
constexpr bool spells(const WordSlot& slot, std::string_view text) {
    if (same(key_name(slot.key), text)) return true;
    for (const KeySpelling& renamed : renamed_keys) {
        if (renamed.key == slot.key && same(renamed.old_text, text)) return true;
    }
    return false;
}

// The key whose words are words; text is the whole key, compared only
// where it is longer than the words.
constexpr Key probe(const Words& words, std::string_view text) {
    for (std::size_t at = word_digest(words);; at = (at + 1) % slots) {
        const WordSlot& slot = word_table[at];
        if (slot.key == Key::unknown) return Key::unknown;
        if (slot.words == words && (words.length <= word_bytes || spells(slot, text))) return slot.key;
    }
}

}  // namespace key_lookup

// The key a text names, unknown for any other text.
constexpr Key find_key(std::string_view text) { return key_lookup::probe(key_lookup::words_of(text), text); }
static_assert(find_key("tempo") == Key::tempo && find_key("tempi") == Key::unknown);
static_assert(find_key("style_table_offset") == Key::style_table_offset &&
              find_key("style_table_offsets") == Key::unknown && find_key("style_table_offsex") == Key::unknown);

namespace key_lookup {

// The words of the length bytes at text, up to 16 of them; 16 bytes from
// text must be readable, whatever the length.
inline Words words_in_place(const char* text, std::size_t length) {
    if (!loads_little_endian) return words_of({text, length});
    std::uint64_t loaded[2];
    std::memcpy(loaded, text, sizeof loaded);
    const auto low_bytes = [](std::size_t n) { return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1; };
    return {loaded[0] & low_bytes(length), length > 8 ? loaded[1] & low_bytes(length - 8) : 0, length};
}

// The words of each key's spelling; none for unknown.
constexpr std::array<Words, json_key_count> make_key_words() {
    std::array<Words, json_key_count> words{};
    for (std::size_t k = 1; k < json_key_count; ++k) words[k] = words_of(key_names[k]);
    return words;
}
inline constexpr std::array<Words, json_key_count> key_words = make_key_words();

// Of each key, the masks of its bytes in its two words: a key's words are
// those of the 16 bytes loaded at a text, masked, when the text is the key.
constexpr std::array<Words, json_key_count> make_key_masks() {
    std::array<Words, json_key_count> masks{};
    for (std::size_t k = 1; k < json_key_count; ++k) {
        const std::size_t n = key_names[k].size();
        for (std::size_t i = 0; i < n && i < word_bytes; ++i) (i < 8 ? masks[k].first : masks[k].second) |= 0xFFu * (std::uint64_t{1} << (8 * (i % 8)));
        masks[k].length = n;
    }
    return masks;
}
inline constexpr std::array<Words, json_key_count> key_masks = make_key_masks();

// Whether the length bytes at text, of which 16 can be read, are key:
// a key of up to 16 bytes.
inline bool is_key_in_place(const char* text, std::size_t length, Key key) {
    const auto k = static_cast<std::size_t>(key);
    if (!loads_little_endian || length != key_words[k].length || length > word_bytes) return false;
    std::uint64_t loaded[2];
    std::memcpy(loaded, text, sizeof loaded);
    return ((loaded[0] & key_masks[k].first) ^ key_words[k].first) == 0 &&
           ((loaded[1] & key_masks[k].second) ^ key_words[k].second) == 0;
}

}  // namespace key_lookup

// The key of the length bytes at text, as find_key finds it; 16 bytes from
// text must be readable, whatever the length.
inline Key find_key_in_place(const char* text, std::size_t length) {
    return key_lookup::probe(key_lookup::words_in_place(text, length), {text, length});
}

// The formatter of a field's "_text" word, from the stored value; nullptr
// where a value has no word.
using TextOf = const char* (*)(std::int64_t stored, NoteNaming naming);
// The parser of a field's "_text" word, the inverse of its formatter: the
// stored value or values the word names (see words.h).
using WordOf = WordValue (*)(std::string_view word, NoteNaming naming);

// One scalar field of a record's object. The shown value is the stored one
// times scale plus offset; low and high bound the shown value.
template <typename Value>
struct Field {
    Key key;
    std::int64_t (*get)(const Value&);       // the stored value
    void (*set)(Value&, std::int64_t);       // stores a stored value
    std::int64_t low;
    std::int64_t high;
    std::int64_t offset = 0;
    std::int64_t scale = 1;
    bool boolean = false;  // true or false rather than a number
    Key text_key = Key::unknown;
    TextOf text = nullptr;
    WordOf parse = nullptr;  // reads the word of text back
    // Whether the reader stores the field: false for a value shown only
    // for reading. A flag of its own, since comparing a function pointer
    // with null is no constant expression under g++'s -fsanitize=undefined.
    bool read_back = true;

    constexpr std::int64_t shown(const Value& value) const { return get(value) * scale + offset; }
    // The stored value of a shown one within the range: whether it is one.
    constexpr bool stores(std::int64_t shown_value) const { return (shown_value - offset) % scale == 0; }
    constexpr std::int64_t stored(std::int64_t shown_value) const { return (shown_value - offset) / scale; }
    // Whether a word stands beside the number (named by text_key, made by
    // text): known by its key, so that it is a constant expression.
    constexpr bool has_text() const { return text_key != Key::unknown; }
    constexpr Field with_text(Key word, TextOf formatter, WordOf parser) const {
        Field field = *this;
        field.text_key = word;
        field.text = formatter;
        field.parse = parser;
        return field;
    }
};

namespace field_detail {

template <auto Member>
struct MemberOf;

template <typename V, typename T, T V::*Member>
struct MemberOf<Member> {
    using Value = V;
    using Type = T;
    static constexpr std::int64_t get(const V& value) { return static_cast<std::int64_t>(value.*Member); }
    static constexpr void set(V& value, std::int64_t stored) { value.*Member = static_cast<T>(stored); }
};

template <typename A, std::size_t I>
struct ElementOf {
    static constexpr std::int64_t get(const A& value) { return value[I]; }
    static constexpr void set(A& value, std::int64_t stored) {
        value[I] = static_cast<typename A::value_type>(stored);
    }
};

}  // namespace field_detail

// A number field of a member, its range that of the member's type moved by
// offset.
template <auto Member>
constexpr auto number_field(Key key, std::int64_t offset = 0) {
    using M = field_detail::MemberOf<Member>;
    using T = typename M::Type;
    return Field<typename M::Value>{key, &M::get, &M::set,
                                    static_cast<std::int64_t>(std::numeric_limits<T>::min()) + offset,
                                    static_cast<std::int64_t>(std::numeric_limits<T>::max()) + offset, offset};
}

// A number field of a member, its range given.
template <auto Member>
constexpr auto number_field(Key key, std::int64_t low, std::int64_t high, std::int64_t offset = 0,
                            std::int64_t scale = 1) {
    using M = field_detail::MemberOf<Member>;
    return Field<typename M::Value>{key, &M::get, &M::set, low, high, offset, scale};
}

template <auto Member>
constexpr auto boolean_field(Key key) {
    using M = field_detail::MemberOf<Member>;
    return Field<typename M::Value>{key, &M::get, &M::set, 0, 1, 0, 1, true};
}

// The items of an array of numbers: the shown item is the stored one plus
// offset, within low and high.
struct Items {
    std::int64_t offset;
    std::int64_t low;
    std::int64_t high;
};

template <typename T>
constexpr Items items_of(std::int64_t offset = 0) {
    return {offset, static_cast<std::int64_t>(std::numeric_limits<T>::min()) + offset,
            static_cast<std::int64_t>(std::numeric_limits<T>::max()) + offset};
}

// The formatters of the fields' "_text" words.
namespace field_text {
const char* author(std::int64_t stored, NoteNaming naming);
const char* tact(std::int64_t stored, NoteNaming naming);
const char* resolution(std::int64_t stored, NoteNaming naming);
const char* program(std::int64_t stored, NoteNaming naming);
const char* pan(std::int64_t stored, NoteNaming naming);
const char* key(std::int64_t stored, NoteNaming naming);
const char* position(std::int64_t stored, NoteNaming naming);
const char* duration(std::int64_t stored, NoteNaming naming);
const char* note(std::int64_t stored, NoteNaming naming);
}  // namespace field_text

// The parsers of the fields' "_text" words, each beside its formatter in
// field_text: the values they give are stored values.
namespace field_word {
WordValue author(std::string_view word, NoteNaming naming);
WordValue tact(std::string_view word, NoteNaming naming);
WordValue resolution(std::string_view word, NoteNaming naming);
WordValue program(std::string_view word, NoteNaming naming);
WordValue pan(std::string_view word, NoteNaming naming);
WordValue key(std::string_view word, NoteNaming naming);
WordValue position(std::string_view word, NoteNaming naming);
WordValue duration(std::string_view word, NoteNaming naming);
WordValue note(std::string_view word, NoteNaming naming);
}  // namespace field_word

// The header's directory: where the name list and the style table lie.
inline constexpr std::array<Field<StyleFileHeaderValue>, 4> header_fields = {{
    number_field<&StyleFileHeaderValue::name_list_offset>(Key::name_list_offset),
    number_field<&StyleFileHeaderValue::name_list_size>(Key::name_list_size),
    number_field<&StyleFileHeaderValue::style_table_offset>(Key::style_table_offset),
    number_field<&StyleFileHeaderValue::style_table_size>(Key::style_table_size),
}};

// A table entry's fields after its address.
inline constexpr std::array<Field<StyleTableEntryValue>, 2> entry_fields = {{
    number_field<&StyleTableEntryValue::type>(Key::type),
    number_field<&StyleTableEntryValue::len>(Key::len),
}};
// The three bytes of a table entry's address, in file order.
inline constexpr Items ramadr_items = items_of<std::uint8_t>();
// Their "ramadr_text" word and its parser, whose value holds the bytes in
// file order, the first in bits 0 to 7.
struct ItemsWord {
    Key key;
    const char* (*text)(std::uint8_t first, std::uint8_t second, std::uint8_t third);
    WordValue (*parse)(std::string_view word);
};
inline constexpr ItemsWord ramadr_word = {Key::ramadr_text, ramadr_text, parse_ramadr_text};

// A style block's own numbers, between its head and its switches. The
// block's time signature code has seven bits; bit 7 is the resolution.
inline constexpr std::array<Field<StyleParameters>, 4> parameter_fields = {{
    number_field<&StyleParameters::author>(Key::author)
        .with_text(Key::author_text, field_text::author, field_word::author),
    number_field<&StyleParameters::tempo>(Key::tempo, tempo_offset),
    number_field<&StyleParameters::tact>(Key::tact, 0, StyleBlock::tact_code_bits)
        .with_text(Key::tact_text, field_text::tact, field_word::tact),
    boolean_field<&StyleParameters::low_resolution>(Key::low_resolution)
        .with_text(Key::resolution_text, field_text::resolution, field_word::resolution),
}};

// The part switches of the note retrigger byte (BASS to ACC3) and of the
// tension byte (ACC1 to ACC3), and the bits that switch nothing.
inline constexpr std::array<Field<PartSwitches>, 5> note_retrigger_fields = {{
    boolean_field<&PartSwitches::bass>(Key::BASS),
    boolean_field<&PartSwitches::acc1>(Key::ACC1),
    boolean_field<&PartSwitches::acc2>(Key::ACC2),
    boolean_field<&PartSwitches::acc3>(Key::ACC3),
    number_field<&PartSwitches::other_bits>(Key::other_bits),
}};
inline constexpr std::array<Field<PartSwitches>, 4> tension_fields = {{
    note_retrigger_fields[1],
    note_retrigger_fields[2],
    note_retrigger_fields[3],
    note_retrigger_fields[4],
}};

// The wrap-around points of BASS to ACC3: each stored less one.
using WrapAround = std::array<std::uint8_t, StyleBlock::wrap_around_count>;

template <std::size_t I>
constexpr Field<WrapAround> wrap_around_field(Key key) {
    using E = field_detail::ElementOf<WrapAround, I>;
    return {key, &E::get, &E::set, counted_from_one, 255 + counted_from_one, counted_from_one};
}

inline constexpr std::array<Field<WrapAround>, StyleBlock::wrap_around_count> wrap_around_fields = {{
    wrap_around_field<0>(Key::BASS),
    wrap_around_field<1>(Key::ACC1),
    wrap_around_field<2>(Key::ACC2),
    wrap_around_field<3>(Key::ACC3),
}};

// A part sound, after its part's name.
inline constexpr std::array<Field<TrackSoundValue>, 3> sound_fields = {{
    number_field<&TrackSoundValue::instr>(Key::instr)
        .with_text(Key::instr_text, field_text::program, field_word::program),
    number_field<&TrackSoundValue::volume>(Key::volume),
    number_field<&TrackSoundValue::pan>(Key::pan).with_text(Key::pan_text, field_text::pan, field_word::pan),
}};

// A chord variation, after its index and label.
inline constexpr std::array<Field<ChordVarParamValue>, 2> chord_variation_fields = {{
    number_field<&ChordVarParamValue::length>(Key::length),
    number_field<&ChordVarParamValue::key>(Key::key).with_text(Key::key_text, field_text::key, field_word::key),
}};

// An element table's values: each stored less one.
inline constexpr Items element_value_items = items_of<std::uint8_t>(counted_from_one);

// A pattern setting, after its index.
inline constexpr std::array<Field<PatternParamValue>, 2> pattern_setting_fields = {{
    number_field<&PatternParamValue::tact>(Key::tact).with_text(Key::tact_text, field_text::tact, field_word::tact),
    number_field<&PatternParamValue::length>(Key::length),
}};

// The words of a block's offset table.
inline constexpr Items offset_items = items_of<std::uint16_t>();

// Events. Each type of event has its word ("type": "note") and its fields
// in the order the document writes them; spare holds the bits of the event
// that its type leaves unused, written only where they are not 0. A field
// without set (read_back false) is shown for reading and not read back (a pitch's value,
// which its lsb and msb make).
namespace event_fields {

using E = SeqEventValue;
constexpr std::int64_t tick_high = SeqEvent::tick_bits;
constexpr std::int64_t byte_high = 255;

template <std::int64_t (*Get)(const E&)>
constexpr Field<E> shown_only(Key key, std::int64_t low, std::int64_t high) {
    Field<E> field{key, Get, nullptr, low, high};
    field.read_back = false;
    return field;
}
constexpr std::int64_t signed_value(const E& e) { return static_cast<std::int16_t>(e.value); }
constexpr void set_signed_value(E& e, std::int64_t shown) { e.value = static_cast<std::uint16_t>(shown); }
constexpr std::int64_t bend(const E& e) { return shown_pitch_bend(e.data1, e.data2); }
constexpr Field<E> word_value = {Key::value, &signed_value, &set_signed_value, -32768, 32767};

constexpr Field<E> tick = number_field<&E::tick>(Key::tick, 0, tick_high)
                              .with_text(Key::tick_text, field_text::position, field_word::position);

}  // namespace event_fields

struct EventType {
    std::string_view word;
    EventKind kind;
    std::array<Field<SeqEventValue>, 6> fields;
    std::size_t count;
    std::int64_t spare_high;  // of the spare bits; -1 for a type that has none
    constexpr const Field<SeqEventValue>* begin() const { return fields.data(); }
    constexpr const Field<SeqEventValue>* end() const { return fields.data() + count; }
};

inline constexpr EventType event_types[] = {
    {"note", EventKind::note,
     {event_fields::tick,
      number_field<&SeqEventValue::note>(Key::note, 0, 127)
          .with_text(Key::note_text, field_text::note, field_word::note),
      number_field<&SeqEventValue::velocity>(Key::velocity, 0, highest_velocity, 0, velocity_scale),
      number_field<&SeqEventValue::duration>(Key::duration, 0, event_fields::tick_high)
          .with_text(Key::duration_text, field_text::duration, field_word::duration)},
     4, -1},
    {"pitch", EventKind::pitch,
     {event_fields::tick, number_field<&SeqEventValue::data1>(Key::lsb, 0, event_fields::byte_high),
      number_field<&SeqEventValue::data2>(Key::msb, 0, event_fields::byte_high),
      event_fields::shown_only<&event_fields::bend>(Key::value, -32768, 32767)},
     4, SeqEvent::kind_spare_bits},
    {"aftertouch", EventKind::aftertouch, {event_fields::tick, event_fields::word_value}, 2, SeqEvent::kind_spare_bits},
    {"program", EventKind::program,
     {event_fields::tick,
      number_field<&SeqEventValue::value>(Key::program)
          .with_text(Key::program_text, field_text::program, field_word::program)},
     2, SeqEvent::kind_spare_bits},
    {"controller", EventKind::controller,
     {event_fields::tick, number_field<&SeqEventValue::data1>(Key::controller, 0, event_fields::byte_high),
      number_field<&SeqEventValue::data2>(Key::value, 0, event_fields::byte_high)},
     3, SeqEvent::kind_spare_bits},
    {"poly", EventKind::poly,
     {event_fields::tick, number_field<&SeqEventValue::data1>(Key::key, 0, event_fields::byte_high),
      number_field<&SeqEventValue::data2>(Key::pressure, 0, event_fields::byte_high)},
     3, SeqEvent::kind_spare_bits},
    {"measure", EventKind::measure,
     {number_field<&SeqEventValue::measure>(Key::measure, counted_from_one, SeqEvent::measure_bits + counted_from_one,
                                            counted_from_one),
      number_field<&SeqEventValue::tact>(Key::tact, 0, SeqEvent::measure_tact_bits)
          .with_text(Key::tact_text, field_text::tact, field_word::tact),
      number_field<&SeqEventValue::data1>(Key::pattern, 0, event_fields::byte_high),
      boolean_field<&SeqEventValue::has_pattern>(Key::pattern_flag), boolean_field<&SeqEventValue::start>(Key::start)},
     5, SeqEvent::measure_spare_bits},
    {"end", EventKind::end_track, {event_fields::word_value}, 1, SeqEvent::low_twelve_bits},
    // Four bytes of no meaning, in hex.
    {"other", EventKind::other, {}, 0, -1},
};

constexpr const EventType& event_type_of(EventKind kind) {
    for (const EventType& type : event_types) {
        if (type.kind == kind) return type;
    }
    return event_types[std::size(event_types) - 1];
}

}  // namespace sty
