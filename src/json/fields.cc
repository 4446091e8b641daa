/*
 * Adapts the format functions to the two signatures that the field tables point at: stored number
 * to word for writing, word to stored number for reading. Both halves of a pair must agree on the
 * stored form, or a written word would read back as another number. The naming reaches only keys
 * and notes; the other fields ignore it.
 */
#include "json/fields.h"

namespace sty {

namespace field_text {

// The range is checked before the table is indexed; a number outside it gets nullptr, that is, no
// word.
const char* author(std::int64_t stored, NoteNaming) {
    return stored >= 0 && stored <= highest_author ? author_names[static_cast<std::size_t>(stored)] : nullptr;
}
const char* tact(std::int64_t stored, NoteNaming) { return tact_text(static_cast<std::int16_t>(stored)); }
// The field holds 0 or 1, so the switch is turned into the block's bit that the formatter expects.
const char* resolution(std::int64_t stored, NoteNaming) {
    return resolution_text(stored != 0 ? StyleBlock::low_resolution_bit : 0);
}
const char* program(std::int64_t stored, NoteNaming) { return program_text(static_cast<std::int16_t>(stored)); }
const char* pan(std::int64_t stored, NoteNaming) { return pan_text(static_cast<std::int16_t>(stored)); }
const char* key(std::int64_t stored, NoteNaming naming) { return key_text_in(static_cast<std::int16_t>(stored), naming); }

const char* position(std::int64_t stored, NoteNaming) { return position_text(static_cast<std::uint16_t>(stored)); }
const char* duration(std::int64_t stored, NoteNaming) { return duration_text(static_cast<std::uint16_t>(stored)); }
const char* note(std::int64_t stored, NoteNaming naming) {
    return note_octave_text_in(static_cast<std::int16_t>(stored), note_octave_offset, naming);
}

}  // namespace field_text

namespace field_word {

namespace {

// A word of a field whose stored value is a 16-bit unsigned word, which its
// formatter takes as a signed one: the canonical value read unsigned.
WordValue as_unsigned(WordValue word) {
    // For example, -1 becomes 65535. Words of another set keep their value as parsed.
    if (word.set == WordSet::one) word.value = static_cast<std::uint16_t>(word.value);
    return word;
}

}  // namespace

WordValue author(std::string_view word, NoteNaming) { return parse_author_text(word); }
WordValue tact(std::string_view word, NoteNaming) { return parse_tact_text(word); }
WordValue resolution(std::string_view word, NoteNaming) {
    // The field stores the resolution bit as a switch.
    WordValue value = parse_resolution_text(word);
    // The parser gives the bit at its place in the block; any nonzero value becomes 1, the field's
    // upper bound.
    value.value = value.value != 0 ? 1 : 0;
    return value;
}
WordValue program(std::string_view word, NoteNaming) { return as_unsigned(parse_program_text(word)); }
WordValue pan(std::string_view word, NoteNaming) { return parse_pan_text(word); }
WordValue key(std::string_view word, NoteNaming naming) { return parse_key_text(word, naming); }
WordValue position(std::string_view word, NoteNaming) { return parse_position_text(word); }
WordValue duration(std::string_view word, NoteNaming) { return parse_duration_text(word); }
// Takes the same octave offset as the formatter, so that a note's word leads back to its number.
WordValue note(std::string_view word, NoteNaming naming) {
    return parse_note_octave_text(word, note_octave_offset, naming);
}

}  // namespace field_word

}  // namespace sty
