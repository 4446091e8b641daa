// stybuild --midi: the export's MIDI files read back into the style file.
// The identity round trip over the corpus, what a run cannot hold, the
// names and targets, and hostile files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sty/format/format.h>
#include <sty/format/words.h>

#include "corpus.h"
#include "documents.h"
#include "fixture.h"
#include "sound_styles.h"
#include "format/printed.h"
#include "midi/midi.h"
#include "midi/style_files.h"
#include "midi/smf.h"
#include "midi/smf_reader.h"
#include "stybuild/base.h"
#include "stybuild/edits.h"
#include "stybuild/midi_import.h"
#include "test_folder.h"

namespace sty {
namespace {

using fixture::Bytes;

// A folder of the test's own, removed at its end.
class Folder {
public:
    // Whatever an interrupted run left at this path is removed before the folder is made, so a
    // test starts with an empty one and cannot pass on an old output.
    Folder() : path_(fixture::test_folder("midi-import")) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What the export wrote of a file: the names of its MIDI files, in order,
// and its listings.
struct Exported {
    std::vector<std::string> files;
    std::string listed;
};

// The two nested catches keep the streams apart: the inner one takes what export_midi prints to
// out, the names, and the outer one what it prints to err, the listings. The input is passed as
// "t.sty", so the MIDI files are named "t-..." and the listings start with "t.sty:". slot_of and
// listed_offsets rely on these forms.
Exported export_to(const Bytes& file, const std::string& folder) {
    std::FILE* in = fixture::stream_of(file);
    Exported exported;
    std::string names;
    exported.listed = fixture::memory_text([&](std::FILE* err) {
        names = fixture::memory_text([&](std::FILE* out) { export_midi(in, "t.sty", folder.c_str(), out, err); });
    });
    std::fclose(in);
    std::istringstream lines(names);
    for (std::string line; std::getline(lines, line);) {
        // The length test comes first: substr with a start past the end would throw on a line
        // shorter than four characters. Lines without the ending .mid are passed over.
        if (line.size() > 4 && line.substr(line.size() - 4) == ".mid") exported.files.push_back(line);
    }
    return exported;
}

// The offsets of the export's listings, "t.sty: 0x04D0: code: ...".
std::vector<std::int64_t> listed_offsets(const std::string& listed) {
    std::vector<std::int64_t> offsets;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        // The number starts four characters on, behind ": 0x", and stoll stops at the colon that
        // follows it: "t.sty: 0x04D0: code" gives 1232. A line with no such offset adds nothing,
        // so a loss listed without one would not mark a run as lossy.
        const std::size_t at = line.find(": 0x");
        if (at != std::string::npos) offsets.push_back(std::stoll(line.substr(at + 4), nullptr, 16));
    }
    return offsets;
}

// A run of a laid-out file: where it lies and its events.
struct CorpusRun {
    int style = 0;
    std::uint8_t tact = 0;  // the code it starts in
    // The run's slot within its style, in one numbering for both kinds of run: run_kind_of tells
    // the kind from it and run_number_of the pattern's number. It is what emptied() compares to
    // pick its runs.
    std::size_t word = 0;
    // The run's bytes in the file, from offset up to but not including end(), which is how the
    // offsets of listings are matched to it.
    Span span;
    std::vector<SeqEventValue> events;
};

// Walks the styles in the layout's order and flattens their runs into one list, so that a test can
// look a run up by name or by offset without going through the styles again.
std::vector<CorpusRun> runs_of(const FileLayout& layout) {
    std::vector<CorpusRun> runs;
    for (const StyleLayout& style : layout.styles) {
        // A style without an offset table has no runs to look up, and style_runs is not asked for
        // them.
        if (!style.has_offsets) continue;
        for (const RunLayout& run : style_runs(layout, style)) {
            CorpusRun& r = runs.emplace_back();
            r.style = style.index;
            r.word = run.word();
            const StyleParameters parameters = style_block(layout, style).parameters;
            // A pattern has a time signature of its own in the style's pattern settings, found by
            // the pattern's index; a chord sequence starts in the style's.
            r.tact = run.kind == RunKind::pattern ? parameters.patterns[static_cast<std::size_t>(run.index)].tact
                                                  : parameters.tact;
            r.span = run.span;
            for_each_event(layout, run, [&r](const RunEvent& event) { r.events.push_back(event.value); });
        }
    }
    return runs;
}

// The file with the runs of words emptied, as stybuild lays it out.
Bytes emptied(const Bytes& file, int style, const std::set<std::size_t>& words) {
    // The bytes are laid out, turned into a document, changed there and built again, so the
    // offsets and lengths around the emptied runs are worked out anew. The checks are EXPECTs
    // because an ASSERT can stand only in a function that returns void.
    FileLayout layout;
    EXPECT_TRUE(lay_out_bytes(file, layout));
    StyleDocument document = document_of_layout(layout, "t.sty");
    for (DocStyle& s : document.styles) {
        if (s.index != style) continue;
        for (DocRun& run : s.runs) {
            // Only the bytes go. The run keeps its entry in the style, so the document still has a
            // place for the slot that the import is to fill.
            if (words.count(run.word()) != 0) run.bytes.clear();
        }
    }
    Bytes built;
    std::string error;
    // The document is moved into build_file and must not be read after this line.
    EXPECT_TRUE(build_file(std::move(document), built, error)) << error;
    return built;
}

// stybuild --midi in this process: the built file, the listings and the error.
struct Imported {
    bool ok = false;
    Bytes file;
    std::string listed;
    std::string error;
};

// Runs the import without starting a program, which lets a test repeat it for many files and
// compare the bytes directly. The error and the listings are kept apart: the error says why
// nothing was built, the listings what was left out or altered.
Imported import_files(const std::string& base, const std::vector<MidiInput>& inputs) {
    MidiImport import;
    import.base = base.c_str();
    import.inputs = inputs;
    Imported result;
    std::vector<Change> changes;
    // The outcome is stored from inside the callback, as err exists only while memory_text runs
    // it. The changes are collected because import_midi takes a place for them, and are dropped
    // here.
    result.listed = fixture::memory_text(
        [&](std::FILE* err) { result.ok = import_midi(import, result.file, changes, err, result.error); });
    return result;
}

// The slot words of an export's file name: "U01-Var1-CV1-BASS".
std::string slot_of(const std::string& file) {
    // Cuts the two characters "t-" in front and the four of ".mid" behind, six in all.
    // "t-U01-Var1-CV1-BASS.mid" has 23 characters, so 17 are left: "U01-Var1-CV1-BASS". It fits
    // only names that export_to made, whose stem is the one letter t.
    return file.substr(2, file.size() - 6);
}

// Identity from the MIDI alone: every run and element file of the clean
// corpus whose export listed no loss, imported into the file with its runs
// emptied, gives the file back byte for byte; so do all such element and
// pattern files of a style in one call.
TEST(MidiImport, TheCleanCorpusComesBackFromItsMidiAlone) {
    // For each corpus file the test exports, finds the runs that lost nothing, empties them in the
    // file and imports their MIDI. As the base no longer holds those events, a result equal to the
    // original can have them from the MIDI only.
    const Folder folder;
    int runs_checked = 0;
    int elements_checked = 0;
    int styles_checked = 0;
    // The corpus's clean files, and small sound styles in each meter, whose
    // export loses nothing.
    std::vector<fixture::NamedFile> files = fixture::generated_corpus();
    for (const unsigned seed : {0u, 3u, 6u}) {
        files.push_back({"sound-" + std::to_string(seed), fixture::sound_file(2, 6000, seed)});
    }
    for (const auto& [name, named_bytes] : files) {
        // A lambda below reads the file, which a structured binding cannot give it.
        const Bytes& file = named_bytes;
        // A file with findings of the check is not part of the clean corpus: rebuilding it may not
        // give the same bytes even with no import.
        if (!fixture::check_of(file).empty()) continue;
        FileLayout layout;
        if (!lay_out_bytes(file, layout)) continue;
        SCOPED_TRACE(name);
        const std::string out = folder / "out";
        // Every corpus file is exported as t.sty, so the names of its MIDI files repeat from one
        // to the next. The folder is cleared so that no file of the round before can be taken for
        // one of this round.
        std::filesystem::remove_all(out);
        const Exported exported = export_to(file, out);
        const std::vector<std::int64_t> listed = listed_offsets(exported.listed);
        // A run is lossless when no listing lies in it or in its style's block.
        const std::vector<CorpusRun> runs = runs_of(layout);
        // A loss listed in the style's block counts against all runs of that style, because the
        // block holds the settings they share; a loss listed in another run does not count. Both
        // ranges leave out their end: an offset equal to run.span.end() belongs to what follows
        // the run.
        const auto lossless = [&](const CorpusRun& run) {
            // run.style is used as a position in layout.styles, so a style's index must be its
            // place in that list.
            const StyleLayout& style = layout.styles[static_cast<std::size_t>(run.style)];
            for (const std::int64_t at : listed) {
                if (at >= run.span.offset && at < run.span.end()) return false;
                if (at >= style.start && at < style.start + static_cast<std::int64_t>(StyleBlock::size)) return false;
            }
            return true;
        };
        // Builds each run's file name label and compares it with the slot: style 0 and a pattern 7
        // give "U01-pattern-07", a chord sequence gives its name with a hyphen for each space. The
        // result is null for an element file such as "U01-Var1-CV1", which stands for several
        // runs, and the loop below tells the two sorts of file apart by that. The pointer leads
        // into runs, which stays unchanged for the round.
        const auto run_named = [&](const std::string& slot) -> const CorpusRun* {
            for (const CorpusRun& run : runs) {
                const std::string label = midi::file_label(run.style) + "-" +
                                          (run_kind_of(static_cast<int>(run.word)) == RunKind::pattern
                                               ? printed("pattern-%02d", run_number_of(static_cast<int>(run.word)))
                                               : [&] {
                                                     std::string text = run_name(RunKind::chord_sequence, static_cast<int>(run.word)).text;
                                                     for (char& c : text) c = c == ' ' ? '-' : c;
                                                     return text;
                                                 }());
                if (label == slot) return &run;
            }
            return nullptr;
        };
        const std::string base = folder / "base.sty";
        // Files and words are gathered only from clean files, and in step: the words emptied for a
        // style in the last loop must be just those that its files fill again, or the result would
        // miss a run.
        std::map<int, std::vector<std::string>> whole_files;  // by style: element and pattern files
        std::map<int, std::set<std::size_t>> whole_words;
        // One file imported into the file with its runs emptied gives the file.
        const auto comes_back = [&](const std::string& midi_file, int style, const std::set<std::size_t>& words) {
            // The base is written anew for each import, with only this file's runs emptied. An
            // import that touched any other run would therefore show as a difference too.
            fixture::write_file(base, emptied(file, style, words));
            const Imported imported = import_files(base, {{out + "/" + midi_file, ""}});
            EXPECT_EQ(imported.error, "") << midi_file;
            // No listing may appear either. The bytes could agree by chance while the importer
            // reports a loss that did not happen.
            EXPECT_EQ(imported.listed, "") << midi_file;
            EXPECT_TRUE(imported.file == file) << midi_file;
        };
        // A file is either the own file of one run, a part or a pattern, or an element file that
        // holds several parts as tracks. The first sort is checked against its one run, the second
        // against all the parts it covers.
        for (const std::string& midi_file : exported.files) {
            const std::string slot = slot_of(midi_file);
            std::set<std::size_t> words;
            int style = -1;
            bool clean = true;
            if (const CorpusRun* run = run_named(slot); run != nullptr) {
                words.insert(run->word);
                style = run->style;
                clean = lossless(*run);
                if (clean) {
                    comes_back(midi_file, style, words);
                    ++runs_checked;
                }
                // A part's own file stays out of the call with all files, because the element file
                // gives the same run and the importer refuses a run given twice. A pattern goes
                // on, as no other file holds it.
                if (run_kind_of(static_cast<int>(run->word)) == RunKind::chord_sequence) continue;
            } else {
                // An element file: the runs of its parts that have a file of their own.
                for (const std::string& other : exported.files) {
                    // Parts are found by name: their file starts with the element file's name
                    // without ".mid". For "t-U01-Var1-CV1.mid", 18 characters long, the first 14
                    // must agree, as they do in "t-U01-Var1-CV1-BASS.mid". The length test leaves
                    // out the element file itself and keeps the index in the check below within
                    // the name.
                    if (other.size() <= midi_file.size() || other.compare(0, midi_file.size() - 4, midi_file, 0, midi_file.size() - 4) != 0) continue;
                    const CorpusRun* part = run_named(slot_of(other));
                    // The character behind the common start must be the hyphen before the part's
                    // word, so that a name which merely goes on with another digit or letter is
                    // not counted as a part.
                    if (part == nullptr || other[midi_file.size() - 4] != '-') continue;
                    words.insert(part->word);
                    style = part->style;
                    // One lossy part spoils the element file, since its run would not come back
                    // whole. The loop still goes on and collects the others, but an unclean file
                    // is neither imported nor put into the call with all files.
                    if (!lossless(*part)) clean = false;
                }
                // None of its parts has a file of its own, so it is not known which runs to empty,
                // and the file is passed over.
                if (style < 0) continue;
                if (clean) {
                    comes_back(midi_file, style, words);
                    ++elements_checked;
                }
            }
            if (!clean) continue;
            whole_files[style].push_back(out + "/" + midi_file);
            whole_words[style].insert(words.begin(), words.end());
        }
        for (const auto& [style, files] : whole_files) {
            // A single file has been imported by itself already; only two or more test that files
            // in one call do not disturb each other.
            if (files.size() < 2) continue;
            fixture::write_file(base, emptied(file, style, whole_words[style]));
            std::vector<MidiInput> inputs;
            for (const std::string& f : files) inputs.push_back({f, ""});
            const Imported imported = import_files(base, inputs);
            // An ASSERT here ends the whole test: with an error there is no built file, and the
            // comparison below would only repeat the failure.
            ASSERT_EQ(imported.error, "") << style;
            EXPECT_TRUE(imported.file == file) << "all files of U" << style + 1;
            ++styles_checked;
        }
    }
    std::printf("identity: %d runs, %d element files, %d styles in one call\n", runs_checked, elements_checked,
                styles_checked);
    // The loops pass over much, and a corpus or an export that gave nothing to check would pass
    // without one comparison. These lower bounds make such a run fail.
    EXPECT_GT(runs_checked, 20);
    EXPECT_GT(elements_checked, 5);
    EXPECT_GT(styles_checked, 2);
}


// MIDI bytes as a test lays them out.
void put_u32be(Bytes& out, std::uint32_t value) {
    // Most significant byte first, as MIDI files store numbers: 4096 becomes 00 00 10 00. The cast
    // keeps the low eight bits of each shift.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Gives 14 bytes: the type, the length 6 and three big-endian numbers. The format thus lies at
// 0x08, the count of tracks at 0x0A, the division at 0x0C, and the next chunk starts at 0x0E. The
// offsets in the expected messages are counted from these.
Bytes header_chunk(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (const std::uint16_t v : {format, tracks, division}) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return out;
}

// Puts eight bytes, type and length, before the body. The length is the body's true one, so a test
// that needs a wrong length writes the chunk by hand.
Bytes track_of(const Bytes& body) {
    Bytes out = {'M', 'T', 'r', 'k'};
    put_u32be(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A delta time of 0 and the meta event FF 2F of no bytes. As the delta time is included, it can
// follow any whole event directly.
const Bytes end_of_track = {0x00, 0xFF, 0x2F, 0x00};

// Each hostile file: a message with its byte offset, status 1, OUT as it
// was, and little memory, however large the file.
TEST(MidiImport, HostileFilesEndWithTheirOffsetInLittleMemory) {
    const Folder folder;
    fixture::write_file(folder / "demo.sty", fixture::demo_file());
    // The smallest conductor track takes 12 bytes, from 0x0E to 0x19. The second track's chunk
    // then starts at 0x1A and its events at 0x22, the base of the offsets expected below.
    const Bytes conductor = track_of(end_of_track);
    // A million notes, each on and off, under running status.
    Bytes million = {0x00, 0x90, 0x3C, 0x40};
    // Six bytes a round: one tick on, the note again with velocity 0, which ends it, then at the
    // same tick the next note on. The status 0x90 of the first event holds for them all.
    for (int i = 0; i < 1'000'000; ++i) million.insert(million.end(), {0x01, 0x3C, 0x00, 0x00, 0x3C, 0x40});
    // 100 MB of notes that all start at tick 0.
    Bytes large = {0x00, 0x90};
    while (large.size() < 100'000'000) large.insert(large.end(), {0x3C, 0x40, 0x00});
    // The loop ends on a delta time, so the last note still needs its two data bytes. The track
    // has no end-of-track event.
    large.insert(large.end(), {0x3C, 0x40});
    // The number of events that fit behind the style's block before an offset passes 16 bits. The
    // last two cases expect the fault at the first note beyond it, number most when counted from
    // 0. With the events from 0x22 on, the million's note j, from 1 up, has its data at 8 + 6 * (j
    // - 1) behind that, the large file's note j at 2 + 3 * j.
    constexpr std::size_t most = (0xFFFF - StyleBlock::size) / SeqEvent::size;
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"no SMF", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D'},
         "0x0000: no Standard MIDI File: it does not start with an MThd chunk"},
        {"format 2", joined({header_chunk(2, 1, 96), conductor}),
         "0x0008: format 2, tracks that each play alone: a run is one track played together with the others"},
        {"SMPTE division", joined({header_chunk(1, 1, 0xE728), conductor}),
         "0x000C: the division counts SMPTE frames: a run counts ticks per quarter note"},
        {"a truncated chunk", joined({header_chunk(1, 2, 96), conductor, {'M', 'T', 'r'}}),
         "0x001A: a chunk cut by the end of the file"},
        {"a track past the end", joined({header_chunk(1, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0x10, 0}, end_of_track}),
         "0x0012: the chunk's length of 4096 bytes runs past the end of the file (26 bytes)"},
        {"a delta time of 0x0FFFFFFF", joined({header_chunk(1, 2, 96), conductor,
                                               track_of({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})}),
         "0x0026: an event at tick 268435455 lies past the 1024 measures a run can number"},
        {"running status with no status", joined({header_chunk(1, 2, 96), conductor, track_of({0x00, 0x3C, 0x40})}),
         "0x0023: a data byte 0x3C with no status before it (running status)"},
        {"a million notes", joined({header_chunk(1, 2, 96), conductor, track_of(million)}),
         printed("0x%04zX: U1 Var1 CV1 BASS would hold more than %zu events, more than the offset table can address",
                 std::size_t{0x22} + 8 + 6 * (most - 1), most)},
        {"a file of 100 MB", joined({header_chunk(1, 2, 96), conductor, track_of(large)}),
         printed("0x%04zX: U1 Var1 CV1 BASS would hold more than %zu events, more than the offset table can address",
                 std::size_t{0x22} + 2 + 3 * most, most)},
    };
    // The limit is in KiB, so 4 GiB of address space. Under AddressSanitizer there is none,
    // because its shadow memory reserves far more than that before the program starts.
    const std::string limit = fixture::address_sanitizer ? "" : "ulimit -v 4194304; ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::write_file(folder / "in.mid", c.file);
        // Known contents stand in the output's place, so that a refused import which opened or
        // emptied the file would be seen.
        fixture::write_file(folder / "out.sty", {'k', 'e', 'p', 't'});
        // time writes the peak to a file of its own, as stderr is compared whole with the message.
        // It ends with the status of the program it ran, which echo stores, since the shell's own
        // status would be that of echo.
        const fixture::RunResult result = fixture::run_shell(
            limit + "/usr/bin/time -f %M -o peak " + fixture::stybuild_path() +
                " --base demo.sty --midi --into U1/Var1/CV1/BASS in.mid -o out.sty; echo $? > status",
            folder.path());
        EXPECT_EQ(result.err, "stybuild: in.mid: " + c.message + "\n");
        EXPECT_EQ(fixture::read_file(folder / "status"), "1\n");
        EXPECT_EQ(fixture::read_file(folder / "out.sty"), "kept");
        if (!fixture::address_sanitizer) {
            const std::string peak = fixture::read_file(folder / "peak");
            // For a program that fails, time writes a line about the status before the figure, so
            // only the last line is read: the search starts before the final newline, and with one
            // line rfind's npos plus 1 is 0, the start. The peak is in KiB; 64 MiB is less than
            // the 100 MB file, which thus cannot be held whole.
            EXPECT_LE(std::stol(peak.substr(peak.rfind('\n', peak.size() - 2) + 1)), 64 * 1024);
        }
    }
}


// A track's body from its events, each a delta time (at most 0x7F, one
// byte) and its bytes, and the end-of-track event.
Bytes body_of(std::initializer_list<std::pair<std::uint32_t, Bytes>> events) {
    // append_quantity writes the delta time with seven bits to a byte, so 240 takes two bytes,
    // 0x81 0x70. Whoever changes a delta time or a text here moves the offsets in the messages
    // that a test expects.
    Bytes body;
    for (const auto& [delta, bytes] : events) {
        smf::append_quantity(body, delta);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    // The end comes at the last event's tick, with no time after it. A test that wants a longer
    // last note must give its note-off itself.
    body.insert(body.end(), end_of_track.begin(), end_of_track.end());
    return body;
}

// Gives the event without its delta time, which body_of puts before it.
Bytes meta(std::uint8_t type, const std::string& text) {
    // Built byte by byte: g++ 12 takes an insert behind a list of three for
    // a write out of bounds.
    Bytes bytes;
    bytes.reserve(3 + text.size());
    bytes.push_back(0xFF);
    bytes.push_back(type);
    // The length is written as one byte, which holds for texts of up to 127 characters; from 128
    // on the high bit would say that another byte of the length follows.
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    for (const char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

// The header's count is taken from the bodies, so it always agrees with the tracks that follow.
// The first body's events start at 0x16, behind 14 bytes of header and 8 of the chunk's start.
Bytes smf_file(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& bodies) {
    Bytes file = header_chunk(format, static_cast<std::uint16_t>(bodies.size()), division);
    for (const Bytes& body : bodies) {
        const Bytes track = track_of(body);
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

// The dump's lines of one run, from its heading to its END TRACK.
std::string run_lines(const std::string& dump, const std::string& heading) {
    const std::size_t start = dump.find(heading);
    // A missing run gives a text that names the heading, so that a failed comparison says which
    // run was not found.
    if (start == std::string::npos) return "(no " + heading + ")";
    const std::size_t end = dump.find("\n\n", start);
    // Runs are parted by an empty line. The 1 keeps the first of its two newlines, so the result
    // ends with a whole line, as the expected texts do.
    return dump.substr(start, end - start + 1);
}

// Every kind of MIDI event the table reads, at 480 ticks per quarter note,
// and what a run cannot hold listed once per run, each with its code.
TEST(MidiImport, EventsBecomeRunEventsAndTheRestIsListed) {
    const Folder folder;
    fixture::write_file(folder / "demo.sty", fixture::demo_file());
    const Bytes conductor = body_of({{0, meta(smf::track_name_type, "PopBallad")},
                                     {0, {0xFF, smf::tempo_type, 3, 0x07, 0xA1, 0x20}},
                                     {0, {0xFF, smf::time_signature_type, 4, 4, 2, 24, 8}},
                                     {0, meta(smf::marker_type, "PATTERN 07 (start)")}});
    // The track runs at 480 ticks per quarter note, so five of its ticks make one of the run's 96.
    // The first channel event is on channel 3 (0xB2), which makes that the run's channel; the two
    // events on channel 6 are what the listing of import-channel counts.
    const Bytes part = body_of({
        {0, meta(smf::track_name_type, "BASS A52")},
        {0, meta(smf::text_type, "BASS: instr=A52  volume=105 PAN=CNT")},
        {0, {0xB2, 7, 90}},  // the mix: a volume that differs from the sound's 105
        {0, {0xB2, 10, 64}},
        {0, {0x92, 36, 101}},  // an odd velocity
        {0, meta(smf::text_type, "PROG A11")},
        {240, {0xB2, 1, 64}},
        {1, {0x92, 40, 80}},  // at 241 of 480: moved to 48 of 96
        {239, {36, 0}},       // running status, velocity 0: the first note ends
        {1, {40, 0}},
        {479, {0xE2, 0x00, 0x48}},
        {240, {0xD2, 40}},
        {0, {0xA2, 40, 30}},
        {240, {0xC2, 5}},                    // a program change without a map
        {0, {0xF0, 3, 0x7E, 0x7F, 0xF7}},    // SysEx
        {0, {0x95, 50, 64}},                 // a second channel
        {0, {0x85, 50, 64}},
        {480, {0x92, 43, 64}},               // measure 2
    });
    // The last note gets its end 3000 ticks after its start, which is 600 of the run's, more than
    // the 511 a duration holds. For that, the end-of-track event that body_of added is cut off,
    // the late note-off put in and the end added again.
    Bytes long_end;
    smf::append_quantity(long_end, 3000);
    Bytes body(part.begin(), part.end() - static_cast<std::ptrdiff_t>(end_of_track.size()));
    body.insert(body.end(), long_end.begin(), long_end.end());
    body.insert(body.end(), {0x82, 43, 64});
    body.insert(body.end(), end_of_track.begin(), end_of_track.end());
    fixture::write_file(folder / "edited.mid", smf_file(1, 480, {conductor, body}));
    const fixture::RunResult result = fixture::run_stybuild_args(
        "--base demo.sty --midi --into U1/Var1/CV1/BASS edited.mid -o out.sty", folder.path());
    // Standard output stays empty; all that is left out or altered goes to standard error. The
    // offsets lead to the events themselves, behind their delta times: the tempo at 0x24 is the
    // conductor's second event, after one of 13 bytes from 0x16 on.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "edited.mid: 0x0024: import-tempo: the tempo of 120.00 quarter notes per minute differs from the "
              "style's 76: the style keeps its own\n"
              "edited.mid: 0x00C7: import-channel: 2 events on another channel than the first of U1 Var1 CV1 BASS: "
              "left out\n"
              "edited.mid: 0x00C1: import-left-out: 1 event of U1 Var1 CV1 BASS that no run event holds (SysEx, "
              "meta events, messages): left out\n"
              "edited.mid: 0x00BE: import-program: 1 program change of U1 Var1 CV1 BASS that no program word stands "
              "for (a map of --programs gives them one): left out\n"
              "edited.mid: 0x0088: import-mix: the mix at the start of U1 Var1 CV1 BASS differs from its part's "
              "sound: the sound keeps its own (change it in the document)\n"
              "edited.mid: 0x0090: import-velocity: 1 note of U1 Var1 CV1 BASS with an odd velocity: rounded down, "
              "as a run holds half the velocity\n"
              "edited.mid: 0x00A5: import-rounded: 1 note of U1 Var1 CV1 BASS moved to the nearest of 96 ticks per "
              "quarter note\n"
              "edited.mid: 0x00D0: import-long-note: 1 note of U1 Var1 CV1 BASS longer than 511 ticks: cut to 511\n");
    // Losses are listed but do not fail the import: the file is built and the status is 0.
    EXPECT_EQ(result.status, 0);
    // The bass of the demo replaced, the rest as it was.
    const fixture::RunResult dump = fixture::run_stydump_args("out.sty", folder.path());
    // A position is beat and ticks: 240 of 480 ticks is 1.48, and 241 falls on the same tick.
    // Velocity 101 is stored as 50 and shown as 100, the bend 0x00 0x48 is 72 * 128 = 9216, and
    // the cut note's 511 ticks are 5 * 96 + 31, shown as 5.31. The marker comes from the conductor
    // track and the PROG from the text event.
    EXPECT_EQ(run_lines(dump.out, "U1 CHORDSEQ 02:"),
              "U1 CHORDSEQ 02: Var1    CV1 BASS\n"
              "  MEASURE 1 at beat of 4/4 * PATTERN 07 * (start)\n"
              "   1.00 C2    V100  1.00\n"
              "   1.00 PROG A11\n"
              "   1.48 CTRL 001 064\n"
              "   1.48 E2    V080  0.48\n"
              "   3.00 PITCH 9216\n"
              "   3.48 AFTT 040\n"
              "   3.48 POLY 040 030\n"
              "  MEASURE 2 at beat of 4/4 \n"
              "   1.00 G2    V064  5.31\n"
              "** END TRACK ** 0\n");
    const fixture::RunResult original = fixture::run_stydump_args("demo.sty", folder.path());
    // The run behind the replaced one has moved in the file as the bass changed its size. Its
    // lines must still be the demo's, which shows that its offset moved with it.
    EXPECT_EQ(run_lines(dump.out, "U1 CHORDSEQ 03:"), run_lines(original.out, "U1 CHORDSEQ 03:"));
    EXPECT_EQ(fixture::run_stydump_args("--check out.sty", folder.path()).out, "");
}


// The demo's export in a folder of the test's own, with the demo as
// demo.sty.
class DemoExport : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::write_file(folder_ / "demo.sty", fixture::demo_file());
        const fixture::RunResult result = fixture::run_stydump_args("--midi out demo.sty", folder_.path());
        // A fatal failure in SetUp keeps the test's body from running, so no test goes on without
        // the exported files.
        ASSERT_EQ(result.status, 0) << result.err;
    }
    fixture::RunResult stybuild(const std::string& args) const {
        // The program runs inside the folder, so tests use relative names and the messages hold no
        // path that differs between machines.
        return fixture::run_stybuild_args(args, folder_.path());
    }
    std::string dump(const std::string& file) const {
        return fixture::run_stydump_args(file, folder_.path()).out;
    }
    Bytes bytes(const std::string& name) const {
        const std::string text = fixture::read_file(folder_ / name);
        return Bytes(text.begin(), text.end());
    }
    void write(const std::string& name, const Bytes& bytes) const { fixture::write_file(folder_ / name, bytes); }

    // GoogleTest makes a new fixture object for each test, so each has its own fresh folder and
    // export, and may overwrite files in it.
    Folder folder_;
};

// Unedited, every file of the export comes back as the demo, byte for
// byte: the element and pattern files in one call, written over the
// original itself, and each part's own file.
TEST_F(DemoExport, AnUneditedExportComesBackIdentical) {
    const std::string all = "out/demo-U01-Var1-CV1.mid out/demo-U01-Var1-CV2.mid out/demo-U01-Intro1-CV2.mid "
                            "out/demo-U01-pattern-00.mid out/demo-U01-pattern-01.mid out/demo-U01-pattern-04.mid "
                            "out/demo-U02-Var1-CV1.mid out/demo-U02-Var2-CV1.mid out/demo-U02-pattern-00.mid";
    // The copy serves as the original and as the output at once: the import must have read all it
    // needs before it replaces the file.
    write("copy.sty", bytes("demo.sty"));
    const fixture::RunResult result = stybuild("--base copy.sty --midi " + all + " -o copy.sty");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(bytes("copy.sty") == fixture::demo_file());
    for (const char* own : {"demo-U01-Var1-CV1-DRUM.mid", "demo-U01-Var1-CV1-BASS.mid", "demo-U01-Var1-CV1-ACC1.mid",
                            "demo-U02-Var1-CV1-ACC2.mid", "demo-U02-Var2-CV1-BASS.mid"}) {
        // Each name says its slot, so no --into is needed. The base is the full demo here, not one
        // with the run emptied; an import that wrote other events in the run's place would show.
        const fixture::RunResult one = stybuild(std::string("--base demo.sty --midi out/") + own + " -o one.sty");
        EXPECT_EQ(one.err, "") << own;
        EXPECT_EQ(one.status, 0) << own;
        EXPECT_TRUE(bytes("one.sty") == fixture::demo_file()) << own;
    }
}

// A note the export cut at the end of its part's last bar keeps the
// original's duration when the run is edited elsewhere: the TIE at 4.00.
TEST_F(DemoExport, ANoteCutAtTheEndKeepsTheOriginalsDuration) {
    Bytes file = bytes("out/demo-U01-Var1-CV1-BASS.mid");
    const Bytes first_note = {0x92, 36, 100};
    const auto at = std::search(file.begin(), file.end(), first_note.begin(), first_note.end());
    // Checked before the write below, which would otherwise go past the end of the vector.
    ASSERT_NE(at, file.end());
    // Only the velocity changes, from 100 to 80. The file keeps its length, so the chunk's length
    // stays right and all other events stay as exported.
    at[2] = 80;
    write("softer.mid", file);
    const fixture::RunResult result = stybuild("--base demo.sty --midi --into U1/Var1/CV1/BASS softer.mid -o out.sty");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    std::string expected = run_lines(dump("demo.sty"), "U1 CHORDSEQ 02:");
    // The old and the new text both have 16 characters. Were the note not in the demo's dump,
    // replace would throw for a position of npos, so the test cannot pass by leaving the text
    // unchanged.
    expected.replace(expected.find("C2    V100  0.90"), 16, "C2    V080  0.90");
    EXPECT_EQ(run_lines(dump("out.sty"), "U1 CHORDSEQ 02:"), expected);
}

// Names of both forms, U1 and U01; a track named by --part; a file of one
// track split by channel.
TEST_F(DemoExport, NamesPartsAndChannelsFindTheirRuns) {
    // The same bytes under the unpadded form of the style's number. The stem before it, "old",
    // plays no part in finding the slot.
    write("old-U1-Var1-CV1-BASS.mid", bytes("out/demo-U01-Var1-CV1-BASS.mid"));
    fixture::RunResult result = stybuild("--base demo.sty --midi old-U1-Var1-CV1-BASS.mid -o out.sty");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(bytes("out.sty") == fixture::demo_file());

    // An element file whose bass track a sequencer renamed, transposed by 2.
    const Bytes conductor = body_of({{0, {0xFF, smf::time_signature_type, 4, 4, 2, 24, 8}}});
    const Bytes bass = body_of({{0, meta(smf::track_name_type, "Bass line")}, {0, {0x92, 38, 100}}, {96, {0x82, 38, 64}}});
    const Bytes drum = body_of({{0, meta(smf::track_name_type, "DRUM")}, {0, {0x99, 36, 100}}, {48, {0x89, 36, 64}}});
    // Messages count tracks from 1 with the conductor as the first, so "Bass line" is track 2 and
    // "DRUM" track 3.
    write("song.mid", smf_file(1, 96, {conductor, bass, drum}));
    result = stybuild("--base demo.sty --midi --into U01/Var1/CV1 song.mid -o out.sty");
    EXPECT_EQ(result.err,
              "stybuild: song.mid: track 2 names no part: name each track by its part (DRUM, PERC, BASS, ACC1, ACC2, "
              "ACC3) or map it with --part \"TRACK NAME=BASS\"; the tracks: 2 \"Bass line\", 3 \"DRUM\"\n");
    EXPECT_EQ(result.status, 1);
    // A track's name is outside text: its controls (ESC, and C1's CSI in
    // UTF-8) reach the terminal inert, as every message's do.
    const Bytes hostile = body_of({{0, meta(smf::track_name_type, "B\x1b[2J\xc2\x9b" "1m")}, {0, {0x92, 38, 100}}});
    // Each control becomes one question mark, ESC as well as the two bytes C2 9B. The literal is
    // split before "1m" because a hex escape takes all hex digits that follow and would swallow
    // the 1.
    write("hostile.mid", smf_file(1, 96, {conductor, hostile}));
    result = stybuild("--base demo.sty --midi --into U01/Var1/CV1 hostile.mid -o out.sty");
    EXPECT_EQ(result.err,
              "stybuild: hostile.mid: track 2 names no part: name each track by its part (DRUM, PERC, BASS, ACC1, "
              "ACC2, ACC3) or map it with --part \"TRACK NAME=BASS\"; the tracks: 2 \"B?[2J?1m\"\n");
    EXPECT_EQ(result.status, 1);
    // The mapping lets the file that was refused above go in unchanged. Both of its tracks now
    // replace their runs, as the dumps of runs 02 and 00 show.
    result = stybuild("--base demo.sty --midi --part \"Bass line=BASS\" --into U01/Var1/CV1 song.mid -o out.sty");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const std::string built = dump("out.sty");
    EXPECT_EQ(run_lines(built, "U1 CHORDSEQ 02:"),
              "U1 CHORDSEQ 02: Var1    CV1 BASS\n   1.00 D2    V100  1.00\n** END TRACK ** 0\n");
    EXPECT_EQ(run_lines(built, "U1 CHORDSEQ 00:"),
              "U1 CHORDSEQ 00: Var1    CV1 DRUM\n   1.00 C2    V100  0.48\n** END TRACK ** 0\n");
    // A part with no track keeps its run.
    EXPECT_EQ(run_lines(built, "U1 CHORDSEQ 03:"), run_lines(dump("demo.sty"), "U1 CHORDSEQ 03:"));

    // The same in one track: DRUM on channel 10, BASS on channel 3.
    write("single.mid", smf_file(0, 96, {body_of({{0, {0xFF, smf::time_signature_type, 4, 4, 2, 24, 8}},
                                                    {0, {0x92, 38, 100}},
                                                    {0, {0x99, 36, 100}},
                                                    {48, {0x89, 36, 64}},
                                                    {48, {0x82, 38, 64}}})}));
    result = stybuild("--base demo.sty --midi --into U1/Var1/CV1 single.mid -o one.sty");
    EXPECT_EQ(result.err, "single.mid: 0x0000: import-channel: U1 Var1 CV1 PERC shares channel 10 with U1 Var1 CV1 "
                          "DRUM in a file of one track: the channel's events go to U1 Var1 CV1 DRUM, and U1 Var1 CV1 "
                          "PERC keeps its run\n");
    EXPECT_EQ(result.status, 0);
    // The single track holds the same two notes, the bass from tick 0 to 96 and the drum from 0 to
    // 48, so splitting it by channel must give the very file that the two named tracks gave.
    EXPECT_TRUE(bytes("one.sty") == bytes("out.sty"));
    // The export's text of a part at tick 0 names the part that the channel gives.
    write("perc.mid", smf_file(0, 96, {body_of({{0, meta(smf::text_type, "PERC: instr=Dr1  volume=100 PAN=CNT")},
                                                  {0, {0x99, 37, 100}},
                                                  {48, {0x89, 37, 64}}})}));
    result = stybuild("--base demo.sty --midi --into U1/Var1/CV1 perc.mid -o perc.sty");
    EXPECT_EQ(result.err, "perc.mid: 0x0000: import-channel: U1 Var1 CV1 DRUM shares channel 10 with U1 Var1 CV1 "
                          "PERC in a file of one track: the channel's events go to U1 Var1 CV1 PERC, and U1 Var1 CV1 "
                          "DRUM keeps its run\n");
    EXPECT_EQ(result.status, 0);
    const std::string perc = dump("perc.sty");
    EXPECT_EQ(run_lines(perc, "U1 CHORDSEQ 01:"),
              "U1 CHORDSEQ 01: Var1    CV1 PERC\n   1.00 C#2   V100  0.48\n** END TRACK ** 0\n");
    // With the channel given to PERC, the drum's run must be the demo's own and not one emptied
    // for want of events.
    EXPECT_EQ(run_lines(perc, "U1 CHORDSEQ 00:"), run_lines(dump("demo.sty"), "U1 CHORDSEQ 00:"));
}

// What is refused, each with its message and status, OUT as it was.
TEST_F(DemoExport, RefusalsNameWhatTheyRefuse) {
    // A 6/4 measure has 6 * 96 = 576 ticks, more than a position can count. The delta times add up
    // to 4 * 127 + 12 = 520 at the last note, which still lies in measure 1 but past 511; the
    // notes before it, at 127 and 381, can be held.
    const Bytes six_four = body_of({{0, {0xFF, smf::time_signature_type, 4, 6, 2, 24, 8}}});
    write("long-measure.mid", smf_file(1, 96, {six_four, body_of({{0, meta(smf::track_name_type, "BASS")},
                                                                   {0x7F, {0x92, 36, 100}},
                                                                   {0x7F, {0x92, 36, 0}},
                                                                   {0x7F, {0x92, 38, 100}},
                                                                   {0x7F, {0x92, 38, 0}},
                                                                   {0x0C, {0x92, 40, 100}},
                                                                   {0x08, {0x82, 40, 0}}})}));
    // The denominator is stored as a power of two, so the 1 stands for halves and the signature is
    // 5/2.
    write("five-two.mid", smf_file(1, 96, {body_of({{0, {0xFF, smf::time_signature_type, 4, 5, 1, 24, 8}}}),
                                           body_of({{0, meta(smf::track_name_type, "BASS")}})}));
    // Spells {"A11":1,"A12":1}. Two words share a program, so the way back from the program to a
    // word has no single answer.
    write("map.json", {'{', '"', 'A', '1', '1', '"', ':', '1', ',', '"', 'A', '1', '2', '"', ':', '1', '}'});
    // The data byte 0 is program 1: the message and the map count programs from 1.
    write("program.mid", smf_file(1, 96, {body_of({}), body_of({{0, {0xC2, 0}}})}));
    // A valid export under a name without a slot. Cases that use it can fail only for the target
    // or the output, not for what the file holds.
    write("noname.mid", bytes("out/demo-U01-Var1-CV1-BASS.mid"));
    const struct {
        const char* args;
        const char* err;
        int status;
    } cases[] = {
        {"--midi --into U1/Var1/CV1/BASS long-measure.mid",
         "stybuild: long-measure.mid: 0x0043: the note E2 lies 520 ticks into measure 1 of U1 Var1 CV1 BASS, past "
         "the 511 a position holds\n", 1},
        {"--midi --into U1/Var1/CV1/BASS five-two.mid",
         "stybuild: five-two.mid: 0x0017: the time signature 5/2 is held by no code of a style (1/4 to 9/4, 1/8 to "
         "16/8, 1/16 to 16/16)\n", 1},
        {"--midi --programs map.json --into U1/Var1/CV1/BASS program.mid",
         "stybuild: program.mid: 0x0023: the map of --programs gives program 1 to several words, A11, A12: no PROG "
         "can stand for it\n", 1},
        {"--midi out/demo-U01-Var1-CV1.mid out/demo-U01-Var1-CV1-BASS.mid",
         "stybuild: out/demo-U01-Var1-CV1.mid and out/demo-U01-Var1-CV1-BASS.mid both give U1 Var1 CV1 BASS: give "
         "each run once\n", 1},
        {"--midi out/demo-U01-pattern-00.mid out/demo-U01-pattern-00.mid",
         "stybuild: out/demo-U01-pattern-00.mid and out/demo-U01-pattern-00.mid both give U1 Pattern 00: give each "
         "run once\n", 1},
        {"--midi noname.mid",
         "stybuild: noname.mid: the name says no slot (STEM-U1-Var1-CV1.mid, STEM-U1-Var1-CV1-BASS.mid, "
         "STEM-U1-pattern-07.mid): name one with --into\n", 1},
        {"--midi --into U3/Var1/CV1 noname.mid", "stybuild: noname.mid: the original holds no style U3\n", 1},
        {"--midi --into U1/Var9/CV1 noname.mid",
         "stybuild: --into U1/Var9/CV1: no slot (U1/Var1/CV1, U1/Var1/CV1/BASS, U1/pattern/07)\n", 1},
        {"--midi --into U1/Var1/CV1/BASS noname.mid -o noname.mid",
         "stybuild: noname.mid: it is the MIDI file noname.mid, which the built file would replace: name another "
         "file\n", 1},
    };
    for (const auto& c : cases) {
        // Written again for each case, so that a case which did replace it cannot affect the next
        // one's check.
        write("out.sty", {'k', 'e', 'p', 't'});
        const std::string args = std::string("--base demo.sty ") + c.args;
        // One case names its own output, the MIDI file itself; the others get out.sty.
        const fixture::RunResult result = stybuild(args.find(" -o ") == std::string::npos ? args + " -o out.sty" : args);
        EXPECT_EQ(result.out, "") << c.args;
        EXPECT_EQ(result.err, c.err) << c.args;
        EXPECT_EQ(result.status, c.status) << c.args;
        EXPECT_EQ(fixture::read_file(folder_ / "out.sty"), "kept") << c.args;
    }
    // Usage errors, status 2.
    const std::string usage = "usage: stybuild [-o OUT] [--repair] [--base ORIGINAL] JSON\n"
                              "       stybuild --base ORIGINAL --midi [--into TARGET] FILE.mid ... -o OUT\n";
    const struct {
        const char* args;
        const char* complaint;
    } usages[] = {
        {"--midi noname.mid -o out.sty", "--midi builds into the original: name it with --base ORIGINAL"},
        {"--base demo.sty --midi noname.mid --into U1/Var1/CV1 -o out.sty",
         "--into names the target of the file behind it, and none follows"},
        {"--into U1/Var1/CV1 doc.json -o out.sty", "--into, --part and --programs are for --midi"},
        {"--base demo.sty --midi -o out.sty", "no MIDI file"},
    };
    for (const auto& u : usages) {
        const fixture::RunResult result = stybuild(u.args);
        // The complaint comes first and the whole usage after it. Status 2 sets a wrong command
        // line apart from an import that was refused, which ends with 1.
        EXPECT_EQ(result.err, "stybuild: " + std::string(u.complaint) + "\n" + usage) << u.args;
        EXPECT_EQ(result.status, 2) << u.args;
    }
}


// A style whose drum run ends in two bytes of no whole event: its runs can
// be laid out again only once --repair drops them, and then the bass comes
// in.
TEST(MidiImport, RepairMendsTheOriginalFirst) {
    const Folder folder;
    Bytes block = fixture::empty_block();
    fixture::put_u8(block, 11, 90);
    fixture::put_u8(block, 12, 19);
    // Three slots, in the order DRUM, PERC, BASS. The last two are empty, so the bass import has
    // to add events to the style and cannot just overwrite some of equal length.
    std::vector<Bytes> runs(3);
    runs[0] = fixture::events({fixture::note_event(0, 36, 50, 48), fixture::end_track_event(0)});
    // These two bytes follow the end-of-track event and are fewer than an event takes, so they
    // form the run's tail.
    runs[0].push_back(0x12);
    runs[0].push_back(0x34);
    fixture::write_file(folder / "base.sty",
                        fixture::style_file({{"Tail", {0, 0, 0}, 0, fixture::style_data(std::move(block), runs)}}));
    fixture::write_file(folder / "bass.mid",
                        smf_file(1, 96, {body_of({}), body_of({{0, {0x92, 38, 100}}, {96, {0x82, 38, 64}}})}));
    const std::string args = " --base base.sty --midi --into U1/Var1/CV1/BASS bass.mid -o out.sty";
    fixture::RunResult result = fixture::run_stybuild_args(args, folder.path());
    // Adding events means laying the style out again, and that is refused while a run has bytes
    // that belong to no event. The message names the way out, which the second call takes.
    EXPECT_EQ(result.err, "stybuild: base.sty: styles[0]: events were added or removed, but the style cannot be laid "
                          "out again as styles[0].chord_sequences[0] has a tail; stybuild --repair lays it out first\n");
    EXPECT_EQ(result.status, 1);
    result = fixture::run_stybuild_args("--repair" + args, folder.path());
    // The repair lists its two changes, which belong together: the style's length falls by the 2
    // bytes dropped, from 1178 to 1176. The import itself lists nothing.
    EXPECT_EQ(result.err, "base.sty: 0x002A: style-end: set the length of style U1 from 1178 to 1176\n"
                          "base.sty: 0x04C8: run-length: dropped the 2 bytes of Var1 CV1 DRUM of style U1 past its "
                          "last whole event\n");
    EXPECT_EQ(result.status, 0);
    const std::string dump = fixture::run_stydump_args("out.sty", folder.path()).out;
    EXPECT_EQ(run_lines(dump, "U1 CHORDSEQ 02:"),
              "U1 CHORDSEQ 02: Var1    CV1 BASS\n   1.00 D2    V100  1.00\n** END TRACK ** 0\n");
    EXPECT_EQ(fixture::run_stydump_args("--check out.sty", folder.path()).out, "");
}


// With the map the export was given, the Bank Select and Program Change of
// the parts' sounds are known as theirs and those of PROG events become
// PROG again; without it, they are listed as left out.
TEST_F(DemoExport, ProgramChangesComeBackThroughTheMap) {
    const std::string map = "{\"A52\": 34, \"Dr1\": {\"program\": 1, \"bank\": 15360}}";
    write("map.json", Bytes(map.begin(), map.end()));
    // Exported into a folder of its own, apart from SetUp's export in out, which was made without
    // a map.
    ASSERT_EQ(fixture::run_stydump_args("--programs map.json --midi mapped demo.sty", folder_.path()).status, 0);
    fixture::RunResult result = stybuild("--base demo.sty --midi --programs map.json mapped/demo-U01-Var1-CV1.mid -o out.sty");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(bytes("out.sty") == fixture::demo_file());
    // The same export read without the map: the program numbers can no longer be turned into
    // words, and the import still succeeds.
    result = stybuild("--base demo.sty --midi mapped/demo-U01-Var1-CV1-BASS.mid -o out.sty");
    EXPECT_EQ(result.err, "mapped/demo-U01-Var1-CV1-BASS.mid: 0x0091: import-program: 2 program changes of U1 Var1 CV1 "
                          "BASS that no program word stands for (a map of --programs gives them one): left out\n");
    EXPECT_EQ(result.status, 0);
    std::string expected = run_lines(dump("demo.sty"), "U1 CHORDSEQ 02:");
    // Of the two program changes listed, only one was a PROG event of the run, so one line is
    // missing; the other belonged to the part's sound. The 1 taken from sizeof is the literal's
    // closing zero. If the line were not there, erase would throw.
    expected.erase(expected.find("   1.00 PROG A52\n"), sizeof "   1.00 PROG A52\n" - 1);
    EXPECT_EQ(run_lines(dump("out.sty"), "U1 CHORDSEQ 02:"), expected);
}


// The reader alone: each file's events as "TICK kind bytes", one a line, or
// its fault.
std::string read_all(const Bytes& file) {
    const FileBytes bytes(std::span<const std::uint8_t>(file.data(), file.size()));
    smf::Reader reader(bytes);
    smf::Header header;
    std::string error;
    // Without a header there are no events to show, so the fault stands alone.
    if (!reader.read_header(header, error)) return error;
    std::string text = printed("format %u, %u tracks, division %u\n", header.format, header.tracks, header.division);
    smf::ReadEvent event;
    // next_track and next_event return false both at the end and at a fault; only the error tells
    // which it was. That is why it is looked at after each track and once more after the last.
    while (reader.next_track(error)) {
        text += "track\n";
        while (reader.next_event(event, error)) {
            if (event.kind == smf::EventKind::channel) {
                text += printed("%llu channel %02X %02X %02X\n", static_cast<unsigned long long>(event.tick),
                                event.status, event.data1, event.data2);
            } else {
                // Shows the length that the file states beside the number of bytes the reader
                // kept, as the two differ for long events and for SysEx.
                text += printed("%llu %s %02X of %u bytes, %zu kept\n", static_cast<unsigned long long>(event.tick),
                                event.kind == smf::EventKind::meta ? "meta" : "sysex", event.type, event.length,
                                event.data.size());
            }
        }
        // The events read before the fault stay in the text, so a case also checks how far the
        // reader came.
        if (!error.empty()) return text + error;
    }
    return error.empty() ? text : text + error;
}

TEST(SmfReader, ReadsWhatAFileHoldsAndNamesWhereItBreaks) {
    const Bytes long_text(300, 'x');
    Bytes long_meta = {0x00, 0xFF, 0x01, 0x82, 0x2C};  // 300 bytes of text
    // The length bytes 0x82 0x2C are 2 * 128 + 44 = 300, more than the 255 bytes the reader is
    // expected to keep. The events behind it must still be found, so the rest has to be skipped by
    // the stated length.
    long_meta.insert(long_meta.end(), long_text.begin(), long_text.end());
    const struct {
        const char* what;
        Bytes file;
        const char* read;
    } cases[] = {
        {"a chunk of another type is passed over, a long meta event kept in part",
         joined({header_chunk(1, 1, 480), {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2},
                 track_of(joined({long_meta, {0x81, 0x00, 0x90, 60, 1, 0x40, 60, 0}, {0x00, 0xF0, 1, 0xF7}}))}),
         "format 1, 1 tracks, division 480\ntrack\n0 meta 01 of 300 bytes, 255 kept\n"
         "128 channel 90 3C 01\n192 channel 90 3C 00\n192 sysex 00 of 1 bytes, 0 kept\n"},
        {"a header of fewer than 6 bytes", {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 1, 0, 1},
         "0x0004: the header chunk holds 4 bytes, fewer than its 6"},
        {"a format 0 file of two tracks", joined({header_chunk(0, 2, 96), track_of(end_of_track)}),
         "0x000A: format 0 holds one track, and the header counts 2"},
        {"a delta time of five bytes", joined({header_chunk(1, 1, 96), track_of({0x81, 0x81, 0x81, 0x81, 0x01, 0x90})}),
         "format 1, 1 tracks, division 96\ntrack\n0x0016: a delta time is longer than four bytes"},
        {"a data byte of 128", joined({header_chunk(1, 1, 96), track_of({0x00, 0x90, 0x3C, 0x80})}),
         "format 1, 1 tracks, division 96\ntrack\n0x0017: a channel message with a data byte of 128 or more"},
        {"a system message", joined({header_chunk(1, 1, 96), track_of({0x00, 0xF2, 0x00, 0x00})}),
         "format 1, 1 tracks, division 96\ntrack\n0x0017: the system message 0xF2 has no place in a file"},
        {"a meta event past its chunk", joined({header_chunk(1, 1, 96), track_of({0x00, 0xFF, 0x01, 0x10, 'a'})}),
         "format 1, 1 tracks, division 96\ntrack\n0x001A: a meta event's data of 16 bytes runs past the end of its "
         "track chunk at 0x001B"},
        {"a message cut by its chunk", joined({header_chunk(1, 1, 96), track_of({0x00, 0x90, 0x3C})}),
         "format 1, 1 tracks, division 96\ntrack\n0x0017: the track chunk ends inside a channel message"},
        {"fewer tracks than counted", joined({header_chunk(1, 2, 96), track_of(end_of_track)}),
         "format 1, 2 tracks, division 96\ntrack\n0 meta 2F of 0 bytes, 0 kept\n"
         "0x001A: the file ends before its last 1 track chunks, which the header counts"},
        {"a division of 0", header_chunk(1, 1, 0), "0x000C: a division of 0 ticks per quarter note"},
    };
    // In the first case the times add up: 0x81 0x00 is 128, and 0x40 more gives 192, where a note
    // under running status keeps the status 90. That track has no end-of-track event and ends with
    // its chunk. A chunk of another type does not count towards the header's tracks.
    for (const auto& c : cases) EXPECT_EQ(read_all(c.file), c.read) << c.what;
}

}  // namespace
}  // namespace sty
