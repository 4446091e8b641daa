#include "midi/style_files.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include <sty/format/format.h>

#include "format/inert_text.h"
#include "format/printed.h"

namespace sty::midi {

namespace {

using smf::Rank;
using smf::TimedEvent;

constexpr int drum_part = 0;
constexpr int part_count = StyleBlock::part_count;
// Channels counted from 0: the tenth is the one receivers play drum kits on.
constexpr std::uint8_t drum_channel = 9;
constexpr std::uint8_t pattern_channel = 0;
constexpr std::uint8_t highest_data_byte = 127;
constexpr std::uint8_t volume_controller = 7;
constexpr std::uint8_t pan_controller = 10;
// A folder's limit for a name, and the longest name behind the stem:
// "-U32767-Ending1-CV2-DRUM.mid".
constexpr std::size_t name_limit = 255;
constexpr std::size_t longest_suffix = sizeof "-U32767-Ending1-CV2-DRUM.mid" - 1;

// The order of the events at the start of a track: its name, its texts, then
// the part's bank, program, volume and pan.
enum LeadOrder : std::uint32_t { name_order, text_order, bank_high_order, bank_low_order, program_order,
                                 volume_order, pan_order };

// The drum part, and any part that plays a drum kit, on the drum channel;
// every other part on its own channel, numbered as the parts are from
// channel 1 (PERC 2, BASS 3, ACC1 4, ACC2 5, ACC3 6).
std::uint8_t part_channel(int part, const TrackSoundValue& sound) {
    if (part == drum_part || is_drum_kit(sound.instr)) return drum_channel;
    return static_cast<std::uint8_t>(part);
}

const char* part_name(int part) {
    return sty::part_name(static_cast<sty::Part>(part));
}

// The words of a name: "Var1", "CV1".
std::vector<std::string> words_of(std::string_view name) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t space = std::min(name.find(' ', at), name.size());
        if (space > at) words.emplace_back(name.substr(at, space - at));
        at = space + 1;
    }
    return words;
}

std::string joined(std::string text, const std::vector<std::string>& words, char separator) {
    for (const std::string& word : words) text += separator + word;
    return text;
}

// A slot's words behind the style's label: "Var1 CV1", "Var1 CV1 DRUM" or
// "Pattern 07".
std::vector<std::string> slot_words(RunKind kind, int index, bool with_part) {
    if (kind == RunKind::pattern) return {run_name(kind, index).text};
    std::vector<std::string> words = words_of(chord_variation_name(chord_sequence_variation(index)).text);
    if (with_part) words.emplace_back(sty::part_name(chord_sequence_part(index)));
    return words;
}

// "demo-U01-Var1-CV1-DRUM.mid" or "demo-U01-pattern-07.mid".
std::string file_name(const std::string& stem, const std::string& label, RunKind kind, int index, bool with_part) {
    if (kind == RunKind::pattern) return stem + printed("-%s-pattern-%02d.mid", label.c_str(), index);
    return joined(stem + '-' + label, slot_words(kind, index, with_part), '-') + ".mid";
}

// The events and the bytes behind the last whole one.
RunSource run_source(const StyleSource& style, const StyleRun& run, std::string name) {
    RunSource source;
    style.events_of(static_cast<std::size_t>(&run - style.runs.data()), source.events);
    source.tail = run.tail;
    source.offset = run.offset;
    source.name = std::move(name);
    return source;
}

TimedEvent text_event(std::uint32_t order, std::uint8_t type, std::string_view text) {
    return smf::meta_event(0, Rank::lead, order, type, text);
}

// The runs of a chord variation share a slot; each pattern has its own.
int slot(const StyleRun& run) {
    if (run.kind == RunKind::pattern) return OffsetTable::chord_sequence_count + run.index;
    return run.index / parts_per_chord_variation;
}

// "Var1 CV1", "Var1 CV1 DRUM" or "Pattern 07".
std::string joined_slot(const StyleRun& run, bool with_part) {
    const std::string text = joined("", slot_words(run.kind, run.index, with_part), ' ');
    return text.substr(1);
}

// "U1 Var1 CV1 DRUM" or "U1 Pattern 07": the subject of the listings.
std::string run_name(const StyleSource& style, const StyleRun& run) {
    return printed("U%d ", style.index + 1) + joined_slot(run, true);
}

