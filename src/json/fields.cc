#include "json/fields.h"

namespace sty {

namespace field_text {

const char* author(std::int64_t stored, NoteNaming) {
    return stored >= 0 && stored <= highest_author ? author_names[static_cast<std::size_t>(stored)] : nullptr;
}
const char* tact(std::int64_t stored, NoteNaming) { return tact_text(static_cast<std::int16_t>(stored)); }
const char* resolution(std::int64_t stored, NoteNaming) {
    return resolution_text(stored != 0 ? StyleBlock::low_resolution_bit : 0);
}
const char* program(std::int64_t stored, NoteNaming) { return program_text(static_cast<std::int16_t>(stored)); }
const char* pan(std::int64_t stored, NoteNaming) { return pan_text(static_cast<std::int16_t>(stored)); }
const char* key(std::int64_t stored, NoteNaming naming) { return key_text_in(static_cast<std::int16_t>(stored), naming); }

const char* position(std::int64_t stored, NoteNaming) { return position_text(static_cast<std::uint16_t>(stored)); }
const char* duration(std::int64_t stored, NoteNaming) { return duration_text(static_cast<std::uint16_t>(stored)); }
const char* note(std::int64_t stored, NoteNaming naming) {
    return note_octave_text_in(static_cast<std::int16_t>(stored), -1, naming);
}

}  // namespace field_text

}  // namespace sty
