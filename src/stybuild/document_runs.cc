// A style's runs, chord sequences and patterns, and their events: each
// event's fields gathered until it ends, checked against its type's entry
// in the table of fields and encoded; the labels of a version 2 document
// held to what they label.
#include "stybuild/document_reader.h"

#include <utility>

namespace sty::document_reading {

bool DocumentReader::finish_run() {
    if (!require({Key::index, Key::events})) return false;
    if (run_.index < 0 || run_.index >= run_limit()) return fail("a run index out of range");
    // Kind and index in range name one word of the offset table each.
    if (runs_seen_.stands(run_.kind, run_.index)) return fail("the run stands twice");
    if (!check_run_labels()) return false;
    if (run_.holding == Holding::decoded) run_.bytes.insert(run_.bytes.end(), tail_.begin(), tail_.end());
    // A raw run is built from its hex; its events only show its whole
    // records.
    if (run_.holding == Holding::raw && has(Key::events) &&
        !std::equal(run_events_.begin(), run_events_.end(), run_.bytes.begin(),
                    run_.bytes.begin() + static_cast<std::ptrdiff_t>(run_.bytes.size() / SeqEvent::size * SeqEvent::size))) {
        return fail("events that disagree with the run's hex");
    }
    if (run_.holding != Holding::view && !run_word_fault_.empty()) {
        error_ = run_word_fault_;
        return false;
    }
    run_events_.clear();
    tail_.clear();
    run_.place = object_place();
    // The room the run's bytes grew into is given back: the document holds
    // every run until the file is built.
    run_.bytes.shrink_to_fit();
    style_.runs.push_back(std::move(run_));
    return true;
}

bool DocumentReader::note_label(Key key, const std::string& text, std::int64_t number) {
    if (version_known_ && document_.version < 2) return true;
    const Frame frame = top().frame;
    // The structure's place in its list (a root's key has none).
    const int at = stack_.size() > 1 ? stack_[stack_.size() - 2].count - 1 : 0;
    std::string fault;
    if (frame == Frame::run && (key == Key::label || key == Key::element || key == Key::part || key == Key::cv)) {
        run_labels_.push_back({key, text, number, where()});
    } else if (frame == Frame::sound && key == Key::part) {
        fault = place_label_fault(LabelOf::sound, at, text);
    } else if (frame == Frame::element_table && key == Key::element) {
        fault = place_label_fault(LabelOf::element_table, at, text);
    } else if (frame == Frame::chord_variation && key == Key::label) {
        fault = place_label_fault(LabelOf::chord_variation, at, text);
    }
    return fault.empty() || label_fault(fault);
}

bool DocumentReader::label_fault(const std::string& fault) {
    if (version_known_) return fail(fault);
    if (deferred_error_.empty()) deferred_error_ = message(fault);
    return true;
}

bool DocumentReader::check_run_labels() {
    for (const RunLabel& label : run_labels_) {
        if (run_label_agrees(run_.kind, run_.index, label.key, label.text, label.number)) continue;
        const std::string fault =
            run_label_fault(run_.kind, run_.index, key_name(label.key), label.text, label.number);
        if (fault.empty()) continue;
        const Key key = top().id;
        top().id = label.key;
        place_ = label.place;
        const bool ok = label_fault(fault);
        top().id = key;
        place_.reset();
        if (!ok) return false;
    }
    run_labels_.clear();
    return true;
}

std::int64_t DocumentReader::event_number_given(EventField field) const {
    return (event_.present >> field & 1u) != 0 ? event_.numbers[field] : 0;
}

// A fault of one field names it and its place.
void DocumentReader::at_event_field(EventField field) {
    if (field == f_flags) {
        top().set_key(Key::unknown);
        top().key = event_field_name(field);
    } else {
        top().set_key(event_field_keys[field]);
    }
    place_ = input_.place(event_.places[field]);
}

bool DocumentReader::event_field_in_range(EventField field, std::int64_t low, std::int64_t high) {
    const std::int64_t value = event_number_given(field);
    if (value >= low && value <= high) return true;
    at_event_field(field);
    return in_range(value, low, high);
}

// Field I of event type T into e, from its entry in the table: false on a
// value out of its range; the first field whose value no stored value
// shows goes to odd.
// Quiet, a field out of its range or odd only ends the making, with no
// fault: the event is then made again, aloud.
template <std::size_t T, std::size_t I, bool Quiet>
bool DocumentReader::make_event_field(SeqEventValue& e, const Field<SeqEventValue>*& odd) {
    constexpr const Field<SeqEventValue>& field = event_types[T].fields[I];
    if constexpr (!field.read_back) {
        return true;
    } else {
        constexpr EventField f = event_field_of(field);
        const std::int64_t value = event_.numbers[f];
        if constexpr (field.boolean) {
            field.set(e, value >> flag_bit(field.key) & 1);
        } else {
            if (value < field.low || value > field.high) {
                return Quiet ? false : event_field_in_range(f, field.low, field.high);
            }
            if constexpr (field.scale != 1) {
                if (!field.stores(value)) {
                    if (Quiet) return false;
                    if (odd == nullptr) odd = &field;
                    return true;
                }
            }
            field.set(e, field.stored(value));
        }
        return true;
    }
}

template <std::size_t T, bool Quiet>
bool DocumentReader::make_event(SeqEventValue& e, const Field<SeqEventValue>*& odd) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (make_event_field<T, I, Quiet>(e, odd) && ...);
    }(std::make_index_sequence<event_types[T].count>());
}

