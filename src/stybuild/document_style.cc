// A style of the document: its index, name and table entry's fields, and
// its block's parameters, switches, part sounds, chord variations, element
// tables, pattern settings and offset table, read through the table of
// fields (json/fields.h).
#include "stybuild/document_reader.h"

#include <memory>

namespace sty::document_reading {

// Closes the style object once its members have been read. The number and string readers below
// have filled style_ and block_ by then. This checks that what must be there is there, joins the
// block to the style and appends it to the document. Each check returns at its first failure, so a
// refused style never reaches document_.styles.
bool DocumentReader::finish_style() {
    // A whole document's style without an index is one to add.
    if (!document_.partial && !has(Key::index)) style_.has_index = false;
    // Need::always holds for both kinds of document; a partial one must also give the members of
    // Need::in_partial.
    if (!require_members(Need::always) || (document_.partial && !require_members(Need::in_partial))) return false;
    // The head first, as its bytes come before the words' fields.
    if (style_.block == Holding::decoded &&
        !(require({Key::head}) && read_words(parameter_fields, block_.parameters, style_words_) &&
          require_members(Need::decoded))) {
        return false;
    }
    if (style_.has_index && !kept_style_fits()) return false;
    // The block is copied, not moved, so the style owns a constant block that later changes to
    // block_ cannot reach.
    style_.block_value = std::make_shared<const StyleBlockValue>(block_);
    style_.place = object_place();
    // style_ is moved from here, so whatever still reads it must come before. In a partial
    // document the index stored here is also the lower bound for the next style's index.
    document_.styles.push_back(std::move(style_));
    return true;
}

// Both switch bytes are gathered in the same switches_, and the frame being closed decides which
// fields are required and which byte of the block receives them.
bool DocumentReader::finish_switches() {
    const bool retrigger = top().frame == Frame::note_retrigger;
    // Those of both bytes first.
    if (!require(tension_fields)) return false;
    if (retrigger && !require(note_retrigger_fields)) return false;
    const std::uint8_t bits = retrigger ? note_retrigger_switches : tension_switches;
    // A switch with a field of its own may not be set through other_bits as well, or one bit would
    // have two sources. Were the mask 0x03, other_bits of 0x04 would pass and 0x05 would fail.
    if ((switches_.other_bits & bits) != 0) return fail("other_bits holds a switch's bit");
    (retrigger ? block_.parameters.note_retrigger : block_.parameters.tension) = switches_;
    return true;
}

// A list item's index is its place in the list.
bool DocumentReader::index_at(std::int64_t value, int at, const char* what) {
    return value == at || fail(std::string(what) + " " + std::to_string(value) + " in place " + std::to_string(at));
}

// Stores a number by the frame it stands in. True means stored, false means refused, and an empty
// result means no field here takes a number under that key.
std::optional<bool> DocumentReader::number_in_style(Level& level, std::int64_t value) {
    const Key k = level.id;
    StyleParameters& p = block_.parameters;
    switch (level.frame) {
        case Frame::style:
            // A partial document's styles keep their places in the table.
            if (k == Key::index && document_.partial) {
                // Starting from -1 lets the first style be 0. Indices must then rise strictly,
                // though gaps are allowed: after 4, another 4 is refused, while 5 or 9 passes if
                // within style_indices.high.
                const int before = document_.styles.empty() ? -1 : document_.styles.back().index;
                if (value <= before || value > style_indices.high) {
                    return fail("style " + std::to_string(value) + " after style " + std::to_string(before) +
                                ": styles go in table order");
                }
                style_.index = static_cast<int>(value);
                return true;
            }
            // A whole document's style index is its identity: edits.cc holds
            // the styles to their order and finds those deleted.
            if (k == Key::index) return store(style_.index, value, style_indices.low, style_indices.high);
            if (k == Key::type) {
                style_.type_place = where();
                return store(style_.type.emplace(), value);
            }
            if (const std::optional<bool> stored = store_field(parameter_fields, p, k, value)) return *stored;
            break;
        case Frame::note_retrigger: case Frame::tension:
            if (const std::optional<bool> stored = store_field(note_retrigger_fields, switches_, k, value)) {
                return *stored;
            }
            break;
        case Frame::wrap_around:
            if (const std::optional<bool> stored = store_field(wrap_around_fields, p.wrap_around, k, value)) {
                return *stored;
            }
            break;
        case Frame::sound: {
            // The level below the top is the list, whose count already includes this item. The
            // bound is tested before indexing, so a seventh sound is refused before sounds[6]
            // could be touched.
            if (stack_[stack_.size() - 2].count > StyleBlock::part_count) return fail("more than 6 part sounds");
            TrackSoundValue& sound = p.sounds[static_cast<std::size_t>(stack_[stack_.size() - 2].count - 1)];
            if (const std::optional<bool> stored = store_field(sound_fields, sound, k, value)) return *stored;
            break;
        }
        case Frame::chord_variation: {
            // Places count from zero: the third variation sees a count of 3, so its index, if
            // given, must be 2.
            const int at = stack_[stack_.size() - 2].count - 1;
            if (at >= StyleBlock::chordvar_count) return fail("more than 36 chord variations");
            if (k == Key::index) return index_at(value, at, "chord variation");
            return store_field(chord_variation_fields, p.chord_variations[static_cast<std::size_t>(at)], k, value);
        }
        case Frame::element_values: {
            // The values form a list inside a table's object, so the list of tables lies two
            // levels below the top, while level.count numbers the value itself. The fifth value of
            // the second table goes to element_tables[1][4].
            const int table = stack_[stack_.size() - 3].count - 1;
            if (table >= StyleBlock::element_count || level.count > static_cast<int>(ElementTable::value_count)) {
                return fail("more element tables or values than a block holds");
            }
            return store_item(p.element_tables[static_cast<std::size_t>(table)][static_cast<std::size_t>(level.count - 1)],
                              value, element_value_items);
        }
        case Frame::pattern_setting: {
            const int at = stack_[stack_.size() - 2].count - 1;
            if (at >= StyleBlock::pattern_count) return fail("more than 100 pattern settings");
            if (k == Key::index) return index_at(value, at, "pattern setting");
            return store_field(pattern_setting_fields, p.patterns[static_cast<std::size_t>(at)], k, value);
        }
        case Frame::offsets:
            // The offsets are a plain list of numbers, so the level's own count gives the place:
            // the 317th goes to words[316], and a 318th is refused.
            if (level.count > static_cast<int>(OffsetTable::word_count)) return fail("more than 317 offsets");
            return store_item(block_.offsets.words[static_cast<std::size_t>(level.count - 1)], value, offset_items);
        default: break;
    }
    return std::nullopt;
}

// Follows the same three-way result as number_in_style, for the style's own strings only.
std::optional<bool> DocumentReader::string_in_style(const Level& level, const std::string& value) {
    const Key k = level.id;
    switch (level.frame) {
        case Frame::style:
            if (k == Key::name) {
                style_.name_place = where();
                return style_name_bytes(value, style_.name.emplace()) || fail("a name of more than 10 characters, or "
                                                                              "with a character past U+00FF");
            }
            if (k == Key::head) return fixed_hex(value, block_.parameters.head);
            if (k == Key::middle) return fixed_hex(value, block_.parameters.middle);
            break;
        default: break;
    }
    return std::nullopt;
}

}  // namespace sty::document_reading
