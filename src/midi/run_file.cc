#include "midi/run_file.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <sty/format/format.h>
#include <sty/format/words.h>
#include <sty/record/record.h>

#include "format/printed.h"

namespace sty::midi {

namespace {

using smf::Rank;
using smf::TimedEvent;

constexpr std::uint32_t microseconds_per_minute = 60'000'000u;
constexpr std::uint8_t highest_data_byte = 127;
constexpr std::uint8_t release_velocity = 64;
// MIDI clocks per quarter note, and notated 32nd notes per quarter note.
constexpr std::uint32_t clocks_per_quarter = 24;
constexpr std::uint8_t thirty_seconds_per_quarter = 8;
// The tempo stands behind the track's name and texts at its start.
constexpr std::uint32_t tempo_order = 100;

struct Note {
    std::uint32_t on = 0;
    std::uint32_t off = 0;
    std::uint32_t natural_off = 0;  // where its length ends it, at least a tick on
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
    std::uint32_t order = 0;
    std::int64_t offset = 0;
    std::uint16_t position = 0;
    int measure = 0;
};

// "at 2.48 of measure 3", as the dump counts beats and measures.
std::string place(std::uint16_t position, int measure) {
    return printed("at %s of measure %d", position_text(position), measure + 1);
}

std::string signature_text(TimeSignature signature) {
    return printed("%d/%d", signature.numerator, signature.denominator);
}

// A click per beat: per dotted note in the compound meters (6/8, 9/8,
// 6/4 and their kin), per note of the denominator in the others.
std::uint32_t clocks_per_click(TimeSignature s) {
    return beat_ticks(s) * clocks_per_quarter / static_cast<std::uint32_t>(ticks_per_quarter);
}

std::uint8_t log2_of(std::uint8_t power_of_two) {
    std::uint8_t exponent = 0;
    while ((1u << exponent) < power_of_two) ++exponent;
    return exponent;
}

// A velocity of 0 would be a note-off.
std::uint8_t note_on_velocity(std::uint8_t stored) {
    return static_cast<std::uint8_t>(std::max(1, shown_velocity(stored)));
}

// The dump shows 16-bit values as signed numbers.
int shown_value(std::uint16_t value) {
    return static_cast<std::int16_t>(value);
}

// The values of a MIDI pitch bend: 14 bits.
constexpr std::uint32_t bend_values = 1u << 14;

// The losses that a run's file does not show, each listed once per run: the
// first one met in file order named, the others counted.
enum class Loss : std::uint8_t {
    duration, note_cut, note_end, program_bits, other, end_track, plain_measure, bits, order, position
};

// A loss's code and the words of its sentence, one form and many:
// "a note of length 0 in U1 Pattern 00, C3 at 1.00 of measure 1: it lasts
// 1 tick in demo-U01-pattern-00.mid", or "3 notes of length 0 in ..., the
// first C3 at 1.00 of measure 1: each lasts 1 tick in ...".
struct LossForm {
    ReportCode code;
    const char* one;
    const char* many;
    const char* fate_of_one;
    const char* fate_of_many;
};

constexpr std::array<LossForm, 10> loss_forms = {{
    {ReportCode::midi_duration, "a note of length 0", "notes of length 0", "it lasts 1 tick", "each lasts 1 tick"},
    {ReportCode::midi_note_cut, "a note that the next one of its pitch cuts short",
     "notes that the next one of their pitch cuts short", "it ends where that one begins",
     "each ends where that one begins"},
    {ReportCode::midi_note_end, "a note that sounds past the run's last bar line",
     "notes that sound past the run's last bar line", "it ends at that line", "each ends at that line"},
    {ReportCode::midi_program_bits, "a PROG word with bits its text does not show",
     "PROG words with bits their texts do not show", "only its text's word is carried",
     "only their texts' words are carried"},
    {ReportCode::midi_other, "an OTHER record", "OTHER records", "no MIDI event carries it",
     "no MIDI event carries them"},
    {ReportCode::midi_end_track, "a run end that the file does not keep", "run ends that the file does not keep",
     "the track's end-of-track event carries no value nor place",
     "the track's end-of-track event carries no value nor place"},
    {ReportCode::midi_plain_measure, "a MEASURE marker with neither pattern nor start flag",
     "MEASURE markers with neither pattern nor start flag", "no Marker event carries it",
     "no Marker event carries them"},
    {ReportCode::midi_bits, "an event with bits its MIDI event does not carry",
     "events with bits their MIDI events do not carry", "those bits are dropped", "those bits are dropped"},
    {ReportCode::midi_order, "an event that starts before one ahead of it",
     "events that start before one ahead of them", "the file holds it in time order",
     "the file holds them in time order"},
    {ReportCode::midi_position, "an event at or past its measure's end",
     "events at or past their measure's end", "the file places it in a later measure",
     "the file places them in a later measure"},
}};
static_assert(loss_forms.size() == static_cast<std::size_t>(Loss::position) + 1);

// The dump's label of an event's kind, for the losses of its bits.
const char* kind_label(EventKind kind) {
    switch (kind) {
        case EventKind::pitch: return "PITCH";
        case EventKind::aftertouch: return "AFTT";
        case EventKind::program: return "PROG";
        case EventKind::controller: return "CTRL";
        case EventKind::poly: return "POLY";
        case EventKind::measure: return "MEASURE";
        case EventKind::end_track: return "END TRACK";
        case EventKind::note: return "note";
        case EventKind::other: break;
    }
    return "OTHER";
}

// An event as the losses name it: "CTRL", or for a note "the note C3".
std::string event_label(const SeqEventValue& e) {
    if (e.kind == EventKind::note) return printed("the note %s", note_octave_text(e.note, -1));
    return kind_label(e.kind);
}

// A program word that the text of the dump gives back whole: the word read
// from its text is the word itself, so no bit is lost.
bool program_text_is_whole(std::uint16_t word) {
    const WordValue read = parse_program_text(program_text(static_cast<std::int16_t>(word)));
    return read.single() && read.could_be(static_cast<std::int16_t>(word));
}

class RunConverter {
public:
    explicit RunConverter(const RunSource& source) : source_(source) {}

