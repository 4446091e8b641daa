#include "midi/run_file.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <sty/format/format.h>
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
            case EventKind::note:
                notes_.push_back({tick_of(e.tick), tick_of(e.tick) + std::max<std::uint16_t>(e.duration, 1), e.note,
                                  note_on_velocity(e.velocity), order_, offset_, e.tick, measure_});
                return;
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
            case EventKind::other:
                return;
        }
    }

    void add(TimedEvent event) {
        wrote(event.tick);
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
        const bool forward = e.measure > measure_ || (e.measure == measure_ && !marked_);
        if (!forward) {
            omit(offset_, ReportCode::midi_measure,
                 printed("MEASURE %d in %s does not follow measure %d: it starts no new measure", e.measure + 1, name(),
                         measure_ + 1));
            return;
        }
        measure_start_ += static_cast<std::uint32_t>(e.measure - measure_) * measure_ticks(signature_);
        measure_ = e.measure;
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
            note.off = std::min(note.off, end);
            last = &note;
            kept.push_back(&note);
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
};

}  // namespace

RunTrack convert_run(const RunSource& source) {
    return RunConverter(source).convert();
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