// A converted run with what its track needs.
struct Part {
    const StyleRun* run = nullptr;
    int part = -1;  // 0-5 for a chord sequence, -1 for a pattern
    std::uint8_t channel = pattern_channel;
    RunTrack track;
};

class StyleExporter {
public:
    StyleExporter(const StyleSource& style, const ExportNames& names, ProgramUse& programs, FileSink& sink)
        : style_(style), names_(names), programs_(programs), sink_(sink), label_(printed("U%d", style.index + 1)),
          file_label_(file_label(style.index)) {}

    bool write() {
        const std::vector<StyleRun>& runs = style_.runs;
        for (auto first = runs.begin(); first != runs.end();) {
            const auto end =
                std::find_if(first, runs.end(), [&first](const StyleRun& run) { return slot(run) != slot(*first); });
            if (!write_slot(first, end)) return false;
            first = end;
        }
        return true;
    }

private:
    // The runs of one chord variation, or one pattern.
    bool write_slot(std::vector<StyleRun>::const_iterator first, std::vector<StyleRun>::const_iterator end) {
        std::vector<Part> parts;
        for (auto run = first; run != end; ++run) {
            if (run->left_out != nullptr) {
                list(run->offset, ReportCode::midi_run_left_out, run_name(*run) + " is left out: " + run->left_out);
                continue;
            }
            parts.push_back(convert(*run));
        }
        const bool chords = first->kind == RunKind::chord_sequence;
        const bool any = std::any_of(parts.begin(), parts.end(), [](const Part& p) { return !p.track.empty; });
        if (chords && !any) {
            list(first->offset, ReportCode::midi_element_left_out,
                 label_ + " " + joined_slot(*first, false) + " has no part with an event a MIDI file carries: no file");
        }
        if (chords && any && !write_element(parts)) return false;
        for (const Part& part : parts) {
            if (part.track.empty) {
                list(part.run->offset, ReportCode::midi_run_empty,
                     run_name(*part.run) + " holds no event a MIDI file carries: no file");
                continue;
            }
            if (!write_own_file(part)) return false;
        }
        return true;
    }

    static std::string joined_slot(const StyleRun& run, bool with_part) { return midi::joined_slot(run, with_part); }

    // "U1 Var1 CV1 DRUM" or "U1 Pattern 07": the subject of the listings.
    std::string run_name(const StyleRun& run) const { return midi::run_name(style_, run); }

    Part convert(const StyleRun& run) {
        Part part;
        part.run = &run;
        const RunSource source = style_run_source(style_, run, names_, programs_);
        if (run.kind == RunKind::chord_sequence) part.part = run.index % parts_per_chord_variation;
        part.channel = source.channel;
        part.track = convert_run(source);
        return part;
    }

    const TrackSoundValue& sound(int part) const { return style_.parameters.sounds[static_cast<std::size_t>(part)]; }

    std::int64_t sound_offset(int part, std::size_t field) const {
        return style_.start + static_cast<std::int64_t>(StyleBlock::track_sounds +
                                                        TrackSound::size * static_cast<std::size_t>(part) + field);
    }

    void list(std::int64_t offset, ReportCode code, std::string sentence) {
        sink_.list({offset, code, std::move(sentence)});
    }

    // The first track: the style's name, the source and slot, the tempo,
    // the signatures and the markers, ending at end.
    smf::Bytes first_track(const std::string& slot, const std::vector<SignatureChange>& changes,
                           const std::vector<const Part*>& parts, bool prefixed, std::uint32_t end) const {
        std::vector<TimedEvent> events = conductor_events(shown_tempo(style_.parameters.tempo), changes);
        events.push_back(text_event(name_order, smf::track_name_type, style_.name.empty() ? label_ : style_.name));
        events.push_back(text_event(text_order, smf::text_type, names_.source + ": " + label_ + " " + slot));
        for (const Part* part : parts) {
            const std::string prefix = prefixed ? std::string(part_name(part->part)) + ": " : std::string();
            for (const Marker& marker : part->track.markers) {
                events.push_back(smf::meta_event(marker.tick, Rank::event, marker.order, smf::marker_type,
                                                 prefix + marker.text));
            }
        }
        return smf::track_chunk(std::move(events), end);
    }