    RunTrack convert() {
        start_signature();
        for (std::size_t at = 0; at < source_.events.size(); ++at) {
            offset_ = source_.offset + static_cast<std::int64_t>(at * SeqEvent::size);
            order_ = static_cast<std::uint32_t>(at);
            take(source_.events[at]);
            times_.push_back(time_of(source_.events[at]));
        }
        if (source_.tail > 0) {
            omit(source_.offset + static_cast<std::int64_t>(source_.events.size() * SeqEvent::size),
                 ReportCode::midi_tail,
                 printed("the last %zu bytes of %s make no whole event: left out", source_.tail, name()));
        }
        for (const Note& note : notes_) wrote(note.on);
        RunTrack track;
        track.end = bar_end(last_start_);
        place_notes(track.end);
        lose_run_end();
        lose_plain_markers();
        list_losses();
        std::stable_sort(omissions_.begin(), omissions_.end(),
                         [](const Omission& a, const Omission& b) { return a.offset < b.offset; });
        track.events = std::move(track_);
        track.markers = std::move(markers_);
        track.changes = std::move(changes_);
        track.empty = !written_;
        track.omissions = std::move(omissions_);
        track.null_programs = std::move(null_programs_);
        track.times = std::move(times_);
        return track;
    }

private:
    const char* name() const { return source_.name.c_str(); }

    void omit(std::int64_t offset, ReportCode code, std::string sentence) {
        omissions_.push_back({offset, code, std::move(sentence)});
    }

    // One more loss of its kind; detail names it, and is asked for only when
    // it is the first in file order so far.
    template <typename Detail>
    void lose(Loss loss, std::int64_t offset, Detail detail) {
        LossCount& count = losses_[static_cast<std::size_t>(loss)];
        if (count.count++ == 0 || offset < count.offset) {
            count.offset = offset;
            count.first = detail();
        }
    }

    // Each kind of loss on one line, at its first one. Put together piece
    // by piece: the file's name alone may take 255 bytes.
    void list_losses() {
        for (std::size_t kind = 0; kind < loss_forms.size(); ++kind) {
            const LossCount& count = losses_[kind];
            const LossForm& form = loss_forms[kind];
            if (count.count == 0) continue;
            const bool one = count.count == 1;
            std::string sentence = one ? std::string(form.one) : printed("%zu ", count.count) + form.many;
            sentence += " in ";
            sentence += source_.name;
            sentence += one ? ", " : ", the first ";
            sentence += count.first;
            sentence += ": ";
            sentence += one ? form.fate_of_one : form.fate_of_many;
            if (!source_.file.empty()) {
                sentence += " in ";
                sentence += source_.file;
            }
            omit(count.offset, form.code, std::move(sentence));
        }
    }

