// The "_text" words read back: each held to the number beside it, or, where
// the number is left out or null, read as the number's canonical value.
// A word fits its number when the number's text is the word; one that fits
// no number it could be is refused, and so is a word alone that names no
// single value. Note and key names are read in the document's notation
// (version 3 says it; a version 1 or 2 document may hold either).
#include "stybuild/document_reader.h"

namespace sty::document_reading {

namespace {

// The forms each word takes, for the messages.
struct WordForms {
    Key text_key;
    const char* forms;
};

constexpr WordForms word_forms[] = {
    {Key::author_text, "USER CREATED STYLE, BUILT-IN STYLE or CARD STYLE"},
    {Key::tact_text, "a time signature such as 3/4 or 4/4 (?/? beside a tact that names none)"},
    {Key::resolution_text, "Low or High"},
    {Key::instr_text, "a program such as A52, D88 or Dr1 (??1 to ??8 and the like beside a program of no bank)"},
    {Key::program_text, "a program such as A52, D88 or Dr1 (??1 to ??8 and the like beside a program of no bank)"},
    {Key::pan_text, "a pan from L15 through CNT to R15, or PRG or OFF (??? beside a negative pan)"},
    {Key::key_text, "a key such as C, F#m or A#, its note named in the document's notation (German H, English B)"},
    {Key::tick_text, "a position such as 1.00 or 4.95, beat and tick of 96 a beat (TIE beside 510)"},
    {Key::duration_text, "a duration such as 0.48 or 2.00, beats and ticks of 96 a beat (TIE beside 254 or 510)"},
    {Key::note_text, "a note such as C3, F#4 or A#2, named in the document's notation (German H2, English B2)"},
    {Key::ramadr_text, "six upper-case hex digits, such as 00A000"},
};

// Whether the word's value depends on the notation: note and key names.
bool by_naming(const WordField& field) { return field.text_key == Key::note_text || field.text_key == Key::key_text; }

// Whether a formatter's text is the word, character by character: no
// length of the text is counted first, as most words are a few characters.
bool is_text(const char* text, std::string_view word) {
    if (text == nullptr) return false;
    for (const char c : word) {
        if (*text == '\0' || *text != c) return false;
        ++text;
    }
    return *text == '\0';
}

// Texts here are built by appending: g++ -O3 takes a text added before a
// temporary for an overlapping copy.
std::string quoted(std::string_view word) {
    std::string text(1, '"');
    text += shown(std::string(word));
    text += '"';
    return text;
}

std::string key_text(Key key) { return std::string(key_name(key)); }

// A table entry's address: its three bytes, packed in file order.
const char* address_text(std::int64_t packed, NoteNaming) {
    const auto byte = [packed](int i) { return static_cast<std::uint8_t>(packed >> (8 * i) & 0xFF); };
    return ramadr_text(byte(0), byte(1), byte(2));
}
WordValue address_word(std::string_view word, NoteNaming) { return parse_ramadr_text(word); }

std::string value_text(const WordField& field, std::int64_t stored) {
    if (!field.address) return std::to_string(stored);
    std::string text(1, '[');
    for (int shift = 0; shift <= 16; shift += 8) {
        if (shift > 0) text += ", ";
        text += std::to_string(stored >> shift & 0xFF);
    }
    text += ']';
    return text;
}

// What a word names: its number, or the values it could be.
std::string named_values(const WordField& field, const WordValue& value) {
    const std::string key = key_text(field.key);
    switch (value.set) {
        case WordSet::one: return key + " " + value_text(field, value.value);
        case WordSet::tie: return value.detail == 0 ? key + " 254 or 510" : key + " 510";
        case WordSet::no_signature: return "any " + key + " that names no time signature";
        case WordSet::negative_pan: return "any negative " + key;
        case WordSet::no_bank: return "any " + key + " of no bank";
        case WordSet::no_key_note: return "any " + key + " whose note is negative";
        case WordSet::no_note:
            return "any negative " + key + " of octave " + std::to_string(value.detail + note_octave_offset);
    }
    return key;
}

}  // namespace

const char* forms_of(Key text_key) {
    for (const WordForms& forms : word_forms) {
        if (forms.text_key == text_key) return forms.forms;
    }
    return "a word of the field";
}

GivenWords* DocumentReader::words_of(Frame frame) {
    switch (frame) {
        case Frame::style: return &style_words_;
        case Frame::sound: case Frame::chord_variation: case Frame::pattern_setting: case Frame::entry:
        case Frame::event:
            return &item_words_;
        default: return nullptr;
    }
}

bool DocumentReader::has_word(Frame frame, Key key) {
    const auto with_word = [key](const auto& table) {
        const auto* field = field_in(table, key);
        return field != nullptr && field->has_text();
    };
    switch (frame) {
        case Frame::style: return with_word(parameter_fields);
        case Frame::sound: return with_word(sound_fields);
        case Frame::chord_variation: return with_word(chord_variation_fields);
        case Frame::pattern_setting: return with_word(pattern_setting_fields);
        case Frame::entry: return key == Key::ramadr;
        case Frame::event:
            for (const EventType& type : event_types) {
                for (const Field<SeqEventValue>& field : type) {
                    if (field.key == key && field.has_text()) return true;
                }
            }
            return false;
        default: return false;
    }
}

bool DocumentReader::is_word_of(Frame frame, Key key) {
    const auto with_key = [key](const auto& table) {
        return std::any_of(table.begin(), table.end(), [key](const auto& field) { return field.text_key == key; });
    };
    switch (frame) {
        case Frame::style: return with_key(parameter_fields);
        case Frame::sound: return with_key(sound_fields);
        case Frame::chord_variation: return with_key(chord_variation_fields);
        case Frame::pattern_setting: return with_key(pattern_setting_fields);
        case Frame::entry: return key == ramadr_word.key;
        case Frame::event: return event_words[static_cast<std::size_t>(key)].text != nullptr;
        default: return false;
    }
}

// Room for the word being read, where it is a word of its object's fields;
// any other "_text" key is an aid, and is not read.
GivenWord* DocumentReader::word_slot() {
    GivenWords* words = words_of(top().frame);
    if (words == nullptr || !is_word_of(top().frame, top().id)) return nullptr;
    return words->add(top().id, value_place_);
}

bool DocumentReader::on_null() {
    if (outside()) return false;
    if (passed_over() || top().frame == Frame::ignored) return true;
    const Level& level = top();
    // A field given by its word alone may stand as null.
    if (!parent_is_array(level) && has_word(level.frame, level.id)) {
        if (GivenWords* words = words_of(level.frame); words != nullptr && words->add_null(level.id)) return true;
    }
    return unexpected("null");
}

void DocumentReader::at_word(const GivenWord& word) {
    top().set_key(word.key);
    place_ = input_.place(word.place);
}

bool DocumentReader::word_given(const WordField& field, const GivenWords& words, bool given, std::int64_t& stored,
                                bool& from_word) {
    const GivenWord* word = words.find(field.text_key);
    if (word == nullptr) {
        if (!words.is_null(field.key)) return true;
        top().set_key(field.key);
        return fail("null, and no \"" + key_text(field.text_key) + "\" gives its value");
    }
    const std::string_view text = word->view();
    if (given) {
        // The word fits its number when it is the number's text.
        const bool fits_german = !word->overlong && is_text(field.text(stored, NoteNaming::german), text);
        bool fits_english = fits_german;
        // The two notations differ in H alone, which English writes B, and
        // a note's or key's name comes first.
        if (by_naming(field) && !word->overlong && !(fits_german && text.front() != 'H')) {
            fits_english = is_text(field.text(stored, NoteNaming::english), text);
        }
        if (fits_german && fits_english) return true;
        if (fits_german || fits_english) return naming_only(field, *word, fits_english, false);
        return word_against_number(field, *word, stored);
    }
    if (word->overlong) return not_a_word(field, *word);
    const WordValue german = field.parse(text, NoteNaming::german);
    const WordValue english = by_naming(field) ? field.parse(text, NoteNaming::english) : german;
    if (!german.ok && !english.ok) return not_a_word(field, *word);
    const WordValue& value = german.ok ? german : english;
    if (!value.single()) return no_single_value(field, *word, value);
    if (value.value < field.low || value.value > field.high) {
        at_word(*word);
        return fail(quoted(text) + " is " + named_values(field, value) + ", outside " + std::to_string(field.low) +
                    " to " + std::to_string(field.high) + ", the values of " + key_text(field.key));
    }
    stored = value.value;
    from_word = true;
    return german.ok == english.ok || naming_only(field, *word, english.ok, true);
}

bool DocumentReader::naming_only(const WordField& field, const GivenWord& word, bool english_only, bool alone) {
    // Once the notation is known, or a fault of each kind is held, a word
    // costs no message.
    if (notation_known()) {
        const bool refused = document_.version < 3 ? english_only && alone : english_ != english_only;
        if (!refused) return true;
    } else if (english_only ? !english_only_fault_.empty() && (!alone || !ambiguous_fault_.empty())
                            : !german_only_fault_.empty()) {
        return true;
    }
    const std::string text = quoted(word.view());
    const std::string kind = field.key == Key::key ? "key" : "note";
    at_word(word);
    std::string in_german;
    std::string in_english;
    std::string ambiguous;
    if (english_only) {
        in_german = message(text + " is no German " + kind +
                            " name: German names never include B (B-flat is A#, B is H); a document of English "
                            "names says so with \"notation\": \"english\"");
        if (alone) {
            ambiguous = message(text + " names a " + kind +
                                " in English only (German writes B as H), and a document of version 1 or 2 does "
                                "not say its notation: give \"" + key_text(field.key) +
                                "\" beside it, or make the document version 3 with \"notation\": \"english\"");
        }
    } else {
        in_english = message(text + " is no English " + kind + " name: English names write H as B");
    }
    place_.reset();
    forget_key(top());
    if (notation_known()) {
        error_ = document_.version < 3 ? ambiguous : english_ ? in_english : in_german;
        return false;
    }
    if (german_only_fault_.empty()) german_only_fault_ = in_english;
    if (english_only_fault_.empty()) english_only_fault_ = in_german;
    if (ambiguous_fault_.empty()) ambiguous_fault_ = ambiguous;
    return true;
}

bool DocumentReader::notation_faults() {
    if (notation_seen_ && document_.version < 3) {
        place_ = input_.place(notation_place_);
        top().set_key(Key::notation);
        return fail("a notation in a version " + std::to_string(document_.version) +
                    " document: version 3 says its notation");
    }
    const std::string& fault = document_.version < 3 ? ambiguous_fault_
                               : english_               ? german_only_fault_
                                                        : english_only_fault_;
    if (fault.empty()) return true;
    error_ = fault;
    return false;
}

bool DocumentReader::word_against_number(const WordField& field, const GivenWord& word, std::int64_t stored) {
    const NoteNaming first = naming();
    const NoteNaming second = english_ ? NoteNaming::german : NoteNaming::english;
    WordValue value = word.overlong ? WordValue{} : field.parse(word.view(), first);
    if (!value.ok && by_naming(field) && !word.overlong) value = field.parse(word.view(), second);
    if (!value.ok) return not_a_word(field, word);
    const std::string key = key_text(field.key);
    std::string jq_path(1, '.');
    jq_path += path();
    jq_path += '.';
    jq_path += key;
    const char* text = field.text(stored, first);
    std::string number = value_text(field, stored);
    if (text != nullptr) {
        number += " (";
        number += text;
        number += ')';
    }
    at_word(word);
    return fail(quoted(word.view()) + " is " + named_values(field, value) + ", but " + key + " is " + number +
                ": to change it by its word, remove \"" + key + "\" (jq 'del(" + jq_path + ")')");
}

bool DocumentReader::not_a_word(const WordField& field, const GivenWord& word) {
    at_word(word);
    return fail(quoted(word.view()) + " is no word of " + key_text(field.key) + ": " + forms_of(field.text_key));
}

bool DocumentReader::no_single_value(const WordField& field, const GivenWord& word, const WordValue& value) {
    const std::string key = key_text(field.key);
    at_word(word);
    return fail(quoted(word.view()) + " names no single " + key + ": it could be " + named_values(field, value) +
                "; give \"" + key + "\" beside it, or " + forms_of(field.text_key));
}

bool DocumentReader::read_address_word() {
    const WordField field = {Key::ramadr, Key::ramadr_text, address_text, address_word, 0, 0xFFFFFF, true};
    const bool given = has(Key::ramadr) && !item_words_.is_null(Key::ramadr);
    const auto& bytes = entry_.value.ramadr;
    std::int64_t stored = given ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 : 0;
    bool from_word = false;
    if (!word_given(field, item_words_, given, stored, from_word)) return false;
    if (from_word) {
        for (std::size_t i = 0; i < 3; ++i) entry_.value.ramadr[i] = static_cast<std::uint8_t>(stored >> (8 * i));
        top().note(Key::ramadr);
    }
    return true;
}

bool DocumentReader::read_event_words(const EventType& type) {
    std::size_t nulls_read = 0;
    for (const Field<SeqEventValue>& field : type) {
        if (!field.has_text()) continue;
        const EventField f = event_field_of(field);
        const bool given = (event_.present >> f & 1u) != 0;
        if (item_words_.is_null(field.key)) ++nulls_read;
        std::int64_t stored = event_.numbers[f];
        bool from_word = false;
        if (!word_given(word_field(field), item_words_, given, stored, from_word)) {
            // A word against its number waits for the run's end: a run
            // that turns out a view shows its events for reading only.
            if (!given) return false;
            if (run_word_fault_.empty()) run_word_fault_ = error_;
            error_.clear();
            place_.reset();
            forget_key(top());
            continue;
        }
        if (from_word) {
            event_.numbers[f] = stored;
            event_.present |= 1u << f;
            event_.places[f] = item_words_.find(field.text_key)->place;
        }
    }
    if (nulls_read == item_words_.null_count) return true;
    // A null where the type has no field with a word.
    for (std::size_t i = 0; i < item_words_.null_count; ++i) {
        const Key key = item_words_.nulls[i];
        const auto is_key = [key](const Field<SeqEventValue>& field) { return field.key == key && field.has_text(); };
        if (std::none_of(type.begin(), type.end(), is_key)) {
            top().set_key(key);
            return fail("null, where a " + std::string(type.word) + " has no field of that name with a word");
        }
    }
    return true;
}

}  // namespace sty::document_reading
