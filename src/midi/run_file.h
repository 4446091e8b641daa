// One run of events (a chord sequence or a pattern) as a Standard MIDI File
// of two tracks: the tempo and the time signatures, then the run's events.
//
// Time: the run starts in measure 0 with the signature it is given. A
// measure marker for a later measure starts that measure; each measure
// before it that no marker started lasts as long as the signature in force
// makes it, numerator times 384 over denominator ticks. Every other event
// lies at the start of its measure plus its 9-bit position. The tracks end
// at the end of the last measure started, or at the last event when that is
// later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "midi/smf.h"

namespace sty::midi {

struct TimeSignature {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    bool operator==(const TimeSignature&) const = default;
};

// The signature a time-signature code names (16-24 quarters, 32-47 eighths,
// 48-63 sixteenths), or none.
std::optional<TimeSignature> time_signature(std::uint8_t code);

// A measure's length in ticks at 96 ticks per quarter note.
std::uint32_t measure_ticks(TimeSignature signature);

// Something the export left out of a file, or a choice it made for a value
// that has no MIDI meaning; listed in the --check format.
struct Omission {
    std::int64_t offset = 0;  // where in the style file it lies
    const char* code = "";
    std::string sentence;
};

// A run and what the style says about it.
struct RunSource {
    const std::uint8_t* bytes = nullptr;  // the run's bytes in the file
    std::size_t size = 0;
    std::int64_t offset = 0;              // the file position of its first byte
    std::string name;                     // the track's name, also the subject of the listings
    std::uint8_t tact = 0;                // the code of the signature it starts in
    std::int64_t tact_offset = 0;         // where that code lies in the file
    int tempo = 120;                      // in quarter notes per minute
    std::uint8_t channel = 0;             // counted from 0
    std::string sound;                    // the part's sound as the dump shows it; empty for none
};

struct RunFile {
    smf::Bytes bytes;
    std::vector<Omission> omissions;  // in file order
};

RunFile run_file(const RunSource& source);

}  // namespace sty::midi