    // "C3 at 1.00 of measure 1"
    static std::string note_text(const Note& note) {
        return printed("%s %s", note_octave_text(note.pitch, -1), place(note.position, note.measure).c_str());
    }

    // An event with a position: the file holds it at its tick, in time
    // order, and a file read back with markers counts its measure from the
    // ticks.
    void check_place(const SeqEventValue& e) {
        const std::uint32_t tick = tick_of(e.tick);
        if (tick < latest_tick_) {
            lose(Loss::order, offset_, [&] {
                return printed("%s %s", event_label(e).c_str(), place(e.tick, measure_).c_str());
            });
        }
        latest_tick_ = std::max(latest_tick_, tick);
        if (!marked_ && unmarked_.count++ == 0) {
            unmarked_.offset = offset_;
            unmarked_.first = printed("%s %s before the run's first MEASURE marker", event_label(e).c_str(),
                                      place(e.tick, measure_).c_str());
        }
        if (e.tick >= measure_ticks(signature_)) {
            lose(Loss::position, offset_, [&] {
                return printed("%s %s in %s", event_label(e).c_str(), place(e.tick, measure_).c_str(),
                               signature_text(signature_).c_str());
            });
        }
    }

    // The events before the first marker of a run that has one lie in a
    // measure no marker starts, which a file read back with markers marks.
    void lose_unmarked_events() {
        if (unmarked_.count == 0) return;
        LossCount& count = losses_[static_cast<std::size_t>(Loss::position)];
        if (count.count == 0 || unmarked_.offset < count.offset) {
            count.offset = unmarked_.offset;
            count.first = unmarked_.first;
        }
        count.count += unmarked_.count;
    }

    // An event the file carries: it lies in the measure of the last marker.
    void carried(std::uint32_t tick) {
        latest_carried_ = std::max(latest_carried_, tick);
        if (!plain_markers_.empty() && plain_markers_.back().measure == measure_ && marked_) {
            plain_markers_.back().holds_event = true;
        }
    }

    // A file read back marks every measure that holds an event, when it
    // shows that the run counts measures: by a Marker event, or by an event
    // past the first measure. A marker with neither pattern nor start flag
    // is given back only so; any other is lost.
    void lose_plain_markers() {
        const bool shown = shows_measures_ || latest_carried_ >= measure_ticks(changes_.front().signature);
        for (const PlainMarker& marker : plain_markers_) {
            if (shown && marker.holds_event) continue;
            lose(Loss::plain_measure, marker.offset, [&] { return printed("MEASURE %d", marker.measure + 1); });
        }
    }

    // The bits of the first word that the kind ignores, and for a bend that
    // is written the top bit of byte 2, which overlaps byte 3's lowest in the
    // bend's value.
    void check_bits(const SeqEventValue& e) {
        const bool bend_overlap = e.kind == EventKind::pitch && e.data1 > highest_data_byte &&
                                  e.data2 * 128u + e.data1 < bend_values;
        if (e.spare == 0 && !bend_overlap) return;
        lose(Loss::bits, offset_, [&] {
            std::string text = printed("%s %s:", kind_label(e.kind), place(e.tick, measure_).c_str());
            if (e.spare != 0) text += printed(" bits 0x%04X of its first word", e.spare << SeqEvent::kind_spare_shift);
            if (e.spare != 0 && bend_overlap) text += " and";
            if (bend_overlap) text += printed(" bit 7 of byte 2 (%d)", e.data1);
            return text;
        });
    }

    // A measure's spare bits, and a pattern byte that its flag does not show.
    void check_measure_bits(const SeqEventValue& e) {
        const bool hidden_pattern = !e.has_pattern && e.data1 != 0;
        if (e.spare == 0 && !hidden_pattern) return;
        lose(Loss::bits, offset_, [&] {
            std::string text = printed("MEASURE %d:", e.measure + 1);
            if (e.spare != 0) {
                text += printed(" bits 0x%04X of its first word", e.spare << SeqEvent::measure_spare_shift);
            }
            if (e.spare != 0 && hidden_pattern) text += " and";
            if (hidden_pattern) text += printed(" the pattern byte %d without the pattern flag", e.data1);
            return text;
        });
    }

    // A run read back from its file ends with END TRACK 0.
    void lose_run_end() {
        if (source_.events.empty() || source_.events.back().kind == EventKind::end_track) return;
        lose(Loss::end_track, source_.offset + static_cast<std::int64_t>((source_.events.size() - 1) * SeqEvent::size),
             [] { return std::string("no END TRACK behind its last event"); });
    }

