// The vocabulary module: coded values of the keyboard's files turned into the
// keyboard's own words and notations.
//
// Every argument is a 16-bit signed value unless stated otherwise; division
// truncates toward zero and a remainder takes the sign of the dividend.
//
// Result lifetime: a formatter returns either a constant text, valid for the
// whole run, or its own static buffer, which stays valid until that formatter
// (or one that calls it, or one that shares its buffer) runs again. Shared
// buffers: position_text, duration_text and tick_text share one; note_octave_text
// and chord_text overwrite note_text's; chord_text overwrites tension_text's;
// cd_byte_text returns cd_pair_text's; program_bytes_text returns program_text's.
// Callers never free a result. The formatters are not reentrant.
#pragma once

#include <cstdint>

namespace sty {

// Notes, keys and octaves (German naming: H is the note a semitone below C).
char note_letter(std::int16_t n);
int is_sharp_note(std::int16_t n);
const char* note_text(std::int16_t n);
const char* note_octave_text(std::int16_t n, std::int16_t octave_offset);
const char* key_text(std::int16_t k);

// The naming of the note a semitone below C: H in the keyboard's own German
// naming, B in English. Every other note is named alike in both, with sharps.
enum class NoteNaming : std::uint8_t { german, english };

// The formatters above and chord_text below in either naming, as *_in; with
// NoteNaming::german each gives exactly what its plain form gives, in the
// same buffer.
char note_letter_in(std::int16_t n, NoteNaming naming);
const char* note_text_in(std::int16_t n, NoteNaming naming);
const char* note_octave_text_in(std::int16_t n, std::int16_t octave_offset, NoteNaming naming);
const char* key_text_in(std::int16_t k, NoteNaming naming);

// Names of the style's elements, chord variations and parts.
const char* element_text(std::int16_t e);
const char* cv_label(std::int16_t i);
const char* part_text(std::int16_t p);

// Time signatures, resolution, switches, pan and program numbers.
const char* tact_text(std::int16_t v);
const char* resolution_text(std::int16_t v);
const char* on_off_text(std::int16_t v);
const char* pan_text(std::int16_t v);
const char* program_text(std::int16_t v);

// Beats and ticks at 96 ticks per beat; positions count beats from 1.
const char* tick_text(std::uint16_t t, std::int16_t is_position);
const char* position_text(std::uint16_t t);
const char* duration_text(std::uint16_t t);

// Further keyboard parameters.
const char* cd_pair_text(std::int16_t first, std::int16_t second, std::int16_t swap);
const char* cd_byte_text(std::int16_t value, std::int16_t swap);
const char* multisound_text(std::int16_t number);
const char* low_high_text(std::int16_t value, std::int16_t upper);
char bit_pair_char(std::int16_t value, std::int16_t n);
const char* sync_text(std::int16_t flag);
const char* wave_text(std::int16_t number);
const char* effect_text(std::int16_t number);
const char* mod_source_text(std::int16_t number);
const char* ex_text(std::int16_t number);
const char* int_ext_text(std::int16_t value);
const char* paged_program_text(std::int16_t value, std::int16_t flags);
const char* style_number_text(std::int16_t value);
const char* keyboard_mode_text(std::int16_t number);
const char* chord_type_text(std::int16_t number);
const char* tension_text(std::int16_t bits);
const char* chord_text(std::int16_t type, std::int16_t tensions, std::int16_t bass,
                       std::int16_t root);
const char* chord_text_in(std::int16_t type, std::int16_t tensions, std::int16_t bass,
                          std::int16_t root, NoteNaming naming);
const char* digit_pair_text(std::int16_t value);
const char* scan_text(std::int16_t number);
const char* program_bytes_text(std::int16_t low, std::int16_t high);
const char* track_text(std::int16_t number);
const char* mode_text(std::int16_t number);

}  // namespace sty
