/*
 * Replaces runs of a style file with runs read from MIDI files, then builds the whole file again.
 * Each input's slot is settled first, from its name or its --into text, and two inputs for one run
 * are refused. The original is then laid out as a document, and Importer reads each MIDI file
 * twice: once to learn which track gives which part, once to feed the events to a reader per run.
 * Finished runs wait in a list until all inputs have succeeded, and then go into the document. A
 * run equal to what the export would make of the original is dropped, so the original bytes stay.
 */
#include "stybuild/midi_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <sty/format/format.h>
#include <sty/record/record.h>

#include "format/inert_text.h"
#include "format/printed.h"
#include "midi/run_file.h"
#include "midi/run_import.h"
#include "midi/smf_reader.h"
#include "model/model.h"
#include "output/output.h"
#include "stybuild/base.h"
#include "stybuild/edits.h"

namespace sty {

namespace {

using smf::ReadEvent;

constexpr std::uint8_t drum_channel = 9;  // counted from 0
constexpr std::uint8_t volume_controller = 7;
constexpr std::uint8_t pan_controller = 10;
constexpr std::uint8_t highest_data_byte = 127;
// A track's name is kept up to this many bytes, for naming it and its part.
constexpr std::size_t kept_name = 64;

// Empty words are kept, so n separators give n + 1 words: "a--b" split at '-' gives "a", "" and
// "b", and an empty text gives one empty word.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (true) {
        const std::size_t next = text.find(separator, at);
        words.emplace_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return words;
        at = next + 1;
    }
}

