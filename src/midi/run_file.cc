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

constexpr std::uint32_t ticks_per_whole_note = 4u * smf::division;
constexpr std::uint32_t microseconds_per_minute = 60'000'000u;
constexpr std::uint8_t highest_data_byte = 127;
constexpr std::uint32_t highest_pitch_bend = 16383;
constexpr std::uint8_t release_velocity = 64;
// MIDI clocks per quarter note, and notated 32nd notes per quarter note.
constexpr std::uint32_t clocks_per_quarter = 24;
constexpr std::uint8_t thirty_seconds_per_quarter = 8;

// Signature codes: the first code of each denominator and how many follow.
struct SignatureRange {
    std::uint8_t first_code;
    std::uint8_t count;
    std::uint8_t denominator;
};
constexpr std::array<SignatureRange, 3> signature_ranges = {{{16, 9, 4}, {32, 16, 8}, {48, 16, 16}}};

// Where a signature takes effect: the start of the measure whose marker set it.
struct SignatureChange {
    std::uint32_t tick = 0;
    TimeSignature signature;
    std::uint32_t order = 0;
};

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

std::uint8_t log2_of(std::uint8_t power_of_two) {
    std::uint8_t exponent = 0;
    while ((1u << exponent) < power_of_two) ++exponent;
    return exponent;
}

// A velocity of 0 would be a note-off.
std::uint8_t note_on_velocity(std::uint8_t stored) {
    return static_cast<std::uint8_t>(std::max(1, 2 * stored));
}

// The dump shows 16-bit values as signed numbers.
int shown_value(std::uint16_t value) {
    return static_cast<std::int16_t>(value);
}

class RunConverter {
public:
    explicit RunConverter(const RunSource& source) : source_(source) {}

    RunFile convert() {
        start_signature();
        track_.push_back(smf::meta_event(0, Rank::lead, 0, smf::track_name_type, source_.name));
        if (!source_.sound.empty()) track_.push_back(smf::meta_event(0, Rank::lead, 1, smf::text_type, source_.sound));
        const std::size_t whole = source_.size / SeqEvent::size * SeqEvent::size;
        for (std::size_t at = 0; at < whole; at += SeqEvent::size) {
            offset_ = source_.offset + static_cast<std::int64_t>(at);
            order_ = static_cast<std::uint32_t>(at / SeqEvent::size);
            take(decode_event(source_.bytes + at));
        }
        if (whole < source_.size) {
            omit(source_.offset + static_cast<std::int64_t>(whole), "midi-tail",
                 printed("the last %zu bytes of %s make no whole event: left out", source_.size - whole, name()));
        }
        place_notes();
        std::uint32_t end = measure_start_ + measure_ticks(signature_);
        for (const TimedEvent& event : track_) end = std::max(end, event.tick);
        RunFile file;
        file.bytes = smf::file_bytes({smf::track_chunk(conductor(), end), smf::track_chunk(std::move(track_), end)});
        std::stable_sort(omissions_.begin(), omissions_.end(),
                         [](const Omission& a, const Omission& b) { return a.offset < b.offset; });
        file.omissions = std::move(omissions_);
        return file;
    }

private:
    const char* name() const { return source_.name.c_str(); }

    void omit(std::int64_t offset, const char* code, std::string sentence) {
        omissions_.push_back({offset, code, std::move(sentence)});
    }

    void start_signature() {
        if (const auto signature = time_signature(source_.tact)) {
            signature_ = *signature;
        } else {
            omit(source_.tact_offset, "midi-tact",
                 printed("the time-signature code %d of %s names no signature: it starts in %s", source_.tact,
                         name(), signature_text(signature_).c_str()));
        }
        changes_.push_back({0, signature_, 0});
    }

    std::uint32_t tick_of(std::uint16_t position) const { return measure_start_ + position; }