    // A part's track: its name and sound, then, when with_mix, its program
    // and mix, then its events, ending at end.
    smf::Bytes part_track(const Part& part, bool with_mix, std::uint32_t end) {
        std::vector<TimedEvent> events = part.track.events;
        if (part.part < 0) {
            events.push_back(text_event(name_order, smf::track_name_type, joined_slot(*part.run, false)));
            list_null_programs(part);
            return smf::track_chunk(std::move(events), end);
        }
        const TrackSoundValue& s = sound(part.part);
        const char* name = part_name(part.part);
        const std::string program = program_text(static_cast<std::int16_t>(s.instr));
        events.push_back(text_event(name_order, smf::track_name_type, printed("%s %s", name, program.c_str())));
        events.push_back(text_event(text_order, smf::text_type,
                                    printed("%s: instr=%s  volume=%03d PAN=%s", name, program.c_str(), s.volume,
                                            pan_text(s.pan))));
        if (with_mix) add_mix(part, events);
        list_null_programs(part);
        return smf::track_chunk(std::move(events), end);
    }

    // The words of the PROG events that the map leaves out, each where it
    // is first met, behind the part's sound.
    void list_null_programs(const Part& part) {
        for (const NullProgram& null : part.track.null_programs) {
            if (programs_.first_null(null.word)) sink_.list(null.omission);
        }
    }

    void add_mix(const Part& part, std::vector<TimedEvent>& events) {
        const TrackSoundValue& s = sound(part.part);
        const auto control = [&](std::uint32_t order, std::uint8_t controller, std::uint8_t value) {
            events.push_back(smf::channel_event(0, Rank::lead, order, smf::control_change_status, part.channel,
                                                controller, value));
        };
        const bool first_use = !sound_listed_[static_cast<std::size_t>(part.part)];
        sound_listed_[static_cast<std::size_t>(part.part)] = true;
        const std::string subject = printed("%s of %s", part_name(part.part), label_.c_str());
        if (programs_.map != nullptr) {
            const std::string word = program_text(static_cast<std::int16_t>(s.instr));
            const std::int64_t at = sound_offset(part.part, TrackSound::instr);
            if (const Program* program = programs_.program(word); program != nullptr) {
                add_program(events, 0, Rank::lead, {bank_high_order, bank_low_order, program_order}, part.channel,
                            *program);
            } else if (programs_.names(word)) {
                // A word the map leaves out is said once, where it is first met.
                if (programs_.first_null(word)) {
                    list(at, ReportCode::midi_program,
                         printed("the map leaves out %s (null), first met as the sound of %s: no program is sent "
                                 "for it", word.c_str(), subject.c_str()));
                }
            } else if (first_use) {
                list(at, ReportCode::midi_program,
                     printed("the map names no program for %s, the sound of %s: no program is sent", word.c_str(),
                             subject.c_str()));
            }
        }
        if (s.volume <= highest_data_byte) {
            control(volume_order, volume_controller, s.volume);
        } else if (first_use) {
            list(sound_offset(part.part, TrackSound::volume), ReportCode::midi_volume,
                 printed("the volume %d of %s is above 127: no volume is set", s.volume, subject.c_str()));
        }
        if (s.pan <= rightmost_pan) {
            control(pan_order, pan_controller, midi_pan(s.pan));
        } else if (first_use) {
            list(sound_offset(part.part, TrackSound::pan), ReportCode::midi_pan,
                 printed("the pan %s of %s names no position: no pan is set", pan_text(s.pan), subject.c_str()));
        }
    }

    Saved save(const std::string& file, const std::vector<smf::Bytes>& tracks, std::int64_t offset,
               const std::string& subject) {
        return sink_.save(file, smf::file_bytes(tracks), offset, subject);
    }