// Decimal digits alone, of a value from low to high.
bool read_number(std::string_view text, int low, int high, int& value) {
    // Five digits reach 99999 at most, so the sum below cannot overflow an int. Leading zeros
    // count as digits: "07" reads as 7.
    if (text.empty() || text.size() > 5) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

// The match is exact, case included, and -1 stands for no part.
int part_of_name(std::string_view word) {
    for (int part = 0; part < part_count; ++part) {
        if (word == part_names[static_cast<std::size_t>(part)]) return part;
    }
    return -1;
}

// The part's channel, as the export gives it: the drum part and any part
// whose sound is a drum kit on channel 10, the others on 2 to 6.
std::uint8_t part_channel(int part, const TrackSoundValue& sound) {
    if (part == 0 || is_drum_kit(sound.instr)) return drum_channel;
    // The part number serves as the channel counted from 0: part 1 gets 1, which is channel 2 to a
    // user, and part 5 gets 5, channel 6.
    return static_cast<std::uint8_t>(part);
}

// Names a slot for reports. The style is held from 0 and shown from 1, so style 0 and pattern 7
// read "U1 Pattern 07". A negative part means the whole chord variation and adds no part name.
std::string slot_text(const MidiTarget& target) {
    std::string text = printed("U%d ", target.style + 1);
    if (target.kind == RunKind::pattern) return text + printed("Pattern %02d", target.number);
    text += chord_variation_name(target.number).text;
    if (target.part >= 0) text += std::string(" ") + part_names[static_cast<std::size_t>(target.part)];
    return text;
}

// A file's whole bytes, when it is a regular file no longer than a built one.
bool read_original(const char* path, std::vector<std::uint8_t>& bytes, std::string& error) {
    struct stat status {};
    const int file = open_regular_original(path, status, error);
    if (file < 0) return false;
    // The size is checked before the buffer is resized, so the memory taken is bounded by
    // largest_built_file.
    if (status.st_size > largest_built_file) {
        close(file);
        error = std::string(path) + ": " + std::to_string(status.st_size) + " bytes, more than the " +
                std::to_string(largest_built_file) + " of the longest file stybuild builds";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    // read may return fewer bytes than asked, so the loop goes on until the size found at opening
    // is reached. A call broken off by a signal is repeated, and a return of 0 before that size
    // means the file got shorter meanwhile.
    while (done < bytes.size()) {
        const ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The message is made before close, which could change errno.
            error = std::string(path) + ": " + (got < 0 ? std::strerror(errno) : "the file shrank while read");
            close(file);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    close(file);
    return true;
}

// One file of the command line and what it gives.
struct Input {
    // Points into the caller's MidiImport::inputs, which must stay unchanged while the import
    // runs.
    const MidiInput* given = nullptr;
    MidiTarget target;
};

// A track as the first pass over a file finds it.
struct TrackInfo {
    std::string name;  // its first name, cut to kept_name bytes
    bool events = false;  // it holds a channel message or a PROG text
    // The parts its texts at tick 0 name, as the export's do ("PERC:
    // instr=Dr1 ..."), by their bits: what a file of one track keeps of
    // the tracks it was made of.
    unsigned named_parts = 0;
};

// The run bytes of one style's runs as imported, by their word.
struct Replaced {
    int style = 0;
    // The run's number among the runs of its style, as DocRun::word gives it. It covers both
    // patterns and chord sequences.
    std::size_t word = 0;
    // May be empty: put then empties a run the style holds, and adds none where it holds none.
    std::vector<std::uint8_t> bytes;
};

// Reads the inputs in order and holds their results back in replaced_. The document is changed
// only after the last input has been read, so a failure midway leaves it as it was. It keeps
// references to the import, the document and the error text, which must outlive it.
class Importer {
public:
    Importer(const MidiImport& import, StyleDocument& document, std::FILE* err, std::string& error)
        : import_(import), document_(document), err_(err), error_(error) {}

    bool run(const std::vector<Input>& inputs) {
        // Without a program map use_.map is left as it is, and mix_of then gives no bank or
        // program events.
        if (import_.programs != nullptr) use_.map = import_.programs;
        for (const Input& input : inputs) {
            if (!import_file(input)) return false;
        }
        // Kept apart from the reading loop so that original_events sees the original runs for each
        // input, not ones replaced by an earlier file.
        for (Replaced& replaced : replaced_) put(replaced);
        return true;
    }

private:
    // Searches by the style's own index, not by its place in the list, as the two may differ when
    // the original lacks a style.
    DocStyle* style_of(int index) {
        for (DocStyle& style : document_.styles) {
            if (style.index == index) return &style;
        }
        return nullptr;
    }

    // The pointer is into style.runs, so adding or sorting runs makes it invalid. Null means the
    // style holds no such run.
    DocRun* run_of(DocStyle& style, std::size_t word) {
        for (DocRun& run : style.runs) {
            if (run.word() == word) return &run;
        }
        return nullptr;
    }

    void put(Replaced& replaced) {
        // The dereference relies on import_file, which refuses a target whose style is not in the
        // document before it stages a run for it.
        DocStyle& style = *style_of(replaced.style);
        if (DocRun* run = run_of(style, replaced.word); run != nullptr) {
            // The run now holds decoded events, whatever it held before, so its holding is set
            // along with the bytes.
            run->holding = Holding::decoded;
            run->bytes = std::move(replaced.bytes);
            return;
        }
        if (replaced.bytes.empty()) return;
        DocRun run;
        run.kind = run_kind_of(static_cast<int>(replaced.word));
        run.index = run_number_of(static_cast<int>(replaced.word));
        run.holding = Holding::decoded;
        run.bytes = std::move(replaced.bytes);
        run.path = printed("styles[%d].", replaced.style) +
                   (run.kind == RunKind::pattern ? "patterns" : "chord_sequences");
        style.runs.push_back(std::move(run));
        // The new run was added at the end. Sorting puts it in its place, so that the style's runs
        // stay in rising order of word.
        std::stable_sort(style.runs.begin(), style.runs.end(),
                         [](const DocRun& a, const DocRun& b) { return a.word() < b.word(); });
    }

    std::string shown_name() const { return inert_text(path_); }

    // Returns false in every case, so a caller can set the error and leave in one statement.
    bool fail(const std::string& why) {
        error_ = path_ + ": " + why;
        return false;
    }

    void list(const midi::Omission& omission) {
        print_report(err_, shown_name().c_str(), omission);
    }

    // The original's events of a run, decoded, and why it cannot be replaced.
    bool original_events(DocStyle& style, std::size_t word, std::vector<SeqEventValue>& events) {
        const DocRun* run = run_of(style, word);
        // No run in the original is not an error: the list of events stays empty and the import
        // goes on.
        if (run == nullptr) return true;
        if (run->holding == Holding::view || run->holding == Holding::missing) {
            return fail(slot_run_name(style.index, word) + " of " + import_.base +
                        " holds bytes of another structure: mend it with --repair first");
        }
        // Walks whole events only. A rest shorter than one event at the end of the run is not
        // decoded.
        for (std::size_t at = 0; at + SeqEvent::size <= run->bytes.size(); at += SeqEvent::size) {
            events.push_back(decode_event(run->bytes.data() + at));
        }
        return true;
    }

    static std::string slot_run_name(int style, std::size_t word) {
        return printed("U%d ", style + 1) + run_name(run_kind_of(static_cast<int>(word)), run_number_of(static_cast<int>(word))).text;
    }

    // The mix the export writes at the start of a part's track.
    std::vector<midi::MixEvent> mix_of(const TrackSoundValue& sound) const {
        // The order is bank high, bank low, program, volume, pan. The bank must precede the
        // program change, since in MIDI a bank select takes effect with the next program change.
        std::vector<midi::MixEvent> mix;
        if (use_.map != nullptr) {
            if (const midi::Program* program = use_.program(program_text(static_cast<std::int16_t>(sound.instr)));
                program != nullptr) {
                // A negative bank means the map names none, so the program change stands alone.
                // Otherwise the bank is cut into two 7-bit halves: bank 130 gives 130 >> 7 = 1 as
                // the high byte and 130 & 0x7F = 2 as the low one.
                if (program->bank >= 0) {
                    mix.push_back({smf::control_change_status, smf::bank_high_controller,
                                   static_cast<std::uint8_t>(program->bank >> 7)});
                    mix.push_back({smf::control_change_status, smf::bank_low_controller,
                                   static_cast<std::uint8_t>(program->bank & 0x7F)});
                }
                mix.push_back({smf::program_change_status, 0, program->number});
            }
        }
        // A volume above 127 does not fit a MIDI data byte, so no event is made for it. A pan
        // beyond rightmost_pan is left out likewise.
        if (sound.volume <= highest_data_byte) mix.push_back({smf::control_change_status, volume_controller, sound.volume});
        if (sound.pan <= rightmost_pan) mix.push_back({smf::control_change_status, pan_controller, midi_pan(sound.pan)});
        return mix;
    }

    // One run the file gives: what it is and how it is read.
    struct RunPart {
        std::size_t word = 0;
        midi::ImportTarget target;
        // Stays 0 for a pattern. add_part sets it for the parts of a chord variation.
        std::uint8_t channel = 0;
        std::uint8_t tact = 0;
        // Made after all parts are listed and their mixes settled, and null until then.
        std::unique_ptr<midi::RunImport> import;
        bool tracked = false;  // a track of the file gives it
    };

    // Handles one input from opening to staging: it checks the style, lists the runs the file may
    // give, matches tracks or channels to them, feeds the events through and finishes each run
    // given. A false return leaves the reason in error_. Runs already in replaced_ are then never
    // put, because run stops at the first failure.
    bool import_file(const Input& input) {
        path_ = input.given->path;
        const MidiTarget& target = input.target;
        DocStyle* style = style_of(target.style);
        if (style == nullptr) return fail(printed("the original holds no style U%d", target.style + 1));
        // block_value is dereferenced just below, so only a decoded block may pass.
        if (style->block != Holding::decoded) {
            return fail(printed("the parameter block of U%d is not whole in the original: its runs cannot be "
                                "replaced", target.style + 1));
        }
        const StyleParameters& parameters = style->block_value->parameters;
        std::FILE* stream = std::fopen(path_.c_str(), "rb");
        if (stream == nullptr) return fail(std::strerror(errno));
        // Closes the stream on each return below. It is declared before the readers that use the
        // stream, so it is destroyed after them.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(stream, std::fclose);
        struct stat status {};
        // On some systems fopen opens a directory for reading and only the reads fail, so a
        // directory is refused here with a plain reason.
        if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) return fail(std::strerror(EISDIR));
        const FileBytes bytes(stream);
        smf::Reader reader(bytes);
        smf::Header header;
        std::string why;
        if (!reader.read_header(header, why)) return fail(why);
        const auto sink = [this](const midi::Omission& omission) { list(omission); };
        // The parameter block holds the tempo less tempo_offset. The conductor is given the full
        // value.
        const int tempo = parameters.tempo + tempo_offset;
        midi::Conductor conductor(header.division, tempo, sink);

        // The runs the file may give.
        std::vector<RunPart> parts;
        // Adds one run to parts and decodes its original events. For a pattern the part argument
        // is -1 and must not be used as an index, so sounds is read only in the other branch. The
        // reference p holds until the next emplace_back.
        const auto add_part = [&](std::size_t word, int part) {
            RunPart& p = parts.emplace_back();
            p.word = word;
            p.target.name = slot_run_name(target.style, word);
            if (target.kind == RunKind::pattern) {
                // Each pattern has its own tact, while all chord sequences of a style share the
                // style's.
                p.tact = parameters.patterns[static_cast<std::size_t>(target.number)].tact;
            } else {
                p.tact = parameters.tact;
                const TrackSoundValue& sound = parameters.sounds[static_cast<std::size_t>(part)];
                p.channel = part_channel(part, sound);
                p.target.mix = mix_of(sound);
                // Set only when the file covers the whole chord variation. A file of one part has
                // no other part to tell it from.
                if (target.part < 0) p.target.marker_part = part_names[static_cast<std::size_t>(part)];
            }
            const TimeSignature start = time_signature_of(p.tact);
            // A numerator of 0 means the tact gives no time signature, so the target keeps its
            // default start.
            if (start.numerator != 0) p.target.start = start;
            p.target.programs = &use_;
            return original_events(*style, word, p.target.original);
        };
        if (target.kind == RunKind::pattern) {
            if (!add_part(static_cast<std::size_t>(run_word(RunKind::pattern, target.number)), -1)) return false;
        } else {
            // With no part named in the target, all parts are added in part order. With one named,
            // parts holds that single entry at index 0, which the code below relies on when
            // element is false.
            for (int part = 0; part < part_count; ++part) {
                if (target.part >= 0 && part != target.part) continue;
                const auto word = static_cast<std::size_t>(chord_sequence_index(target.number, static_cast<Part>(part)));
                if (!add_part(word, part)) return false;
            }
        }
        const bool element = target.kind == RunKind::chord_sequence && target.part < 0;

        // The first pass: every track's name and whether it holds events.
        std::vector<TrackInfo> tracks;
        ReadEvent event;
        // A false return from the reader means either the end or a failure, and why tells them
        // apart: it is empty at a plain end. The same test follows each reading loop.
        while (reader.next_track(why)) {
            TrackInfo& info = tracks.emplace_back();
            bool named = false;
            while (reader.next_event(event, why)) {
                if (event.kind == smf::EventKind::channel) info.events = true;
                if (event.kind != smf::EventKind::meta) continue;
                // The first name counts even if it is empty, and later names in the track are
                // ignored.
                if (event.type == smf::track_name_type && !named) {
                    info.name = event.data.substr(0, kept_name);
                    named = true;
                }
                if (event.type == smf::text_type && event.data.rfind("PROG ", 0) == 0) info.events = true;
                if (event.tick == 0 && (event.type == smf::text_type || event.type == smf::track_name_type)) {
                    const std::string_view text = event.data;
                    // Takes the text up to the first colon or space, or all of it if there is
                    // neither: "PERC: instr=Dr1" gives "PERC". A found part number p sets bit p.
                    const int part = part_of_name(text.substr(0, text.find_first_of(": ")));
                    if (part >= 0) info.named_parts |= 1u << static_cast<unsigned>(part);
                }
            }
            if (!why.empty()) return fail(why);
        }
        if (!why.empty()) return fail(why);

        // Which track gives which part.
        std::vector<int> track_part(tracks.size(), -1);  // an index of parts, or -1
        // A file of one track has its events in track 0. In the other formats track 0 belongs to
        // the conductor and gives no run, so matching starts at track 1.
        const std::size_t first_run_track = header.format == smf::single_track_format ? 0 : 1;
        if (header.format != smf::single_track_format) {
            std::vector<std::size_t> unnamed;
            for (std::size_t t = first_run_track; t < tracks.size(); ++t) {
                // A file for a single run needs no names: any track with events gives entry 0 of
                // parts. Two such tracks are refused below rather than merged.
                const int index = element ? part_of_track(tracks[t].name, parts) : 0;
                // A track that names no part matters only if it holds events. One with texts alone
                // is passed over.
                if (index == -2) {
                    if (tracks[t].events) unnamed.push_back(t);
                    continue;
                }
                // This skips empty tracks only in a file for a single run. In a file for a whole
                // variation, a track named "BASS" counts as giving BASS even when it holds no
                // events.
                if (!element && !tracks[t].events) continue;
                if (index >= 0 && parts[static_cast<std::size_t>(index)].tracked) {
                    return fail(printed("two tracks give %s: track %zu (", parts[static_cast<std::size_t>(index)].target.name.c_str(),
                                        owner(track_part, index) + 1) +
                                tracks[owner(track_part, index)].name + printed(") and track %zu (", t + 1) +
                                tracks[t].name + ")");
                }
                if (index >= 0) {
                    track_part[t] = index;
                    parts[static_cast<std::size_t>(index)].tracked = true;
                }
            }
            // The check waits until all tracks have been matched, and the message then lists each
            // track after the first with its number from 1, so the user can map them with --part
            // in one go.
            if (!unnamed.empty()) {
                std::string list;
                for (std::size_t t = first_run_track; t < tracks.size(); ++t) {
                    list += printed("%s%zu ", list.empty() ? " " : ", ", t + 1) +
                            (tracks[t].name.empty() ? "(no name)" : "\"" + tracks[t].name + "\"");
                }
                return fail(printed("track %zu names no part: name each track by its part (DRUM, PERC, BASS, ACC1, "
                                    "ACC2, ACC3) or map it with --part \"TRACK NAME=BASS\"; the tracks:",
                                    unnamed.front() + 1) + list);
            }
        }
        // The second pass: the events.
        smf::Reader events(bytes);
        if (!events.read_header(header, why)) return fail(why);
        // The tick where each entry of parts ends, in the file's own division. It can lie past the
        // last event taken, which keeps silence at the end of a run.
        std::vector<std::uint64_t> ends(parts.size(), 0);
        // Indexed by channel from 0, giving an index of parts, or -1 for a channel that gives
        // none. It is filled only for a whole variation in a file of one track.
        std::array<int, 16> channel_part{};
        channel_part.fill(-1);
        // In a file of one track each channel gives the first part the
        // export gives it to (DRUM before a part whose sound is a drum kit),
        // unless the track's texts name one part of those that share it.
        std::vector<int> shared;  // parts whose channel another part takes
        if (header.format == smf::single_track_format && element) {
            const unsigned named = tracks.empty() ? 0 : tracks.front().named_parts;
            const auto is_named = [&](std::size_t p) {
                // The remainder turns a run's word back into its part number, the same number the
                // bits of named_parts stand for.
                return (named >> (parts[p].word % parts_per_chord_variation) & 1u) != 0;
            };
            for (std::size_t p = 0; p < parts.size(); ++p) {
                int& owner = channel_part[parts[p].channel];
                // A later part takes the channel over only if the texts name it and not the
                // present holder. Say DRUM and PERC are both on channel 10: texts naming only PERC
                // give the channel to PERC and put DRUM in shared, while texts naming both leave
                // it with DRUM.
                if (owner >= 0 && is_named(p) && !is_named(static_cast<std::size_t>(owner))) {
                    shared.push_back(owner);
                    owner = static_cast<int>(p);
                } else if (owner >= 0) {
                    shared.push_back(static_cast<int>(p));
                } else {
                    owner = static_cast<int>(p);
                }
            }
        }
        // The export gives the mix of channel 10 to its first part in the
        // file alone: in a file of one track, the part that takes channel 10.
        bool drum_mix = false;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            RunPart& part = parts[p];
            const bool in_file = header.format == smf::single_track_format
                                     ? channel_part[drum_channel] == static_cast<int>(p)
                                     : part.tracked;
            if (!element || part.channel != drum_channel) continue;
            // Parts are visited in order, so the first channel 10 part found in the file keeps its
            // mix and the rest lose theirs. If DRUM has no track but PERC does, DRUM's is cleared
            // and PERC's stays.
            if (drum_mix || !in_file) part.target.mix.clear();
            if (in_file) drum_mix = true;
        }
        // The mixes in the targets must be final before the readers are made from them.
        for (RunPart& part : parts) part.import = std::make_unique<midi::RunImport>(part.target, header.division, sink);

        Count other_channels;
        for (std::size_t t = 0; events.next_track(why); ++t) {
            const bool conductor_track = t == 0;
            const int index = t < track_part.size() ? track_part[t] : -1;
            while (events.next_event(event, why)) {
                // The first track is offered to the conductor in every format. A true return means
                // the event was dealt with, or that it failed if why is set. What the conductor
                // does not take goes on to the runs.
                if (conductor_track && conductor.take(event, why)) {
                    if (!why.empty()) return fail(why);
                    continue;
                }
                int to = index;
                if (header.format == smf::single_track_format) {
                    // In a file of one track for a whole variation, the channel alone decides the
                    // part, so events without a channel get -1. In a file for a single run
                    // everything goes to entry 0.
                    to = element ? (event.kind == smf::EventKind::channel ? channel_part[event.channel()] : -1) : 0;
                    if (event.kind != smf::EventKind::channel && !(event.kind == smf::EventKind::meta &&
                                                                   (event.type == smf::end_of_track_type ||
                                                                    event.type == smf::track_name_type ||
                                                                    (event.type == smf::text_type && event.tick == 0)))) {
                        if (!element) {
                            to = 0;
                        } else {
                            // An event without a channel cannot be tied to one of several parts,
                            // so it is counted as left out. The end of the track, its names and
                            // texts at tick 0 do not come here: they are passed over uncounted
                            // below.
                            other_channels.add(event.offset);
                            continue;
                        }
                    }
                    if (to < 0) {
                        if (event.kind == smf::EventKind::channel) other_channels.add(event.offset);
                        continue;
                    }
                }
                // Reached in files of several tracks, for a track that gives no run, such as what
                // the conductor left of the first one. Texts, names and the end mark are dropped
                // without being counted, since no music is lost with them.
                if (to < 0) {
                    if (event.kind == smf::EventKind::channel || event.kind == smf::EventKind::sysex ||
                        (event.kind == smf::EventKind::meta && event.type != smf::end_of_track_type &&
                         event.type != smf::track_name_type && event.type != smf::text_type)) {
                        other_channels.add(event.offset);
                    }
                    continue;
                }
                const auto p = static_cast<std::size_t>(to);
                if (!parts[p].import->take(event, why)) return fail(why);
                ends[p] = std::max(ends[p], event.tick);
            }
            if (!why.empty()) return fail(why);
            // Every part a track gives ends where its track does.
            if (index >= 0) ends[static_cast<std::size_t>(index)] = events_end(event, ends[static_cast<std::size_t>(index)]);
            // The parts of a one-track file have no tracks of their own, so all of them run to the
            // tick of the track's last event, however early their own notes stop.
            if (header.format == smf::single_track_format) {
                for (std::uint64_t& end : ends) end = std::max(end, event.tick);
            }
        }
        if (!why.empty()) return fail(why);
        for (const int p : shared) {
            const RunPart& part = parts[static_cast<std::size_t>(p)];
            const RunPart& owner = parts[static_cast<std::size_t>(channel_part[part.channel])];
            // If the part holding the channel got no events, nothing was taken from the one
            // sharing it, so there is nothing to report.
            if (!owner.import->has_events()) continue;
            list({0, ReportCode::import_channel,
                  printed("%s shares channel %d with %s in a file of one track: the channel's events go to %s, and "
                          "%s keeps its run", part.target.name.c_str(), part.channel + 1, owner.target.name.c_str(),
                          owner.target.name.c_str(), part.target.name.c_str())});
        }
        // One report covers all such events: it gives their number and the place of the first.
        if (other_channels.count > 0) {
            list({other_channels.first, ReportCode::import_left_out,
                  printed("%zu events of tracks or channels that give no run of %s: left out", other_channels.count,
                          slot_text(target).c_str())});
        }
        for (std::size_t p = 0; p < parts.size(); ++p) {
            RunPart& part = parts[p];
            // A run's own file gives its run, whatever its tracks hold; an
            // element file the parts it has tracks for (channels, in a file
            // of one track), and a part without one keeps its run.
            const bool given = !element || (header.format == smf::single_track_format ? part.import->has_events()
                                                                                      : part.tracked);
            if (!given) continue;
            std::vector<std::uint8_t> run;
            // Comes after all tracks are read, because it needs the run's final end tick and all
            // the conductor has gathered.
            if (!part.import->finish(ends[p], conductor, run, why)) return fail(why);
            // An empty run skips the comparison and is staged as it is, which lets a file empty a
            // run.
            if (!run.empty() && keeps_original(part, header.division, ends[p], run)) continue;
            replaced_.push_back({target.style, part.word, std::move(run)});
        }
        return true;
    }

    struct Count {
        std::size_t count = 0;
        std::int64_t first = 0;
        void add(std::int64_t at) {
            // The old count is tested before it grows, so only the first call stores its offset.
            if (count++ == 0) first = at;
        }
    };

    static std::uint64_t events_end(const ReadEvent& last, std::uint64_t end) {
        return std::max(end, last.tick);
    }

    // Finds the first track that gives the part, for the message about two tracks. It is called
    // for parts already marked as tracked, whose track is then in the list, so the final 0 is not
    // reached there.
    static std::size_t owner(const std::vector<int>& track_part, int index) {
        for (std::size_t t = 0; t < track_part.size(); ++t) {
            if (track_part[t] == index) return t;
        }
        return 0;
    }

    // The part a track's name gives: its first word, "BASS" of "BASS A52",
    // or a --part map of the whole name. -2 for none.
    int part_of_track(const std::string& name, const std::vector<RunPart>& parts) const {
        // Without a space find gives npos, and substr then takes the whole name.
        std::string part_word = name.substr(0, name.find(' '));
        // A match on the whole name overrides the first word, so a track "BASS A52" can be mapped
        // to another part. Should several entries match, the last one counts.
        for (const auto& [track, part] : import_.parts) {
            if (track == name) part_word = part;
        }
        const int part = part_of_name(part_word);
        if (part < 0) return -2;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (parts[p].word % parts_per_chord_variation == static_cast<std::size_t>(part)) return static_cast<int>(p);
        }
        return -2;
    }

    // Whether the run read back is what the export makes of the original
    // run, read back the same way: then the original's bytes stay, with
    // whatever the export could not show of them.
    bool keeps_original(const RunPart& part, std::uint16_t division, std::uint64_t end, const std::vector<std::uint8_t>& run) {
        // With no original events there is nothing to keep, and the run read from the file is
        // used.
        if (part.target.original.empty()) return false;
        midi::RunSource source;
        source.events = part.target.original;
        source.name = part.target.name;
        source.tact = part.tact;
        source.channel = part.channel;
        source.programs = &use_;
        // The trial uses the same map but a record of its own, so what it looks up is not added to
        // the use_ shared by the real imports.
        midi::ProgramUse quiet{use_.map, {}};
        source.programs = &quiet;
        midi::RunTrack track = midi::convert_run(source);
        if (track.empty) return false;
        std::vector<midi::ImportMarker> markers;
        for (const midi::Marker& marker : track.markers) {
            midi::ImportMarker m;
            m.tick = marker.tick;
            std::string_view text = marker.text;
            // The number is read from the two characters after the 8 of "PATTERN ": "PATTERN 07"
            // gives 0 * 10 + 7 = 7. The length test makes sure that both characters are there.
            if (text.rfind("PATTERN ", 0) == 0 && text.size() >= 10) {
                m.has_pattern = true;
                m.pattern = static_cast<std::uint8_t>((text[8] - '0') * 10 + (text[9] - '0'));
            }
            m.start = text.find("(start)") != std::string_view::npos;
            markers.push_back(std::move(m));
        }
        // The trial runs in the export's own division, and its sinks discard the reports, so the
        // user does not see the same omission twice.
        midi::Conductor conductor(smf::division, 0, [](const midi::Omission&) {});
        conductor.set(track.changes, std::move(markers));
        midi::ImportTarget target = part.target;
        // The export source above is given neither a mix nor a part for its markers, so the target
        // for reading it back must not expect them.
        target.mix.clear();
        target.marker_part.clear();
        target.programs = &quiet;
        midi::RunImport again(target, smf::division, [](const midi::Omission&) {});
        // Brings the events into the order a track would hold them in: by tick, then by rank
        // within a tick, then by order among equals. RunImport must be given them in the same
        // order as from a file.
        std::stable_sort(track.events.begin(), track.events.end(), [](const smf::TimedEvent& a, const smf::TimedEvent& b) {
            return std::tie(a.tick, a.rank, a.order) < std::tie(b.tick, b.rank, b.order);
        });
        std::string why;
        for (const smf::TimedEvent& timed : track.events) {
            ReadEvent e;
            e.tick = timed.tick;
            const smf::Bytes& b = timed.bytes;
            // A meta event is laid out as status, type, one length byte and then the text, so its
            // data starts at index 3. Anything else is a channel message.
            if (b[0] == smf::meta_status) {
                e.kind = smf::EventKind::meta;
                e.type = b[1];
                e.data.assign(b.begin() + 3, b.end());  // the export's texts are shorter than 128 bytes
                e.length = static_cast<std::uint32_t>(e.data.size());
            } else {
                e.kind = smf::EventKind::channel;
                e.status = b[0];
                e.data1 = b[1];
                // Some channel messages, such as a program change, have one data byte, and the
                // second then reads as 0.
                e.data2 = b.size() > 2 ? b[2] : 0;
            }
            if (!again.take(e, why)) return false;
        }
        std::vector<std::uint8_t> expected;
        // The end tick counts in the file's division and must be rescaled to that of the trial, or
        // the two runs would end at different places.
        if (!again.finish(midi::rescaled(end, division), conductor, expected, why)) return false;
        // Only equal bytes keep the original. Any difference, or a failure in the trial, means the
        // run from the file replaces it.
        return expected == run;
    }

    const MidiImport& import_;
    StyleDocument& document_;
    std::FILE* err_;
    std::string& error_;
    // Set at the start of import_file. fail and list put it in front of their messages, so it must
    // name the file being read.
    std::string path_;
    // Shared by all inputs of one import and handed to each run's target by pointer, so it must
    // stay in place while the readers live.
    midi::ProgramUse use_;
    std::vector<Replaced> replaced_;
};

}  // namespace