namespace {

using EventMaker = bool (DocumentReader::*)(SeqEventValue&, const Field<SeqEventValue>*&);

template <bool Quiet, std::size_t... T>
constexpr std::array<EventMaker, sizeof...(T)> make_event_makers(std::index_sequence<T...>) {
    return {&DocumentReader::make_event<T, Quiet>...};
}

// The maker of each type's events, by its place in the table, and the
// quiet one.
constexpr auto event_makers = make_event_makers<false>(std::make_index_sequence<std::size(event_types)>());
constexpr auto quiet_event_makers = make_event_makers<true>(std::make_index_sequence<std::size(event_types)>());

}  // namespace

// An event of a known type whose fields are all there, within their
// ranges, with no word to read back and no hex: nearly every event, made
// with no step that only a fault needs. False for any other, which
// finish_event then makes, or refuses, step by step.
bool DocumentReader::finish_plain_event(std::uint8_t (&bytes)[SeqEvent::size]) {
    const std::size_t t = event_.type;
    if (t >= std::size(event_types) || !item_words_.empty() || event_.hex.has_value()) return false;
    const EventType& type = event_types[t];
    const std::uint32_t present = event_.present;
    if (((event_masks[t].wanted & ~present) | (present & ~event_masks[t].allowed)) != 0) return false;
    if (type.kind == EventKind::other) return false;
    if (type.kind == EventKind::measure && (!has(Key::pattern_flag) || !has(Key::start))) return false;
    SeqEventValue e;
    e.kind = type.kind;
    const Field<SeqEventValue>* odd = nullptr;
    if (!(this->*quiet_event_makers[t])(e, odd)) return false;
    if (type.spare_high >= 0) {
        const std::int64_t spare = (present >> f_spare & 1u) != 0 ? event_.numbers[f_spare] : 0;
        if (spare < 0 || spare > type.spare_high) return false;
        e.spare = static_cast<std::uint16_t>(spare);
    }
    encode_event(e, bytes);
    return true;
}

bool DocumentReader::read_plain_event(const char* key) {
    // The event must be one add_event takes with no fault: a decoded run's,
    // within the limit of the bytes held; and its first key in the block.
    if (!events_at_once_ || run_.holding != Holding::decoded ||
        held_ > largest_built_file - std::int64_t{SeqEvent::size}) {
        return false;
    }
    if (!input_.holds(key) || key == input_.data() || key == input_.data() + input_.size()) return false;
    const char* const quote = key - 1;
    std::uint8_t bytes[SeqEvent::size];
    const char* last = nullptr;
    if (!read_event_line(quote, input_.data() + input_.size(), input_.room_end(), last_event_type_, bytes, last)) {
        return false;
    }
    event_pending_ = false;
    add_event(bytes);
    last_place_.at = input_.mark(last, 0).at;
    return true;
}

