#include "json/fields.h"

namespace sty {

namespace {

// The keys by a digest of their text, in a table of open addressing with
// room for five times as many: a key is found at its digest's slot or the
// next, and any other text at an empty slot. The digest reads the length
// and three bytes, so that finding a key costs no more than comparing it.
constexpr std::size_t key_slots = 512;

constexpr std::size_t key_digest(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0) return 0;
    const auto byte = [text](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(text[i])); };
    return (n * 27 + byte(0) * 53 + byte(n - 1) * 7 + byte(n / 2)) % key_slots;
}

constexpr std::array<Key, key_slots> make_key_slots() {
    std::array<Key, key_slots> slots{};
    for (std::size_t k = 1; k < key_count; ++k) {
        std::size_t at = key_digest(key_names[k]);
        while (slots[at] != Key::unknown) at = (at + 1) % key_slots;
        slots[at] = static_cast<Key>(k);
    }
    return slots;
}

constexpr std::array<Key, key_slots> key_slot_table = make_key_slots();

constexpr const char* author_texts[] = {"USER CREATED STYLE", "BUILT-IN STYLE", "CARD STYLE"};

}  // namespace

Key find_key(std::string_view text) {
    for (std::size_t at = key_digest(text);; at = (at + 1) % key_slots) {
        const Key key = key_slot_table[at];
        if (key == Key::unknown || key_name(key) == text) return key;
    }
}

namespace field_text {

const char* author(std::int64_t stored, NoteNaming) {
    return static_cast<std::size_t>(stored) < std::size(author_texts) ? author_texts[stored] : nullptr;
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