// Takes three words for a pattern or a whole chord variation and four for a single part: U1
// pattern 07, U1 Var1 CV1, U1 Var1 CV1 BASS. After a false return the target may be partly filled
// and must not be used.
bool read_midi_target(const std::vector<std::string>& words, MidiTarget& target) {
    if (words.size() < 3 || words[0].size() < 2 || words[0][0] != 'U') return false;
    int style = 0;
    if (!read_number(std::string_view(words[0]).substr(1), 1, 32767, style)) return false;
    // Styles are named from 1 and held from 0, so "U1" gives 0. Pattern numbers below are held as
    // written.
    target.style = style - 1;
    if (words.size() == 3 && words[1] == "pattern") {
        target.kind = RunKind::pattern;
        target.part = -1;
        return read_number(words[2], 0, pattern_count - 1, target.number);
    }
    if (words.size() > 4) return false;
    target.kind = RunKind::chord_sequence;
    target.number = -1;
    for (int variation = 0; variation < chord_variation_count; ++variation) {
        // The second and third words are joined by a space and compared with each variation's full
        // name, so no table of the separate words is needed.
        if (words[1] + " " + words[2] == chord_variation_name(variation).text) target.number = variation;
    }
    if (target.number < 0) return false;
    target.part = words.size() == 4 ? part_of_name(words[3]) : -1;
    // Three words stand for all parts of the variation, with part at -1. With four, the last must
    // be a part's name, or the target is refused.
    return words.size() == 3 || target.part >= 0;
}

