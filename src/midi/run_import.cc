/*
 * Turns the MIDI events of one track back into the encoded bytes of a run. Meta events of time go
 * to Conductor, which gathers signature changes and markers. The other events go to
 * RunImport::take, which skips the leading mix, holds Bank Select back for a Program Change, and
 * appends the rest as items at rescaled ticks. RunImport::finish comes after the last event: it
 * lays out measures from the conductor's signatures, decides whether the run needs MEASURE
 * markers, and encodes the items with positions and durations. Losses that don't stop the import
 * are counted on the way and listed at the end; a fault fills error and stops it.
 */
#include "midi/run_import.h"

#include <algorithm>
#include <map>
#include <tuple>

#include <sty/format/format.h>
#include <sty/format/words.h>

#include "format/printed.h"

namespace sty::midi {

namespace {

// The bit mask doubles as the largest value of its field, and the code holds positions and
// durations alike to it.
constexpr std::uint16_t highest_position = SeqEvent::tick_bits;  // 511
constexpr std::uint16_t highest_measure = SeqEvent::measure_bits;  // 1023
constexpr std::uint32_t microseconds_per_minute = 60'000'000u;
constexpr std::size_t tempo_bytes = 3;
constexpr std::size_t signature_bytes = 4;
// More signatures or markers than measures a run can number are no run's.
constexpr std::size_t most_conductor_entries = 4u * (highest_measure + 1u);
constexpr std::string_view pattern_word = "PATTERN ";
constexpr std::string_view start_word = "(start)";
constexpr std::string_view program_word = "PROG ";
// The velocity 1 stands for a stored 0, which a note-on cannot carry.
constexpr std::uint8_t velocity_of_stored_zero = 1;

std::string at_text(std::int64_t at) {
    return offset_text(at).c_str();
}

// "PATTERN 07", "PATTERN 07 (start)" or "(start)"; false for any other text.
bool read_marker(std::string_view text, ImportMarker& marker) {
    // For "PATTERN 07 (start)" the word goes first, then the digits give 7, then the space is
    // dropped and "(start)" is left for the comparison below. "PATTERN 123" fails, because a third
    // digit stands where only the end or a space may follow. On false the marker may already be
    // partly filled, so the caller must drop it.
    if (text.substr(0, pattern_word.size()) == pattern_word) {
        text.remove_prefix(pattern_word.size());
        if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return false;
        marker.has_pattern = true;
        marker.pattern = static_cast<std::uint8_t>((text[0] - '0') * 10 + (text[1] - '0'));
        text.remove_prefix(2);
        if (text.empty()) return true;
        if (text[0] != ' ') return false;
        text.remove_prefix(1);
    }
    if (text == start_word) {
        marker.start = true;
        return true;
    }
    // Reached with empty text after "PATTERN 07 ", whose trailing space is accepted. Empty text
    // without a pattern is no marker.
    return text.empty() && marker.has_pattern;
}

// "1 note", "3 notes".
std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string signature_text(TimeSignature signature) {
    return printed("%d/%d", signature.numerator, signature.denominator);
}

}  // namespace

// Adding half the division before dividing rounds to the nearest, with a half going up. At 480 per
// quarter note, tick 7 gives 7 * 96 = 672, and (672 + 240) / 480 = 1, with moved set because 672
// is no multiple of 480. The division must not be 0, and the caller bounds the tick.
std::uint64_t rescaled(std::uint64_t tick, std::uint16_t division, bool* moved) {
    // Ticks past the longest run are refused before they are rescaled, so
    // that the product stays far from the 64 bits.
    const std::uint64_t scaled = tick * smf::division;
    if (moved != nullptr) *moved = scaled % division != 0;
    return (scaled + division / 2u) / division;
}

// True means the event was one of time, even when it was faulty, so a caller must look at error as
// well as at the result. Ticks are stored already rescaled.
bool Conductor::take(const smf::ReadEvent& event, std::string& error) {
    if (event.kind != smf::EventKind::meta) return false;
    // Past the longest run, a tick is only that: it is rescaled from there,
    // so that no product of a hostile tick wraps.
    const std::uint64_t latest = longest_run_ticks * division_ / smf::division + division_;
    // The tick is bounded twice: before rescaling for the product's sake, and after it to one past
    // the longest run. All ticks beyond the end so fall on the same value, which fits 32 bits and
    // still lies outside every run.
    const auto tick = static_cast<std::uint32_t>(
        std::min(rescaled(std::min(event.tick, latest), division_), longest_run_ticks + 1));
    // Signatures and markers share one limit, 4 * 1024 = 4096 entries together. It is tested
    // before an entry is stored, so the two lists can't grow with the size of the file.
    const auto full = [&]() {
        if (changes_.size() + markers_.size() < most_conductor_entries) return false;
        error = at_text(event.offset) + ": more time signatures and markers than a run has measures";
        return true;
    };
    if (event.type == smf::time_signature_type) {
        // The second byte is the power of two of the denominator: bytes 6 and 3 mean 6/8, since 1
        // << 3 is 8. The bound of 4 stops at sixteenths and also keeps the shift below small.
        if (event.data.size() < signature_bytes || static_cast<std::uint8_t>(event.data[1]) > 4) {
            error = at_text(event.offset) + ": a time signature that no code holds";
            return true;
        }
        const TimeSignature signature{static_cast<std::uint8_t>(event.data[0]),
                                      1 << static_cast<std::uint8_t>(event.data[1])};
        if (time_signature_code(signature) < 0) {
            error = at_text(event.offset) + ": the time signature " + signature_text(signature) +
                    " is held by no code of a style (1/4 to 9/4, 1/8 to 16/8, 1/16 to 16/16)";
            return true;
        }
        if (full()) return true;
        // Of several signatures at one tick the last one counts. One that repeats the signature in
        // force is not stored, since a stored change starts a new measure at its tick even in the
        // middle of another.
        if (!changes_.empty() && changes_.back().tick == tick) {
            changes_.back().signature = signature;
        } else if (changes_.empty() || changes_.back().signature != signature) {
            changes_.push_back({tick, signature, 0});
        }
        return true;
    }
    if (event.type == smf::marker_type) {
        ImportMarker marker;
        marker.tick = tick;
        std::string_view text = event.data;
        // The split is at the first colon followed by a space: "BASS: PATTERN 07" gives the part
        // "BASS" and leaves "PATTERN 07" to be read. Without a colon the part stays empty.
        if (const std::size_t colon = text.find(": "); colon != std::string_view::npos) {
            marker.part = std::string(text.substr(0, colon));
            text.remove_prefix(colon + 2);
        }
        if (!read_marker(text, marker)) {
            sink_({event.offset, ReportCode::import_left_out,
                   "the marker is none of the export's (PATTERN 07, (start)): left out"});
            return true;
        }
        if (full()) return true;
        markers_.push_back(std::move(marker));
        return true;
    }
    if (event.type == smf::tempo_type) {
        // Only the first tempo that differs is listed. Later ones, and those with too few bytes,
        // are still taken as events of time, so they don't reach the run as left-out meta events.
        if (tempo_listed_ || event.data.size() < tempo_bytes) return true;
        const auto per_minute = static_cast<std::uint32_t>(std::max(tempo_, 1));
        // The comparison is made in whole microseconds per quarter note, as the file holds them,
        // and not in beats per minute. A style tempo of 130 gives 461538, rounded from 461538.46,
        // so a file with that value agrees although it isn't exactly 130.
        const std::uint32_t quarter = (microseconds_per_minute + per_minute / 2) / per_minute;
        // Three bytes with the highest first: 07 A1 20 is 500000 microseconds, or 120 quarter
        // notes per minute. Each goes through uint8_t so that a byte above 7F isn't sign-extended.
        const std::uint32_t given = static_cast<std::uint32_t>(static_cast<std::uint8_t>(event.data[0])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<std::uint8_t>(event.data[1])) << 8 |
                                    static_cast<std::uint8_t>(event.data[2]);
        if (given != quarter) {
            tempo_listed_ = true;
            // A stored tempo of 0 would divide by zero, so it is shown as 0.00.
            const double bpm = given == 0 ? 0.0 : 60'000'000.0 / given;
            sink_({event.offset, ReportCode::import_tempo,
                   printed("the tempo of %.2f quarter notes per minute differs from the style's %d: the style keeps "
                           "its own", bpm, tempo_)});
        }
        return true;
    }
    return false;
}

RunImport::RunImport(const ImportTarget& target, std::uint16_t division, ListingSink sink)
    : target_(target), division_(division), sink_(std::move(sink)) {
    // Index 0 is a real item, so -1 marks a pitch that doesn't sound.
    sounding_.fill(-1);
}

std::string RunImport::fault(std::int64_t at, const std::string& why) const {
    return at_text(at) + ": " + why;
}

// One sentence covers all the events of a kind and points at the offset of the first. A kind that
// never occurred gives no listing.
void RunImport::list(const Count& count, ReportCode code, const std::string& sentence) const {
    if (count.count > 0) sink_({count.first, code, sentence});
}

// Every item passes through here, so the limit on events holds for each way in. Items are only
// appended, which keeps the indices in sounding_ valid.
bool RunImport::add(const smf::ReadEvent& event, std::uint32_t tick, SeqEventValue value, std::string& error) {
    if (items_.size() >= most_run_events) {
        error = fault(event.offset, printed("%s would hold more than %zu events, more than the offset table can "
                                            "address", target_.name.c_str(), most_run_events));
        return false;
    }
    // The first event of the run ends the mix for good: a later volume or pan at tick 0 is then an
    // event of the run, even if the mix still had entries to come.
    mix_open_ = false;
    items_.push_back({tick, 0, false, value, event.offset});
    return true;
}

// The export's mix, at tick 0 before the run's own events: recognised and
// left to the part sound; one that differs from the sound is listed.
bool RunImport::in_mix(const smf::ReadEvent& event) {
    // Entries are matched strictly in order, and mix_at_ moves only on a match. If the track lacks
    // one entry, the entries after it are not recognised either, and their events become events of
    // the run.
    if (!mix_open_ || event.tick != 0 || mix_at_ >= target_.mix.size()) return false;
    const MixEvent& want = target_.mix[mix_at_];
    if (event.message() != want.message) return false;
    if (want.message == smf::control_change_status && event.data1 != want.controller) return false;
    // A Program Change carries its value in the first data byte, a controller in the second.
    const std::uint8_t value = want.message == smf::control_change_status ? event.data2 : event.data1;
    if (value != want.value) mix_changed_.add(event.offset);
    // An event with another value still uses up its entry, so the rest of the mix stays in step.
    ++mix_at_;
    return true;
}

bool RunImport::take(const smf::ReadEvent& event, std::string& error) {
    // The limit is the longest run in the file's own ticks plus one quarter note, and it is tested
    // before the product in rescaled. At 480 per quarter note it is 884736 * 480 / 96 + 480 =
    // 4424160.
    if (event.tick > longest_run_ticks * division_ / smf::division + division_) {
        error = fault(event.offset, printed("an event at tick %llu lies past the 1024 measures a run can number",
                                            static_cast<unsigned long long>(event.tick)));
        return false;
    }
    last_tick_ = event.tick;
    const auto tick = static_cast<std::uint32_t>(rescaled(event.tick, division_));
    if (event.kind == smf::EventKind::sysex) {
        left_out_.add(event.offset);
        return true;
    }
    if (event.kind == smf::EventKind::meta) {
        if (event.type == smf::end_of_track_type || event.type == smf::track_name_type) return true;
        // A text such as "PROG " followed by a program word becomes a program event directly,
        // without the map. It must stand for exactly one value, otherwise it is counted as left
        // out.
        if (event.type == smf::text_type && std::string_view(event.data).substr(0, program_word.size()) == program_word) {
            const std::string_view word = std::string_view(event.data).substr(program_word.size());
            const WordValue value = parse_program_text(word);
            if (!value.single()) {
                programs_left_out_.add(event.offset);
                return true;
            }
            // Waiting Bank Selects came earlier in the track, so they are written before this
            // program.
            if (!flush_banks(error)) return false;
            SeqEventValue e;
            e.kind = EventKind::program;
            e.value = static_cast<std::uint16_t>(value.value);
            return add(event, tick, e, error);
        }
        // The export's texts about the part, at the start of its track.
        if (event.type == smf::text_type && mix_open_ && event.tick == 0) return true;
        left_out_.add(event.offset);
        return true;
    }
    // The first channel message settles the channel, and a message of the mix counts as one.
    // Messages on other channels are dropped here, before they can match the mix or end a note.
    if (channel_ < 0) channel_ = event.channel();
    if (event.channel() != channel_) {
        other_channel_.add(event.offset);
        return true;
    }
    // The mix is tried first, because its Bank Selects would otherwise be held back and its
    // Program Change looked up in the map.
    if (in_mix(event)) return true;
    return channel(event, tick, error);
}

bool RunImport::channel(const smf::ReadEvent& event, std::uint32_t tick, std::string& error) {
    const std::uint8_t message = event.message();
    const bool bank = message == smf::control_change_status &&
                      (event.data1 == smf::bank_high_controller || event.data1 == smf::bank_low_controller);
    // Waiting Bank Selects can belong only to a Program Change at the same file tick with nothing
    // but Bank Select between. For Bank Select, then a note at that tick, the controller is added
    // first and the note follows, in the track's order.
    if (!banks_.empty() && (banks_.back().tick != event.tick || (!bank && message != smf::program_change_status))) {
        if (!flush_banks(error)) return false;
    }
    // Bank Select waits for the Program Change it may belong to, which
    // takes it along, with a map or without.
    if (bank && banks_.size() < 2) {
        banks_.push_back(event);
        return true;
    }
    if (message == smf::program_change_status) return program_change(event, tick, error);
    SeqEventValue e;
    // A note-on with velocity 0 is a note-off in MIDI.
    const bool off = message == smf::note_off_status || (message == smf::note_on_status && event.data2 == 0);
    if (off || message == smf::note_on_status) {
        const std::uint8_t pitch = event.data1;
        bool moved = false;
        // Called only for the flag; the rescaled tick is already at hand.
        rescaled(event.tick, division_, &moved);
        // A new note-on also ends a note of the same pitch that still sounds, so at most one item
        // per pitch is open. A note-off for a silent pitch does nothing.
        if (int& on = sounding_[pitch]; on >= 0) {
            Item& note = items_[static_cast<std::size_t>(on)];
            note.off = tick;
            note.ended = true;
            // The spare field serves as a mark while the items are gathered: a note whose start
            // and end both moved is counted as one moved note. finish sets it to 0 in its copy
            // before encoding.
            if (moved && note.value.spare == 0) {
                moved_.add(event.offset);
                note.value.spare = 1;  // counted once; cleared before the note is written
            }
            on = -1;
        }
        if (off) return true;
        e.kind = EventKind::note;
        e.note = pitch;
        // A run holds half the velocity: 100 becomes 50, and 101 also becomes 50 but is counted as
        // rounded. A velocity of 1 becomes 0 and isn't counted.
        e.velocity = static_cast<std::uint8_t>(event.data2 / 2);
        if (event.data2 % 2 != 0 && event.data2 != velocity_of_stored_zero) odd_velocity_.add(event.offset);
        if (!add(event, tick, e, error)) return false;
        if (moved) {
            moved_.add(event.offset);
            items_.back().value.spare = 1;
        }
        // The index is taken after add, when the note is the last item.
        sounding_[pitch] = static_cast<int>(items_.size() - 1);
        return true;
    }
    switch (message) {
        case smf::control_change_status:
            e.kind = EventKind::controller;
            break;
        case smf::poly_pressure_status:
            e.kind = EventKind::poly;
            break;
        case smf::pitch_bend_status:
            e.kind = EventKind::pitch;
            break;
        case smf::channel_pressure_status:
            // Channel pressure has a single data byte, which goes into value. The three kinds
            // above break out to share the copying of both data bytes below.
            e.kind = EventKind::aftertouch;
            e.value = event.data1;
            return add(event, tick, e, error);
        default:
            left_out_.add(event.offset);
            return true;
    }
    e.data1 = event.data1;
    e.data2 = event.data2;
    return add(event, tick, e, error);
}

// Bank Select that no Program Change followed: controllers of the run.
bool RunImport::flush_banks(std::string& error) {
    // The swap empties banks_ at once, so no Bank Select is added twice, even when add fails
    // partway.
    std::vector<smf::ReadEvent> banks;
    banks.swap(banks_);
    for (const smf::ReadEvent& event : banks) {
        SeqEventValue e;
        e.kind = EventKind::controller;
        e.data1 = event.data1;
        e.data2 = event.data2;
        if (!add(event, static_cast<std::uint32_t>(rescaled(event.tick, division_)), e, error)) return false;
    }
    return true;
}

// A Program Change becomes the PROG of the one word the map gives its
// program and bank; without a map it is left out.
bool RunImport::program_change(const smf::ReadEvent& event, std::uint32_t tick, std::string& error) {
    // -1 means that no full bank was sent, and only map entries whose bank is -1 can match then.
    int bank = -1;
    // Only the high controller followed by the low one makes a bank. A single Bank Select, or the
    // two in the other order, is written as controllers instead.
    if (banks_.size() == 2 && banks_[0].data1 == smf::bank_high_controller &&
        banks_[1].data1 == smf::bank_low_controller) {
        // Seven bits each: high 1 and low 2 give 1 << 7 | 2 = 130. Clearing the pair keeps it from
        // being written as controllers as well.
        bank = banks_[0].data2 << 7 | banks_[1].data2;
        banks_.clear();
    } else if (!flush_banks(error)) {
        return false;
    }
    if (target_.programs == nullptr || target_.programs->map == nullptr) {
        programs_left_out_.add(event.offset);
        return true;
    }
    std::vector<std::string> words;
    for (const auto& [word, program] : *target_.programs->map) {
        if (!program.none && program.number == event.data1 && program.bank == bank) words.push_back(word);
    }
    const std::string sent = bank >= 0 ? printed("program %d of bank %d", event.data1 + 1, bank)
                                       : printed("program %d", event.data1 + 1);
    // The choice must be unambiguous, so both no word and several words end the import, and the
    // message names the several. Program numbers are compared from 0 but shown from 1.
    if (words.size() != 1) {
        std::string named;
        for (const std::string& word : words) named += (named.empty() ? "" : ", ") + word;
        error = fault(event.offset, "the map of --programs gives " + sent +
                                        (words.empty() ? " to no word" : " to several words, " + named) +
                                        ": no PROG can stand for it");
        return false;
    }
    const WordValue value = parse_program_text(words.front());
    SeqEventValue e;
    e.kind = EventKind::program;
    e.value = static_cast<std::uint16_t>(value.value);
    return add(event, tick, e, error);
}

bool RunImport::finish(std::uint64_t end, const Conductor& conductor, std::vector<std::uint8_t>& run,
                       std::string& error) {
    // This comes first because it can still add items, and all that follows works from the full
    // list.
    if (!flush_banks(error)) return false;
    // An end past the longest run is no run's end.
    const std::uint64_t latest = longest_run_ticks * division_ / smf::division + division_;
    const auto end_tick = static_cast<std::uint32_t>(rescaled(std::min(end, latest), division_));
    // The measures: each from its start, by the signature in force there.
    struct Measure {
        std::uint32_t start = 0;
        TimeSignature signature;
    };
    const std::vector<SignatureChange>& changes = conductor.changes();
    TimeSignature in_force = target_.start;
    std::size_t next_change = 0;
    // A signature at tick 0 replaces the run's own start and is used up here, so that it doesn't
    // open a second measure at 0.
    if (!changes.empty() && changes.front().tick == 0) in_force = changes[next_change++].signature;
    std::vector<Measure> measures = {{0, in_force}};
    std::uint32_t last_start = 0;
    for (const Item& item : items_) last_start = std::max(last_start, item.tick);
    // Finds the measure of a tick, first extending the list of measures as far as needed. It
    // returns false with error set once a measure past the 1024th would be needed.
    const auto measure_of = [&](std::uint32_t tick, std::int64_t at, std::size_t& index) {
        while (true) {
            const Measure& m = measures.back();
            const std::uint32_t next = m.start + measure_ticks(m.signature);
            // A change inside a measure cuts it short. With 4/4 from 0 and 3/4 at tick 576, the
            // measures start at 0, 384, 576 and 864: the second would run to 768 but ends at the
            // change.
            const bool change_first = next_change < changes.size() && changes[next_change].tick < next;
            const std::uint32_t boundary = change_first ? changes[next_change].tick : next;
            if (tick < boundary) break;
            // At most 1024 measures are made, so every index stays within 0 to 1023, the range of
            // the measure field.
            if (measures.size() > highest_measure) {
                error = fault(at, printed("%s reaches past measure %d, the last a run can number",
                                          target_.name.c_str(), highest_measure + 1));
                return false;
            }
            // Copied before the push_back, which may move the vector and leave m dangling.
            TimeSignature signature = m.signature;
            while (next_change < changes.size() && changes[next_change].tick <= boundary) {
                signature = changes[next_change++].signature;
            }
            measures.push_back({boundary, signature});
        }
        // The search is needed because the list may already reach past the tick: markers are
        // looked up after all the events. The first measure starts at 0, so the result of
        // upper_bound is never the beginning, and subtracting 1 can't wrap. Tick 600 in the
        // example above gives index 2.
        const auto after = std::upper_bound(measures.begin(), measures.end(), tick,
                                            [](std::uint32_t t, const Measure& m) { return t < m.start; });
        index = static_cast<std::size_t>(after - measures.begin()) - 1;
        return true;
    };
    // Every event's measure, and the markers'.
    std::vector<std::size_t> item_measure(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!measure_of(items_[i].tick, items_[i].offset, item_measure[i])) return false;
    }
    struct Flags {
        std::size_t measure = 0;
        const ImportMarker* marker = nullptr;
    };
    std::vector<Flags> flags;
    for (const ImportMarker& marker : conductor.markers()) {
        // In an element file several parts share the conductor's markers, and each run takes only
        // those of its own part.
        if (marker.part != target_.marker_part) continue;
        std::size_t index = 0;
        // A marker past the events still names its measure.
        if (!measure_of(marker.tick, 0, index)) return false;
        flags.push_back({index, &marker});
    }
    // Stable, so that markers of one measure keep the file's order; the last pattern number among
    // them is the one mark writes.
    std::stable_sort(flags.begin(), flags.end(), [](const Flags& a, const Flags& b) { return a.measure < b.measure; });
    bool had_markers = false;
    for (const SeqEventValue& e : target_.original) had_markers = had_markers || e.kind == EventKind::measure;
    bool marked = had_markers || !flags.empty();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Without markers a position counts from the start of the run, so one event past 511 or
        // one measure in another signature is enough to need them.
        marked = marked || items_[i].tick > highest_position || measures[item_measure[i]].signature != target_.start;
    }
    // The original's notes by their place, measure and position, in the
    // run's order, for the notes cut at the end.
    std::map<std::pair<int, std::uint16_t>, std::vector<std::pair<std::uint8_t, std::uint16_t>>> originals;
    int original_measure = 0;
    for (const SeqEventValue& e : target_.original) {
        if (e.kind == EventKind::measure) original_measure = e.measure;
        if (e.kind == EventKind::note) originals[{original_measure, e.tick}].emplace_back(e.note, e.duration);
    }
    std::map<std::pair<int, std::uint16_t>, std::size_t> notes_at;  // the imported notes met at each place
    // The bar line behind the last event's start, where the export cut
    // the notes that sounded past it.
    const std::uint32_t bar_end = [&] {
        std::size_t index = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].tick == last_start) index = item_measure[i];
        }
        return measures[index].start + measure_ticks(measures[index].signature);
    }();
    run.clear();
    const auto put = [&run](const SeqEventValue& e) {
        std::uint8_t bytes[SeqEvent::size];
        encode_event(e, bytes);
        run.insert(run.end(), bytes, bytes + SeqEvent::size);
    };
    std::size_t next_flag = 0;
    int written_measure = -1;
    // Writes one marker for the measure and merges all its flags into it: the start flags are
    // joined, and a later pattern number replaces an earlier one. Flags are used up in order, so
    // calls must come with rising measures.
    const auto mark = [&](std::size_t measure) {
        SeqEventValue e;
        e.kind = EventKind::measure;
        e.measure = static_cast<std::uint16_t>(measure);
        e.tact = static_cast<std::uint8_t>(time_signature_code(measures[measure].signature));
        for (; next_flag < flags.size() && flags[next_flag].measure <= measure; ++next_flag) {
            if (flags[next_flag].measure < measure) continue;
            const ImportMarker& marker = *flags[next_flag].marker;
            if (marker.has_pattern) {
                e.has_pattern = true;
                e.data1 = marker.pattern;
            }
            e.start = e.start || marker.start;
        }
        put(e);
        written_measure = static_cast<int>(measure);
    };
    // Measures that have a flag but no event still get a marker. With events in measures 0 and 5
    // and a flag in 2, the markers written are 0, 2 and 5. A measure already written isn't written
    // again, since written_measure only rises.
    const auto mark_up_to = [&](std::size_t measure) {
        while (next_flag < flags.size() && flags[next_flag].measure < measure) {
            if (static_cast<int>(flags[next_flag].measure) > written_measure) {
                mark(flags[next_flag].measure);
            } else {
                ++next_flag;
            }
        }
        if (static_cast<int>(measure) > written_measure) mark(measure);
    };
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item& item = items_[i];
        const std::size_t measure = item_measure[i];
        if (marked) mark_up_to(measure);
        const std::uint32_t position = marked ? item.tick - measures[measure].start : item.tick;
        SeqEventValue e = item.value;
        e.spare = 0;
        // Markers don't rule this out, as a measure can be longer than 512 ticks: in 6/4, with 576
        // ticks, an event 540 ticks in can't be stored.
        if (position > highest_position) {
            const std::string what = e.kind == EventKind::note
                                         ? std::string("the note ") + note_octave_text(e.note, -1)
                                         : std::string("an event");
            error = fault(item.offset, what + printed(" lies %u ticks into measure %zu of %s, past the 511 a "
                                                      "position holds", position, measure + 1, target_.name.c_str()));
            return false;
        }
        e.tick = static_cast<std::uint16_t>(position);
        if (e.kind == EventKind::note) {
            // A note that was never ended lasts to the end of the track. The max keeps the
            // unsigned subtraction from wrapping when that end lies before the note's start.
            const std::uint32_t off = item.ended ? item.off : std::max(end_tick, item.tick);
            std::uint32_t duration = off - item.tick;
            const int m = marked ? static_cast<int>(measure) : 0;
            // Counted for every note at the place, cut or not, so that the ordinal stays in step
            // with the original's order there.
            const std::size_t ordinal = notes_at[{m, e.tick}]++;
            // Only a note that stops exactly at the bar line or at the track's end can have been
            // cut. One starting at 336 and ending at a bar line at 384 has 48 ticks; if the
            // original there lasted 96, 96 is written. The longer of the two is taken, so the
            // original never shortens a note.
            if (off == bar_end || off == end_tick) {
                // The original's note of this pitch at this place, or else
                // the one in the same order there (a note transposed).
                if (const auto found = originals.find({m, e.tick}); found != originals.end()) {
                    const auto& there = found->second;
                    const auto same = std::find_if(there.begin(), there.end(),
                                                   [&e](const auto& note) { return note.first == e.note; });
                    const std::uint16_t original = same != there.end() ? same->second
                                                   : ordinal < there.size() ? there[ordinal].second
                                                                            : 0;
                    duration = std::max<std::uint32_t>(duration, original);
                }
            }
            if (duration > highest_position) {
                long_notes_.add(item.offset);
                duration = highest_position;
            }
            e.duration = static_cast<std::uint16_t>(duration);
        }
        put(e);
    }
    // Flags behind the last event still get their markers, after all the events.
    if (marked) {
        for (; next_flag < flags.size();) {
            if (static_cast<int>(flags[next_flag].measure) > written_measure) {
                mark(flags[next_flag].measure);
            } else {
                ++next_flag;
            }
        }
    }
    // The run ends as the original ended; a new one with END TRACK 0.
    if (!run.empty()) {
        if (target_.original.empty()) {
            SeqEventValue e;
            e.kind = EventKind::end_track;
            put(e);
        } else if (target_.original.back().kind == EventKind::end_track) {
            put(target_.original.back());
        }
    }
    // The counts are listed only now, when the run is complete. A fault returns earlier, so a
    // refused run gives no such listings.
    const char* name = target_.name.c_str();
    list(other_channel_, ReportCode::import_channel,
         printed("%s on another channel than the first of %s: left out",
                 counted(other_channel_.count, "event", "events").c_str(), name));
    list(left_out_, ReportCode::import_left_out,
         printed("%s of %s that no run event holds (SysEx, meta events, messages): left out",
                 counted(left_out_.count, "event", "events").c_str(), name));
    list(programs_left_out_, ReportCode::import_program,
         printed("%s of %s that no program word stands for (a map of --programs gives them one): left out",
                 counted(programs_left_out_.count, "program change", "program changes").c_str(), name));
    list(mix_changed_, ReportCode::import_mix,
         printed("the mix at the start of %s differs from its part's sound: the sound keeps its own (change it in "
                 "the document)", name));
    list(odd_velocity_, ReportCode::import_velocity,
         printed("%s of %s with an odd velocity: rounded down, as a run holds half the velocity",
                 counted(odd_velocity_.count, "note", "notes").c_str(), name));
    list(moved_, ReportCode::import_rounded,
         printed("%s of %s moved to the nearest of 96 ticks per quarter note",
                 counted(moved_.count, "note", "notes").c_str(), name));
    list(long_notes_, ReportCode::import_long_note,
         printed("%s of %s longer than 511 ticks: cut to 511", counted(long_notes_.count, "note", "notes").c_str(),
                 name));
    return true;
}

}  // namespace sty::midi
