// One run of events (a chord sequence or a pattern) as MIDI events, from
// plain data: its decoded events, the signature it starts in, its channel.
//
// Time: the run starts in measure 0 with the signature it is given. A
// measure marker for a later measure starts that measure; each measure
// before it that no marker started lasts as long as the signature in force
// makes it, numerator times 384 over denominator ticks. Every other event
// lies at the start of its measure plus its 9-bit position.
//
// Whole bars: the track ends at the end of the bar in which its last event
// starts, by the signatures in force, so that a loop of it is whole bars. A
// note that would sound past that line ends there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sty/record/record.h>

#include "midi/programs.h"
#include "midi/smf.h"
#include "model/report.h"

namespace sty::midi {

// Something the export left out of a file, or a choice it made for a value
// that has no MIDI meaning: a report, of one of the midi_ codes.
using Omission = Report;

// Where a signature takes effect: the start of the measure whose marker set it.
struct SignatureChange {
    std::uint32_t tick = 0;
    TimeSignature signature;
    std::uint32_t order = 0;
    bool operator==(const SignatureChange& other) const {
        return tick == other.tick && signature == other.signature;
    }
};

// A PROG event whose word the map of programs leaves out (null): the export
// lists it once for every word.
struct NullProgram {
    std::string word;
    Omission omission;
};

// A run and what the style says about it.
struct RunSource {
    std::vector<SeqEventValue> events;            // decoded, in file order
    std::int64_t offset = 0;              // the file position of its first byte
    std::size_t tail = 0;                 // bytes behind its last whole event
    std::string name;                     // the subject of the listings: "U1 Var1 CV1 DRUM"
    std::string file;                     // its own MIDI file, which its losses name: "demo-U01-Var1-CV1-DRUM.mid"
    std::uint8_t tact = 0;                // the code of the signature it starts in
    std::int64_t tact_offset = 0;         // where that code lies in the file
    std::uint8_t channel = 0;             // counted from 0
    // Turns each PROG event whose word it gives a program into Bank Select
    // and Program Change; a PROG event it does not is a text event.
    const ProgramUse* programs = nullptr;
};

// A measure's pattern number and start flag, at the measure's start:
// "PATTERN 07", "PATTERN 07 (start)" or "(start)".
struct Marker {
    std::uint32_t tick = 0;
    std::uint32_t order = 0;  // the marker's place in the run
    std::string text;
};

// Where an event of a run lies as the export times it: its tick, and the
// measure (from 0) it lies in.
struct EventTime {
    std::uint32_t tick = 0;
    int measure = 0;
};

// A run as MIDI events at absolute ticks.
struct RunTrack {
    std::vector<smf::TimedEvent> events;   // its channel events and texts, for its own track
    std::vector<Marker> markers;           // for the first track
    std::vector<SignatureChange> changes;  // the first at tick 0
    std::uint32_t end = 0;                 // the bar line it ends at
    bool empty = true;                     // no event of the run is written
    // Everything of the run that the file does not carry, in file order:
    // what is left out, and what is changed or dropped without a MIDI
    // event to hold it (see run_losses).
    std::vector<Omission> omissions;
    std::vector<NullProgram> null_programs;  // in file order
    // Every event's place in time, by its place in the run: a measure
    // marker, END TRACK and an event of no kind at the start of the
    // measure in force after them, any other event at its position in it.
    std::vector<EventTime> times;
};

RunTrack convert_run(const RunSource& source);

// What the run's MIDI file loses of it: every omission its export lists,
// in file order; none when the file's events alone give the run back.
//
// Beside the events left out (midi-value, midi-note, midi-measure,
// midi-tact, midi-tail), each of these is listed once per run, with a count
// where it repeats and the first one named:
//   midi-duration       a note of length 0, which lasts 1 tick
//   midi-note-cut       a note that the next one of its pitch cuts short
//   midi-note-end       a note cut at the run's last bar line
//   midi-program-bits   a PROG word with bits its text does not show
//   midi-other          an OTHER record
//   midi-end-track      an END TRACK with a value or spare bits, or before
//                       the last event, or a run whose last event is none
//   midi-plain-measure  a MEASURE marker with neither pattern nor start
//                       flag, which no Marker event carries
//   midi-bits           bits an event's MIDI event does not carry: the
//                       spare bits of its first word, bit 7 of a bend's
//                       byte 2, a measure's pattern byte without its flag
//   midi-order          an event that starts before one ahead of it in the
//                       run: the file holds them in time order
//   midi-position       in a run with MEASURE markers, an event at or past
//                       its measure's end, which the file places in a later
//                       measure
// A note keeps every bit: velocity 0 is written as 1, which half of gives
// 0 back.
std::vector<Omission> run_losses(const RunSource& source);

// The order of the events that send a program, among those of one tick.
struct ProgramOrder {
    std::uint32_t bank_high = 0;
    std::uint32_t bank_low = 0;
    std::uint32_t program = 0;
};

// A program as a receiver takes it, on channel at tick: Bank Select (the
// bank's high seven bits, then its low seven) when it names a bank, then the
// Program Change.
void add_program(std::vector<smf::TimedEvent>& events, std::uint32_t tick, smf::Rank rank, ProgramOrder order,
                 std::uint8_t channel, const Program& program);

// The first track's events at tick 0 and its time signatures: the tempo in
// quarter notes per minute and the signature changes.
std::vector<smf::TimedEvent> conductor_events(int tempo, const std::vector<SignatureChange>& changes);

}  // namespace sty::midi