// Reads the slot from the end of a file name, so the stem in front may hold hyphens itself:
// "my-song-U1-pattern-07.mid" gives pattern 7 of U1. Directories in the path are not looked at.
bool midi_target_of_name(const std::string& path, MidiTarget& target) {
    std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot);
    // The cast to unsigned char is needed, because tolower is undefined for a negative char other
    // than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (extension != ".mid" && extension != ".midi") return false;
    const std::vector<std::string> words = split(std::string_view(name).substr(0, dot), '-');
    // Tries the last four words and then the last three. For "STEM-U1-Var1-CV1" the four begin
    // with STEM, which is no style, and the three then match. A good match sets all of the
    // target's fields, so nothing of a failed try remains.
    for (const std::size_t count : {4u, 3u}) {
        if (words.size() < count) continue;
        if (read_midi_target({words.end() - static_cast<std::ptrdiff_t>(count), words.end()}, target)) return true;
    }
    return false;
}

bool midi_target_of_into(const std::string& into, MidiTarget& target) {
    return read_midi_target(split(into, '/'), target);
}

// Settles all slots, reads and lays out the original, imports the files into the document and
// builds the result into file. On false, error gives the reason.
bool import_midi(const MidiImport& import, std::vector<std::uint8_t>& file, std::vector<Change>& changes,
                 std::FILE* err, std::string& error) {
    // Every target first, so that a file without one, or two files for one
    // run, are refused before anything is read.
    std::vector<Input> inputs;
    std::map<std::pair<int, std::size_t>, std::size_t> claims;  // (style, word) to the input that gives it
    for (const MidiInput& given : import.inputs) {
        Input& input = inputs.emplace_back();
        input.given = &given;
        const bool found = given.into.empty() ? midi_target_of_name(given.path, input.target)
                                              : midi_target_of_into(given.into, input.target);
        if (!found) {
            error = given.into.empty()
                        ? given.path + ": the name says no slot (STEM-U1-Var1-CV1.mid, STEM-U1-Var1-CV1-BASS.mid, "
                                       "STEM-U1-pattern-07.mid): name one with --into"
                        : "--into " + given.into + ": no slot (U1/Var1/CV1, U1/Var1/CV1/BASS, U1/pattern/07)";
            return false;
        }
        const MidiTarget& t = input.target;
        // The runs this input claims. A whole variation claims those of all its parts, so
        // U1/Var1/CV1 and U1/Var1/CV1/BASS together are refused over BASS.
        std::vector<std::size_t> words;
        if (t.kind == RunKind::pattern) {
            words.push_back(static_cast<std::size_t>(run_word(RunKind::pattern, t.number)));
        } else {
            for (int part = 0; part < part_count; ++part) {
                if (t.part < 0 || part == t.part) {
                    words.push_back(static_cast<std::size_t>(chord_sequence_index(t.number, static_cast<Part>(part))));
                }
            }
        }
        for (const std::size_t word : words) {
            // emplace leaves an existing entry alone and returns it, which leads to the earlier
            // input. The map holds an index rather than a pointer because inputs may move its
            // elements as it grows.
            const auto [at, added] = claims.emplace(std::make_pair(t.style, word), inputs.size() - 1);
            if (!added) {
                error = inputs[at->second].given->path + " and " + given.path + " both give " +
                        printed("U%d ", t.style + 1) + run_name(run_kind_of(static_cast<int>(word)),
                                                                run_number_of(static_cast<int>(word))).text +
                        ": give each run once";
                return false;
            }
        }
    }
    std::vector<std::uint8_t> original;
    if (!read_original(import.base, original, error)) return false;
    // Repair must come before the layout, so that the document is made from the mended bytes. What
    // it altered is handed back in changes.
    if (import.repair) original = repaired_file(original, changes);
    FileLayout layout;
    if (!lay_out_bytes(original, layout)) {
        error = not_a_style_file_message(import.base);
        return false;
    }
    StyleDocument document = document_of_layout(layout, import.base);
    // The document is changed in place, and the next step moves it into build_file, so it must not
    // be used after that.
    if (!Importer(import, document, err, error).run(inputs)) return false;
    if (!build_file(std::move(document), file, error)) {
        // Drops the five characters of the "0:0: " position, so that the message begins with the
        // original's path instead.
        if (error.rfind("0:0: ", 0) == 0) error.erase(0, 5);
        error = std::string(import.base) + ": " + error;
        return false;
    }
    return true;
}

}  // namespace sty