    // The chord variation's parts together: the first part's signatures,
    // and on the drum channel the first part's mix. Every track ends where
    // the longest part does, so that a sequencer looping each track on its
    // own length keeps the parts together; a note is still cut at the end
    // of its own part's last bar.
    bool write_element(const std::vector<Part>& parts) {
        std::vector<const Part*> playing;
        for (const Part& part : parts) {
            if (!part.track.empty) playing.push_back(&part);
        }
        const Part& lead = *playing.front();
        const std::string slot = joined_slot(*lead.run, false);
        std::vector<Omission> listed;
        std::uint32_t end = 0;
        for (const Part* part : playing) end = std::max(end, part->track.end);
        std::vector<smf::Bytes> tracks = {first_track(slot, lead.track.changes, playing, true, end)};
        const Part* drum_mix = nullptr;
        for (const Part* part : playing) {
            const char* name = part_name(part->part);
            if (part->track.changes != lead.track.changes) {
                listed.push_back({part->run->offset, ReportCode::midi_signatures,
                                  printed("the time signatures of %s %s %s differ from those of %s: the element "
                                          "file carries those of %s", label_.c_str(), slot.c_str(), name,
                                          part_name(lead.part),
                                          part_name(lead.part))});
            }
            bool with_mix = true;
            if (part->channel == drum_channel) {
                if (drum_mix == nullptr) {
                    drum_mix = part;
                } else {
                    with_mix = false;
                    listed.push_back({sound_offset(part->part, TrackSound::instr), ReportCode::midi_shared_channel,
                                      printed("%s shares channel 10 with %s in %s %s: it plays with the program and "
                                              "mix of %s", name, part_name(drum_mix->part),
                                              label_.c_str(), slot.c_str(),
                                              part_name(drum_mix->part))});
                }
            }
            tracks.push_back(part_track(*part, with_mix, end));
        }
        const Saved saved = save(file_name(names_.stem, file_label_, lead.run->kind, lead.run->index, false), tracks,
                                 lead.run->offset, label_ + " " + slot);
        if (saved == Saved::failed) return false;
        if (saved == Saved::left_alone) return true;
        for (const Omission& omission : listed) sink_.list(omission);
        return true;
    }

    bool write_own_file(const Part& part) {
        const std::vector<smf::Bytes> tracks = {
            first_track(joined_slot(*part.run, true), part.track.changes, {&part}, false, part.track.end),
            part_track(part, true, part.track.end)};
        const Saved saved = save(file_name(names_.stem, file_label_, part.run->kind, part.run->index, true), tracks,
                                 part.run->offset, run_name(*part.run));
        if (saved == Saved::failed) return false;
        if (saved == Saved::left_alone) return true;
        for (const Omission& omission : part.track.omissions) sink_.list(omission);
        return true;
    }

    const StyleSource& style_;
    const ExportNames& names_;
    ProgramUse& programs_;
    FileSink& sink_;
    const std::string label_;       // "U1", as the dump and the listings name the style
    const std::string file_label_;  // "U01", as the file names do
    std::array<bool, part_count> sound_listed_{};
};

// Cut at most to limit bytes, never inside a character of several bytes.
std::string cut(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t size = limit;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0u) == 0x80u) --size;
    text.resize(size);
    return text;
}

}  // namespace

std::string file_label(int index) {
    return printed("U%02d", index + 1);
}

std::string run_label(RunKind kind, int index) {
    return joined("", slot_words(kind, index, true), ' ').substr(1);
}

ExportNames export_names(const std::string& input_name) {
    if (input_name == "-") return {"stdin", "stdin"};
    const std::filesystem::path path(input_name);
    std::string stem = inert_text(path.stem().string());
    if (stem.empty()) stem = "stdin";
    return {cut(stem, name_limit - longest_suffix), inert_text(path.filename().string())};
}

RunSource style_run_source(const StyleSource& style, const StyleRun& run, const ExportNames& names,
                           ProgramUse& programs) {
    RunSource source = run_source(style, run, run_name(style, run));
    source.file = file_name(names.stem, file_label(style.index), run.kind, run.index, true);
    if (run.kind == RunKind::pattern) {
        source.tact = style.parameters.patterns[static_cast<std::size_t>(run.index)].tact;
        const std::size_t setting = PatternParam::size * static_cast<std::size_t>(run.index);
        source.tact_offset = style.start + static_cast<std::int64_t>(StyleBlock::pattern_params + setting);
        source.channel = pattern_channel;
    } else {
        const int part = run.index % parts_per_chord_variation;
        source.channel = part_channel(part, style.parameters.sounds[static_cast<std::size_t>(part)]);
        source.tact = style.parameters.tact;
        source.tact_offset = style.start + static_cast<std::int64_t>(StyleBlock::tact);
    }
    source.programs = &programs;
    return source;
}

bool export_style(const StyleSource& style, const ExportNames& names, ProgramUse& programs, FileSink& sink) {
    return StyleExporter(style, names, programs, sink).write();
}

}  // namespace sty::midi