bool DocumentReader::finish_event() {
    if (std::uint8_t bytes[SeqEvent::size]; finish_plain_event(bytes)) return add_event(bytes);
    if (event_.type == EventFields::none) return fail("an event without a type");
    if (event_.type == EventFields::unknown) return fail("an event of the type \"" + shown(event_.unknown_type) + "\"");
    const EventType* type = &event_types[event_.type];
    if (!item_words_.empty() && !read_event_words(*type)) return false;
    // Every field the type takes, and no other: the first field, in the
    // order of the list, that is missing or does not belong.
    const auto field_of = [](const Field<SeqEventValue>& field) { return event_field_of(field); };
    const std::uint32_t present = event_.present;
    const std::uint32_t wanted = event_masks[event_.type].wanted;
    const std::uint32_t allowed = event_masks[event_.type].allowed;
    if (const std::uint32_t wrong = (wanted & ~present) | (present & ~allowed); wrong != 0) {
        const auto f = static_cast<EventField>(std::countr_zero(wrong));
        if ((wanted >> f & 1u) != 0) return fail("the field \"" + std::string(event_field_name(f)) + "\" is missing");
        return fail("a " + std::string(type->word) + " has no field \"" + std::string(event_field_name(f)) + "\"");
    }
    const auto number = [this](EventField field) { return event_number_given(field); };
    const auto check = [this](EventField field, std::int64_t low, std::int64_t high) {
        return event_field_in_range(field, low, high);
    };
    // Every field within its range, in the order of the list, the spare
    // bits last; then a velocity, twice a stored value, even. The event is
    // made as its fields are read; the fields read are all there.
    SeqEventValue e;
    e.kind = type->kind;
    const Field<SeqEventValue>* odd = nullptr;
    if (!(this->*event_makers[event_.type])(e, odd)) return false;
    if (type->spare_high >= 0 && !check(f_spare, 0, type->spare_high)) return false;
    if (odd != nullptr) {
        const EventField f = field_of(*odd);
        at_event_field(f);
        return fail(std::to_string(number(f)) + ", where an even number from " + std::to_string(odd->low) + " to " +
                    std::to_string(odd->high) + " belongs: a velocity is twice a stored value");
    }
    if (type->kind == EventKind::measure && (!has(Key::pattern_flag) || !has(Key::start))) {
        return fail("a measure needs \"pattern_flag\" and \"start\"");
    }
    if (type->kind == EventKind::other) {
        std::vector<std::uint8_t> bytes;
        if (!event_.hex.has_value()) return fail("an event of the type \"other\" needs its \"hex\"");
        top().set_key(Key::hex);
        if (!decode_hex(*event_.hex, bytes)) return false;
        if (bytes.size() != SeqEvent::size || (bytes[SeqEvent::kind_byte] & 0xF0) != 0) {
            return fail("the hex of an event of the type \"other\" is 4 bytes whose second is below 10");
        }
        return add_event(bytes.data());
    }
    if (event_.hex.has_value()) return fail("a " + std::string(type->word) + " has no field \"hex\"");
    if (type->spare_high >= 0) e.spare = static_cast<std::uint16_t>(number(f_spare));
    std::uint8_t bytes[SeqEvent::size];
    encode_event(e, bytes);
    return add_event(bytes);
}

// The events of a raw run go aside, to be compared with its hex, and can
// be no more than its whole records.
bool DocumentReader::add_event(const std::uint8_t* bytes) {
    // A decoded run's, within the limit: nearly every event.
    if (run_.holding == Holding::decoded && held_ <= largest_built_file - std::int64_t{SeqEvent::size}) {
        held_ += std::int64_t{SeqEvent::size};
        run_.bytes.insert(run_.bytes.end(), bytes, bytes + SeqEvent::size);
        return true;
    }
    if (run_.holding == Holding::raw) {
        if (run_events_.size() + SeqEvent::size > run_.bytes.size()) return fail("events that disagree with the run's hex");
        run_events_.insert(run_events_.end(), bytes, bytes + SeqEvent::size);
        return true;
    }
    if (!hold(SeqEvent::size)) return false;
    const std::size_t used = run_.bytes.size();
    run_.bytes.resize(used + SeqEvent::size);
    std::memcpy(run_.bytes.data() + used, bytes, SeqEvent::size);
    return true;
}

std::optional<bool> DocumentReader::number_in_run(Level& level, std::int64_t value) {
    const Key k = level.id;
    switch (level.frame) {
        case Frame::run:
            if (k == Key::index) return store(run_.index, value, 0, run_limit() - 1);
            if (k == Key::offset) return store(run_.offset, value);
            if (k == Key::cv) return note_label(k, {}, value);
            break;
        case Frame::event:
            if (const EventField field = event_field_of(k); field != f_flags) {
                event_.numbers[field] = value;
                event_.present |= 1u << field;
                event_.places[field] = where_mark();
                return true;
            }
            break;
        default: break;
    }
    return std::nullopt;
}

std::optional<bool> DocumentReader::string_in_run(const Level& level, const std::string& value) {
    const Key k = level.id;
    switch (level.frame) {
        case Frame::run:
            if (k == Key::tail) {
                if (!decode_hex(value, tail_)) return false;
                return (tail_.size() >= 1 && tail_.size() < SeqEvent::size) || fail("a tail of 1 to 3 bytes");
            }
            break;
        case Frame::event:
            if (k == Key::type) {
                set_event_type(value);
                return true;
            }
            if (k == Key::hex) { event_.hex = value; return true; }
            break;
        default: break;
    }
    return std::nullopt;
}

}  // namespace sty::document_reading