    // The end that a file read back gets is one END TRACK 0, last.
    void end_track(const SeqEventValue& e) {
        const bool last = order_ + 1 == source_.events.size();
        if (e.value == 0 && e.spare == 0 && last) return;
        lose(Loss::end_track, offset_, [&] {
            std::string text = printed("END TRACK %d", shown_value(e.value));
            if (e.spare != 0) text += printed(" with bits 0x%04X of its first word", e.spare);
            if (!last) text += " before the run's last event";
            return text;
        });
    }

    void other(const SeqEventValue& e) {
        lose(Loss::other, offset_, [&] {
            std::array<std::uint8_t, SeqEvent::size> bytes{};
            encode_event(e, bytes.data());
            return printed("OTHER %02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
        });
    }

    void start_signature() {
        if (const TimeSignature signature = time_signature_of(source_.tact); signature.numerator != 0) {
            signature_ = signature;
        } else {
            omit(source_.tact_offset, ReportCode::midi_tact,
                 printed("the time-signature code %d of %s names no signature: it starts in %s", source_.tact,
                         name(), signature_text(signature_).c_str()));
        }
        changes_.push_back({0, signature_, 0});
    }

    std::uint32_t tick_of(std::uint16_t position) const { return measure_start_ + position; }

    // Where an event lies once taken.
    EventTime time_of(const SeqEventValue& e) const {
        const bool positioned =
            e.kind != EventKind::measure && e.kind != EventKind::end_track && e.kind != EventKind::other;
        return {positioned ? tick_of(e.tick) : measure_start_, measure_};
    }

    void take(const SeqEventValue& e) {
        switch (e.kind) {
            case EventKind::measure:
            case EventKind::end_track:
            case EventKind::other:
                break;
            case EventKind::note:
            case EventKind::pitch:
            case EventKind::aftertouch:
            case EventKind::program:
            case EventKind::controller:
            case EventKind::poly:
                check_place(e);
                check_bits(e);
                break;
        }
        switch (e.kind) {
            case EventKind::note: {
                const std::uint32_t off = tick_of(e.tick) + std::max<std::uint16_t>(e.duration, 1);
                notes_.push_back({tick_of(e.tick), off, off, e.note, note_on_velocity(e.velocity), order_, offset_,
                                  e.tick, measure_});
                carried(tick_of(e.tick));
                if (e.duration == 0) lose(Loss::duration, offset_, [&] { return note_text(notes_.back()); });
                return;
            }
            case EventKind::pitch:
                return pitch_bend(e);
            case EventKind::aftertouch:
                if (e.value > highest_data_byte) return out_of_range(e, printed("AFTT %d", shown_value(e.value)));
                return add(smf::channel_event(tick_of(e.tick), Rank::event, order_, smf::channel_pressure_status,
                                              source_.channel, static_cast<std::uint8_t>(e.value)));
            case EventKind::program:
                return program_change(e);
            case EventKind::controller:
                return two_values(e, "CTRL", smf::control_change_status);
            case EventKind::poly:
                return two_values(e, "POLY", smf::poly_pressure_status);
            case EventKind::measure:
                return measure(e);
            case EventKind::end_track:
                return end_track(e);
            case EventKind::other:
                return other(e);
        }
    }

    void add(TimedEvent event) {
        wrote(event.tick);
        carried(event.tick);
        track_.push_back(std::move(event));
    }

    void wrote(std::uint32_t tick) {
        written_ = true;
        last_start_ = std::max(last_start_, tick);
    }

    // The bar line after tick, by the signature in force there.
    std::uint32_t bar_end(std::uint32_t tick) const {
        const SignatureChange* in_force = &changes_.front();
        for (const SignatureChange& change : changes_) {
            if (change.tick <= tick) in_force = &change;
        }
        const std::uint32_t length = measure_ticks(in_force->signature);
        return in_force->tick + ((tick - in_force->tick) / length + 1) * length;
    }

    // A program the map names is sent as a receiver takes it, its bank first;
    // any other stays the dump's text, "PROG A52".
    void program_change(const SeqEventValue& e) {
        const std::string word = program_text(shown_value(e.value));
        const std::uint32_t tick = tick_of(e.tick);
        if (!program_text_is_whole(e.value)) {
            lose(Loss::program_bits, offset_, [&] {
                return printed("PROG %s (the word 0x%04X) %s", word.c_str(), e.value, place(e.tick, measure_).c_str());
            });
        }
        const Program* program = source_.programs != nullptr ? source_.programs->program(word) : nullptr;
        if (program == nullptr) {
            if (source_.programs != nullptr && source_.programs->names(word)) {
                null_programs_.push_back(
                    {word,
                     {offset_, ReportCode::midi_program,
                      printed("the map leaves out %s (null), first met as PROG %s %s in %s: no program is sent for "
                              "it", word.c_str(), word.c_str(), place(e.tick, measure_).c_str(), name())}});
            }
            return add(smf::meta_event(tick, Rank::event, order_, smf::text_type, "PROG " + word));
        }
        wrote(tick);
        carried(tick);
        add_program(track_, tick, Rank::event, {order_, order_, order_}, source_.channel, *program);
    }

    void out_of_range(const SeqEventValue& e, const std::string& shown) {
        omit(offset_, ReportCode::midi_value,
             printed("%s %s in %s is outside MIDI's range: left out", shown.c_str(), place(e.tick, measure_).c_str(), name()));
    }

    void pitch_bend(const SeqEventValue& e) {
        const std::uint16_t value = pitch_bend_word(e.data1, e.data2);
        if (value > highest_midi_pitch_bend) {
            return out_of_range(e, printed("PITCH %d", shown_pitch_bend(e.data1, e.data2)));
        }
        add(smf::channel_event(tick_of(e.tick), Rank::event, order_, smf::pitch_bend_status, source_.channel,
                               static_cast<std::uint8_t>(value & 0x7Fu), static_cast<std::uint8_t>(value >> 7)));
    }

    void two_values(const SeqEventValue& e, const char* label, std::uint8_t status) {
        if (e.data1 > highest_data_byte || e.data2 > highest_data_byte) {
            return out_of_range(e, printed("%s %03d %03d", label, e.data1, e.data2));
        }
        add(smf::channel_event(tick_of(e.tick), Rank::event, order_, status, source_.channel, e.data1, e.data2));
    }

    // Only a marker for a later measure starts one; the first marker may
    // also be the one of measure 0, where the run starts.
    void measure(const SeqEventValue& e) {
        check_measure_bits(e);
        const bool forward = e.measure > measure_ || (e.measure == measure_ && !marked_);
        if (forward && !e.has_pattern && !e.start) {
            plain_markers_.push_back({offset_, e.measure, false});
        }
        if (forward && (e.has_pattern || e.start)) shows_measures_ = true;
        if (!forward) {
            omit(offset_, ReportCode::midi_measure,
                 printed("MEASURE %d in %s does not follow measure %d: it starts no new measure", e.measure + 1, name(),
                         measure_ + 1));
            return;
        }
        measure_start_ += static_cast<std::uint32_t>(e.measure - measure_) * measure_ticks(signature_);
        measure_ = e.measure;
        if (!marked_) lose_unmarked_events();
        marked_ = true;
        wrote(measure_start_);
        mark(e);
        const TimeSignature signature = time_signature_of(e.tact);
        if (signature.numerator == 0) {
            omit(offset_ + 3, ReportCode::midi_tact,
                 printed("the time-signature code %d of MEASURE %d in %s names no signature: %s stays in force",
                         e.tact, e.measure + 1, name(), signature_text(signature_).c_str()));
            return;
        }
        if (signature == signature_) return;
        signature_ = signature;
        if (changes_.back().tick == measure_start_) changes_.pop_back();
        changes_.push_back({measure_start_, signature_, order_});
    }

    // The pattern number and start flag, as the dump shows them.
    void mark(const SeqEventValue& e) {
        if (!e.has_pattern && !e.start) return;
        std::string text = e.has_pattern ? printed("PATTERN %02d", e.data1) : "";
        if (e.start) text += e.has_pattern ? " (start)" : "(start)";
        markers_.push_back({measure_start_, order_, std::move(text)});
    }

    // A note that begins while one of the same pitch still sounds ends that
    // one; one that begins with it at the same tick would leave nothing of
    // it, so it is left out instead. No note sounds past the track's end.
    void place_notes(std::uint32_t end) {
        std::stable_sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) { return a.on < b.on; });
        std::array<Note*, 128> sounding{};
        std::vector<Note*> kept;
        for (Note& note : notes_) {
            Note*& last = sounding[note.pitch];
            if (last != nullptr && last->on == note.on) {
                omit(note.offset, ReportCode::midi_note,
                     printed("the note %s %s in %s doubles one of the same pitch begun at the same tick: left out",
                             note_octave_text(note.pitch, note_octave_offset),
                             place(note.position, note.measure).c_str(), name()));
                continue;
            }
            if (last != nullptr) last->off = std::min(last->off, note.on);
            last = &note;
            kept.push_back(&note);
        }
        for (Note* note : kept) {
            if (note->off < note->natural_off) {
                lose(Loss::note_cut, note->offset, [note] { return note_text(*note); });
            } else if (note->off > end) {
                lose(Loss::note_end, note->offset, [note] { return note_text(*note); });
            }
            note->off = std::min(note->off, end);
        }
        for (const Note* note : kept) {
            track_.push_back(smf::channel_event(note->on, Rank::event, note->order, smf::note_on_status,
                                                source_.channel,
                                   note->pitch, note->velocity));
            track_.push_back(smf::channel_event(note->off, Rank::note_off, note->order, smf::note_off_status,
                                                source_.channel,
                                   note->pitch, release_velocity));
        }
    }

