// The words of the vocabulary module read back: for each formatter whose
// text the JSON document writes as a "_text" word, the value or values that
// the text names.
//
// A parser accepts exactly the texts its formatter writes (no other
// spacing, case, sign or leading zeros) and gives, for a word that one
// value or a family of values shares, the canonical one: the least value,
// read as an unsigned 16-bit word, whose text it is. That is the value with
// the bits the formatter ignores zero (a program word's bits 7 and 10 to
// 14), the key below 24, the non-negative value where there is one.
//
// Only the tie mark and the fallback texts (?/?, ???, ??1, ?-1 and ?) name
// no single value: the result then says which values the word could be.
//
// The parsers allocate nothing, throw nothing, keep nothing and use no
// formatter's buffer, so that a formatter's result can be read back in
// place.
#pragma once

#include <cstdint>
#include <string_view>

#include <sty/format/format.h>

namespace sty {

// The values a word could be when it names no single one.
enum class WordSet : std::uint8_t {
    one,           // the word names one value, the canonical one
    no_signature,  // ?/?: a time signature code that names no signature
    negative_pan,  // ???: a negative pan value
    no_bank,       // ??N: a program word of no bank whose remainder by 8 is detail
    no_key_note,   // ?: a key whose note (half the key) has a negative remainder by 12
    no_note,       // ?O: a note with a negative remainder by 12 whose quotient by 12 is detail
    tie,           // TIE: 510, and as a duration (detail 0) also 254
};

struct WordValue {
    bool ok = false;           // the text is a word that the formatter writes
    WordSet set = WordSet::one;
    std::int32_t value = 0;    // set one: the canonical value
    std::int32_t detail = 0;   // what set depends on

    constexpr bool single() const { return ok && set == WordSet::one; }
    // Whether the word could be v: for set one, whether v is its canonical
    // value. v is taken as its formatter takes it (a 16-bit word, signed
    // or not), so that a field's stored value may be given as it is.
    bool could_be(std::int64_t v) const;
};

// German or English as naming says; the octave is the note's quotient by 12
// plus octave_offset, as note_octave_text_in writes it.
WordValue parse_note_octave_text(std::string_view word, std::int16_t octave_offset, NoteNaming naming);
WordValue parse_key_text(std::string_view word, NoteNaming naming);
WordValue parse_tact_text(std::string_view word);
// "Low" is the low resolution bit (0x80), "High" 0.
WordValue parse_resolution_text(std::string_view word);
WordValue parse_pan_text(std::string_view word);
WordValue parse_program_text(std::string_view word);
WordValue parse_tick_text(std::string_view word, std::int16_t is_position);
WordValue parse_position_text(std::string_view word);
WordValue parse_duration_text(std::string_view word);

// A style's author by its name (USER CREATED STYLE, BUILT-IN STYLE, CARD
// STYLE): its number, 0 to highest_author. Higher numbers have no name.
const char* author_text(std::int16_t author);
WordValue parse_author_text(std::string_view word);

// A table entry's address, its three bytes given in file order, as six
// upper-case hex digits of the second, third and first byte. Its parser's
// value holds the bytes in file order, the first in bits 0 to 7.
const char* ramadr_text(std::uint8_t first, std::uint8_t second, std::uint8_t third);
WordValue parse_ramadr_text(std::string_view word);

}  // namespace sty