    void take(const Event& e) {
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
                return add(smf::meta_event(tick_of(e.tick), Rank::event, order_, smf::text_type,
                                           printed("PROG %s", program_text(shown_value(e.value)))));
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

    void add(TimedEvent event) { track_.push_back(std::move(event)); }

    void out_of_range(const Event& e, const std::string& shown) {
        omit(offset_, "midi-value",
             printed("%s %s in %s is outside MIDI's range: left out", shown.c_str(), place(e.tick, measure_).c_str(), name()));
    }

    // Byte 2 gives the low seven bits, byte 3 the bits from 7 up.
    void pitch_bend(const Event& e) {
        const std::uint32_t value = e.data2 * 128u + e.data1;
        if (value > highest_pitch_bend) {
            return out_of_range(e, printed("PITCH %d", shown_value(static_cast<std::uint16_t>(value))));
        }
        add(smf::channel_event(tick_of(e.tick), Rank::event, order_, smf::pitch_bend_status, source_.channel,
                               static_cast<std::uint8_t>(value & 0x7Fu), static_cast<std::uint8_t>(value >> 7)));
    }

    void two_values(const Event& e, const char* label, std::uint8_t status) {
        if (e.data1 > highest_data_byte || e.data2 > highest_data_byte) {
            return out_of_range(e, printed("%s %03d %03d", label, e.data1, e.data2));
        }
        add(smf::channel_event(tick_of(e.tick), Rank::event, order_, status, source_.channel, e.data1, e.data2));
    }

    // Only a marker for a later measure starts one; the first marker may
    // also be the one of measure 0, where the run starts.
    void measure(const Event& e) {
        const bool forward = e.measure > measure_ || (e.measure == measure_ && !marked_);
        if (!forward) {
            omit(offset_, "midi-measure",
                 printed("MEASURE %d in %s does not follow measure %d: it starts no new measure", e.measure + 1, name(),
                         measure_ + 1));
            return;
        }
        measure_start_ += static_cast<std::uint32_t>(e.measure - measure_) * measure_ticks(signature_);
        measure_ = e.measure;
        marked_ = true;
        const auto signature = time_signature(e.tact);
        if (!signature) {
            omit(offset_ + 3, "midi-tact",
                 printed("the time-signature code %d of MEASURE %d in %s names no signature: %s stays in force",
                         e.tact, e.measure + 1, name(), signature_text(signature_).c_str()));
            return;
        }
        if (*signature == signature_) return;
        signature_ = *signature;
        if (changes_.back().tick == measure_start_) changes_.pop_back();
        changes_.push_back({measure_start_, signature_, order_});
    }

    // A note that begins while one of the same pitch still sounds ends that
    // one; one that begins with it at the same tick would leave nothing of
    // it, so it is left out instead.
    void place_notes() {
        std::stable_sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) { return a.on < b.on; });
        std::array<Note*, 128> sounding{};
        std::vector<Note*> kept;
        for (Note& note : notes_) {
            Note*& last = sounding[note.pitch];
            if (last != nullptr && last->on == note.on) {
                omit(note.offset, "midi-note",
                     printed("the note %s %s in %s doubles one of the same pitch begun at the same tick: left out",
                             note_octave_text(note.pitch, -1), place(note.position, note.measure).c_str(), name()));
                continue;
            }
            if (last != nullptr) last->off = std::min(last->off, note.on);
            last = &note;
            kept.push_back(&note);
        }
        for (const Note* note : kept) {
            add(smf::channel_event(note->on, Rank::event, note->order, smf::note_on_status, source_.channel,
                                   note->pitch, note->velocity));
            add(smf::channel_event(note->off, Rank::note_off, note->order, smf::note_off_status, source_.channel,
                                   note->pitch, release_velocity));
        }
    }

    std::vector<TimedEvent> conductor() const {
        const int tempo = std::max(source_.tempo, 1);
        const std::uint32_t quarter = (microseconds_per_minute + static_cast<std::uint32_t>(tempo) / 2) /
                                      static_cast<std::uint32_t>(tempo);
        const char tempo_bytes[] = {static_cast<char>(quarter >> 16), static_cast<char>((quarter >> 8) & 0xFFu),
                                    static_cast<char>(quarter & 0xFFu)};
        std::vector<TimedEvent> events = {
            smf::meta_event(0, Rank::lead, 0, smf::tempo_type, std::string_view(tempo_bytes, sizeof tempo_bytes))};
        for (const SignatureChange& change : changes_) {
            const TimeSignature s = change.signature;
            const char bytes[] = {static_cast<char>(s.numerator), static_cast<char>(log2_of(s.denominator)),
                                  static_cast<char>(clocks_per_quarter * 4u / s.denominator),
                                  static_cast<char>(thirty_seconds_per_quarter)};
            events.push_back(smf::meta_event(change.tick, Rank::event, change.order, smf::time_signature_type,
                                             std::string_view(bytes, sizeof bytes)));
        }
        return events;
    }

    const RunSource& source_;
    std::vector<TimedEvent> track_;
    std::vector<Note> notes_;
    std::vector<SignatureChange> changes_;
    std::vector<Omission> omissions_;
    TimeSignature signature_;
    std::uint32_t measure_start_ = 0;
    int measure_ = 0;
    bool marked_ = false;
    std::int64_t offset_ = 0;
    std::uint32_t order_ = 0;
};

}  // namespace

std::optional<TimeSignature> time_signature(std::uint8_t code) {
    for (const SignatureRange& range : signature_ranges) {
        if (code >= range.first_code && code < range.first_code + range.count) {
            return TimeSignature{static_cast<std::uint8_t>(code - range.first_code + 1), range.denominator};
        }
    }
    return std::nullopt;
}

std::uint32_t measure_ticks(TimeSignature signature) {
    return signature.numerator * ticks_per_whole_note / signature.denominator;
}

RunFile run_file(const RunSource& source) {
    return RunConverter(source).convert();
}

}  // namespace sty::midi