    const RunSource& source_;
    std::vector<TimedEvent> track_;
    std::vector<Marker> markers_;
    std::vector<Note> notes_;
    std::vector<SignatureChange> changes_;
    std::vector<Omission> omissions_;
    std::vector<NullProgram> null_programs_;
    std::vector<EventTime> times_;
    TimeSignature signature_{4, 4};  // in force where no code names one
    std::uint32_t measure_start_ = 0;
    int measure_ = 0;
    bool marked_ = false;
    bool written_ = false;
    std::uint32_t last_start_ = 0;
    std::int64_t offset_ = 0;
    std::uint32_t order_ = 0;
    struct LossCount {
        std::size_t count = 0;
        std::int64_t offset = 0;  // of the first in file order
        std::string first;        // what the first is: "C3 at 1.00 of measure 1"
    };
    std::array<LossCount, loss_forms.size()> losses_{};
    std::uint32_t latest_tick_ = 0;  // the latest tick of an event with a position so far
    LossCount unmarked_;             // the events before the first marker
    // The markers that move forward with neither pattern nor start flag.
    struct PlainMarker {
        std::int64_t offset = 0;
        int measure = 0;
        bool holds_event = false;  // an event the file carries lies in its measure
    };
    std::vector<PlainMarker> plain_markers_;
    bool shows_measures_ = false;     // a Marker event of the run is written
    std::uint32_t latest_carried_ = 0;  // the latest tick of an event the file carries
};

}  // namespace

