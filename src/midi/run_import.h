// A run read back from the MIDI events the export wrote of it (see
// midi/run_file.h for how a run becomes events): a track's events in, the
// run's bytes out.
//
// Time: every tick is rescaled to 96 per quarter note, to the nearest. The
// measures are those the time signatures make from tick 0, each as long as
// the signature in force at its start; a signature that changes inside a
// measure starts a new one there. A run gets a MEASURE marker at each
// measure that holds an event, a pattern number or a start flag, when the
// original run had markers, when the file's markers give a measure a
// pattern number or a start flag, when a signature other than the run's
// first is in force, or when an event lies past position 511, which a run
// without markers cannot hold. Each event's position then counts from its
// measure's start.
//
// Memory: a run holds at most the events its style's length can address,
// and the import refuses one more, so that whatever the file holds, a run
// costs at most some hundred kilobytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sty/record/record.h>

#include "midi/programs.h"
#include "midi/run_file.h"
#include "midi/smf_reader.h"

namespace sty::midi {

// The most ticks a run can reach: 1024 measures of 9/4, the longest
// signature a code holds.
inline constexpr std::uint64_t longest_run_ticks = 1024u * 864u;

// The most events of one run: those a style of at most 65535 bytes holds
// behind its parameter block.
inline constexpr std::size_t most_run_events = (0xFFFFu - StyleBlock::size) / SeqEvent::size;

// Where the listings go: each names its offset in the MIDI file.
using ListingSink = std::function<void(const Omission&)>;

// A measure's pattern number and start flag, as the export's marker
// "PATTERN 07 (start)" gives them; part is the part named before a colon
// in an element file ("BASS: PATTERN 07"), empty without one.
struct ImportMarker {
    std::uint32_t tick = 0;  // at 96 per quarter note
    std::string part;
    bool has_pattern = false;
    std::uint8_t pattern = 0;
    bool start = false;
};

// What a file's first track says of time (in a format-0 file, its one
// track): the signatures from tick 0 and the markers, at 96 per quarter
// note. It holds one entry per measure at most, and refuses a file that
// would give it more.
class Conductor {
public:
    Conductor(std::uint16_t division, int tempo, ListingSink sink) : division_(division), tempo_(tempo), sink_(std::move(sink)) {}
    // Takes a meta event of time (a signature, a marker, a tempo): true
    // when it was one, false otherwise; a fault ends the import with
    // error set.
    bool take(const smf::ReadEvent& event, std::string& error);
    const std::vector<SignatureChange>& changes() const { return changes_; }
    const std::vector<ImportMarker>& markers() const { return markers_; }
    // For a conductor made of a run's export rather than read.
    void set(std::vector<SignatureChange> changes, std::vector<ImportMarker> markers) {
        changes_ = std::move(changes);
        markers_ = std::move(markers);
    }

private:
    std::uint16_t division_;
    int tempo_;  // the style's, in quarter notes per minute
    ListingSink sink_;
    bool tempo_listed_ = false;
    std::vector<SignatureChange> changes_;
    std::vector<ImportMarker> markers_;
};

// The tick at 96 per quarter note, to the nearest, and whether it moved.
std::uint64_t rescaled(std::uint64_t tick, std::uint16_t division, bool* moved = nullptr);

// The part sound's mix at the start of an export's part track: Bank Select
// and Program Change with a map, then volume and pan.
struct MixEvent {
    std::uint8_t message = 0;  // control_change_status or program_change_status
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
};

// A run to import and what the original file says of it.
struct ImportTarget {
    std::string name;         // "U1 Var1 CV1 BASS", the subject of the listings
    TimeSignature start{4, 4};  // the signature the run starts in
    std::vector<SeqEventValue> original;  // the run in the original file; empty for none
    std::vector<MixEvent> mix;            // what the export writes before the run's events
    std::string marker_part;              // the markers' part in an element file
    const ProgramUse* programs = nullptr; // the map of --programs, or null
};

class RunImport {
public:
    RunImport(const ImportTarget& target, std::uint16_t division, ListingSink sink);
    // One event of the run's track: a channel message, or a meta event
    // that the conductor did not take. False with error set for one the
    // run cannot hold.
    bool take(const smf::ReadEvent& event, std::string& error);
    // The run's bytes, once the track ended at end (in the file's division).
    bool finish(std::uint64_t end, const Conductor& conductor, std::vector<std::uint8_t>& run, std::string& error);
    // Whether the track held an event that becomes one of the run.
    bool has_events() const { return !items_.empty(); }

private:
    struct Item {
        std::uint32_t tick = 0;
        std::uint32_t off = 0;  // a note's end
        bool ended = false;
        SeqEventValue value;
        std::int64_t offset = 0;
    };
    struct Count {
        std::size_t count = 0;
        std::int64_t first = 0;
        void add(std::int64_t at) {
            if (count++ == 0) first = at;
        }
    };

    bool add(const smf::ReadEvent& event, std::uint32_t tick, SeqEventValue value, std::string& error);
    bool channel(const smf::ReadEvent& event, std::uint32_t tick, std::string& error);
    bool in_mix(const smf::ReadEvent& event);
    bool flush_banks(std::string& error);
    bool program_change(const smf::ReadEvent& event, std::uint32_t tick, std::string& error);
    void list(const Count& count, ReportCode code, const std::string& sentence) const;
    std::string fault(std::int64_t at, const std::string& why) const;

    const ImportTarget& target_;
    std::uint16_t division_;
    ListingSink sink_;
    std::vector<Item> items_;
    std::array<int, 128> sounding_{};  // the item of each pitch that sounds, or -1
    int channel_ = -1;                 // the track's, from its first channel message
    std::size_t mix_at_ = 0;           // the next mix event looked for
    bool mix_open_ = true;             // no event of the run came yet
    std::vector<smf::ReadEvent> banks_;  // Bank Select waiting for a Program Change
    std::uint64_t last_tick_ = 0;
    Count other_channel_, left_out_, odd_velocity_, moved_, long_notes_, programs_left_out_, mix_changed_;
};

}  // namespace sty::midi
