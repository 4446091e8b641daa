// The MIDI files of one style, from plain data: its parameters and the
// events of its runs, wherever they were read from.
//
// Files, in this order for each chord variation and then for the patterns:
//   STEM-U01-Var1-CV1.mid       the element file: every part of the chord
//                               variation that writes an event, together
//   STEM-U01-Var1-CV1-DRUM.mid  one file for each such part
//   STEM-U01-pattern-07.mid     one file for each pattern that writes an event
// The slot U01 is the style's place in the table, of at least two digits
// (U01 to U99, then U100 on), so that names sort as the styles stand.
// The first track of each holds the style's name, a text naming the source
// file and the slot, the tempo, the time signatures and the measures'
// markers; every other track is one part (or the pattern). Every track of a
// file ends at the same tick: the end of its longest part. Names are made of
// the stem and fixed labels alone, so that nothing in the style file can
// lead one out of the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sty/record/record.h>
#include <sty/walk/walk.h>

#include "midi/programs.h"
#include "midi/run_file.h"
#include "midi/smf.h"

namespace sty::midi {

// A run as the style gives it.
struct StyleRun {
    RunKind kind = RunKind::chord_sequence;
    int index = 0;                    // chord sequence 0-215 or pattern 0-99
    std::int64_t offset = 0;          // its first byte, or where a run that cannot be read is listed
    std::size_t tail = 0;             // the bytes behind its last whole event
    const char* left_out = nullptr;   // why it cannot be read; null when it can
};

struct StyleSource {
    int index = 0;          // its place in the style table, from 0
    std::string name;       // its name from the name list
    std::int64_t start = 0; // the file position of its parameter block
    StyleParameters parameters;
    std::vector<StyleRun> runs;  // the non-empty runs, in table order
    // Gives the events of runs[place], one that can be read. They are asked
    // for one run at a time, so that one run's events are held at most.
    std::function<void(std::size_t place, std::vector<SeqEventValue>& events)> events_of;
};

// What every file of an export shares.
struct ExportNames {
    std::string stem;    // put in front of every file name
    std::string source;  // the source file as the files' texts name it
};

// A style's slot in file names, from its 0-based index: at least two
// digits, "U01" to "U99", then "U100" on, so that the names of a file sort
// in a listing as its styles stand in the table, and keep their width when
// the file gains a tenth style.
std::string file_label(int index);

// A run's place in its style, as the listings name it: "Var1 CV1 DRUM" or
// "Pattern 07".
std::string run_label(RunKind kind, int index);

// The stem and source of an input named as on the command line: its name
// without directory and extension, "stdin" for standard input ("-"), cut
// so that every file name fits in a folder's limit of 255 bytes. Both are
// inert (see <sty/format/inert.h>): the files' names are listed to a person
// and their texts shown by players.
ExportNames export_names(const std::string& input_name);

// What became of a file: written; left alone, because what stands at its
// name is no regular file (its listings are then left out too); or not
// written, which ends the export.
enum class Saved { written, left_alone, failed };

// Where the files and the listings go.
class FileSink {
public:
    virtual ~FileSink() = default;
    // offset and subject say what the file holds, for a listing.
    virtual Saved save(const std::string& file_name, const smf::Bytes& bytes, std::int64_t offset,
                       const std::string& subject) = 0;
    virtual void list(const Omission& omission) = 0;
};

// A run that can be read (its left_out null) as the export converts it:
// its events, name, own file, signature code, channel and programs.
RunSource style_run_source(const StyleSource& style, const StyleRun& run, const ExportNames& names,
                           ProgramUse& programs);

// Writes the style's files to sink; false when one could not be saved.
// Without a map in programs, no program is sent; programs is shared by the
// styles of one export, so that a word the map leaves out is listed once.
bool export_style(const StyleSource& style, const ExportNames& names, ProgramUse& programs, FileSink& sink);

}  // namespace sty::midi