RunTrack convert_run(const RunSource& source) {
    return RunConverter(source).convert();
}

std::vector<Omission> run_losses(const RunSource& source) {
    return convert_run(source).omissions;
}

void add_program(std::vector<TimedEvent>& events, std::uint32_t tick, Rank rank, ProgramOrder order,
                 std::uint8_t channel, const Program& program) {
    if (program.bank >= 0) {
        events.push_back(smf::channel_event(tick, rank, order.bank_high, smf::control_change_status, channel,
                                            smf::bank_high_controller, static_cast<std::uint8_t>(program.bank >> 7)));
        events.push_back(smf::channel_event(tick, rank, order.bank_low, smf::control_change_status, channel,
                                            smf::bank_low_controller, static_cast<std::uint8_t>(program.bank & 0x7F)));
    }
    events.push_back(smf::channel_event(tick, rank, order.program, smf::program_change_status, channel, program.number));
}

std::vector<TimedEvent> conductor_events(int tempo, const std::vector<SignatureChange>& changes) {
    const auto per_minute = static_cast<std::uint32_t>(std::max(tempo, 1));
    const std::uint32_t quarter = (microseconds_per_minute + per_minute / 2) / per_minute;
    const char tempo_bytes[] = {static_cast<char>(quarter >> 16), static_cast<char>((quarter >> 8) & 0xFFu),
                                static_cast<char>(quarter & 0xFFu)};
    std::vector<TimedEvent> events = {smf::meta_event(0, Rank::lead, tempo_order, smf::tempo_type,
                                                      std::string_view(tempo_bytes, sizeof tempo_bytes))};
    for (const SignatureChange& change : changes) {
        const TimeSignature s = change.signature;
        const char bytes[] = {static_cast<char>(s.numerator), static_cast<char>(log2_of(s.denominator)),
                              static_cast<char>(clocks_per_click(s)), static_cast<char>(thirty_seconds_per_quarter)};
        events.push_back(smf::meta_event(change.tick, Rank::event, change.order, smf::time_signature_type,
                                         std::string_view(bytes, sizeof bytes)));
    }
    return events;
}

}  // namespace sty::midi
