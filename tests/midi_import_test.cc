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
#include "format/printed.h"
#include "midi/midi.h"
#include "midi/style_files.h"
#include "midi/smf.h"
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
        if (line.size() > 4 && line.substr(line.size() - 4) == ".mid") exported.files.push_back(line);
    }
    return exported;
}

// The offsets of the export's listings, "t.sty: 0x04D0: code: ...".
std::vector<std::int64_t> listed_offsets(const std::string& listed) {
    std::vector<std::int64_t> offsets;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(": 0x");
        if (at != std::string::npos) offsets.push_back(std::stoll(line.substr(at + 4), nullptr, 16));
    }
    return offsets;
}

// TEMPORARY, until the export lists every loss of its own (duration 0,
// notes cut by the next of their pitch, program bits, OTHER records, END
// TRACK's value, MEASURE markers without flags, unused bits): whether the
// run holds one that the export does not list yet. Remove this check once
// the export lists them; the selection by its listings is then exact.
bool has_loss_not_yet_listed(const std::vector<SeqEventValue>& events, std::uint8_t tact) {
    // A note the export cuts: at the end of the last bar, or by the next of its pitch.
    midi::RunSource source;
    source.events = events;
    source.tact = tact;
    const midi::RunTrack track = midi::convert_run(source);
    std::map<std::uint32_t, std::uint32_t> on_tick;  // by the event's place in the run
    for (const smf::TimedEvent& event : track.events) {
        const std::uint8_t message = event.bytes[0] & 0xF0;
        if (message == smf::note_on_status) on_tick[event.order] = event.tick;
        if (message == smf::note_off_status && event.tick - on_tick[event.order] != events[event.order].duration) {
            return true;
        }
    }
    if (events.empty() || events.back().kind != EventKind::end_track) return true;
    std::map<std::pair<int, int>, int> sounding_until;  // (measure, pitch) to the end of the last note
    int measure = 0;
    std::set<int> measures_with_events;
    std::vector<int> markers;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const SeqEventValue& e = events[i];
        if (e.spare != 0) return true;
        switch (e.kind) {
            case EventKind::other: return true;
            case EventKind::end_track:
                if (i + 1 != events.size() || e.value != 0) return true;
                break;
            case EventKind::measure:
                measure = e.measure;
                if (!e.has_pattern && e.data1 != 0) return true;
                if (!e.has_pattern && !e.start) markers.push_back(measure);
                break;
            case EventKind::note: {
                if (e.duration == 0) return true;
                measures_with_events.insert(measure);
                int& until = sounding_until[{measure, e.note}];
                if (until > e.tick) return true;
                until = e.tick + e.duration;
                break;
            }
            case EventKind::program:
                if (parse_program_text(program_text(static_cast<std::int16_t>(e.value))).value != e.value) return true;
                measures_with_events.insert(measure);
                break;
            default:
                measures_with_events.insert(measure);
                break;
        }
    }
    for (const int m : markers) {
        if (measures_with_events.count(m) == 0) return true;
    }
    return false;
}

// A run of a laid-out file: where it lies and its events.
struct CorpusRun {
    int style = 0;
    std::uint8_t tact = 0;  // the code it starts in
    std::size_t word = 0;
    Span span;
    std::vector<SeqEventValue> events;
};

std::vector<CorpusRun> runs_of(const FileLayout& layout) {
    std::vector<CorpusRun> runs;
    for (const StyleLayout& style : layout.styles) {
        if (!style.has_offsets) continue;
        for (const RunLayout& run : style_runs(layout, style)) {
            CorpusRun& r = runs.emplace_back();
            r.style = style.index;
            r.word = run.word();
            const StyleParameters parameters = style_block(layout, style).parameters;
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
    FileLayout layout;
    EXPECT_TRUE(lay_out_bytes(file, layout));
    StyleDocument document = document_of_layout(layout, "t.sty");
    for (DocStyle& s : document.styles) {
        if (s.index != style) continue;
        for (DocRun& run : s.runs) {
            if (words.count(run.word()) != 0) run.bytes.clear();
        }
    }
    Bytes built;
    std::string error;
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

Imported import_files(const std::string& base, const std::vector<MidiInput>& inputs) {
    MidiImport import;
    import.base = base.c_str();
    import.inputs = inputs;
    Imported result;
    std::vector<Change> changes;
    result.listed = fixture::memory_text(
        [&](std::FILE* err) { result.ok = import_midi(import, result.file, changes, err, result.error); });
    return result;
}

// The slot words of an export's file name: "U01-Var1-CV1-BASS".
std::string slot_of(const std::string& file) {
    return file.substr(2, file.size() - 6);
}

// Identity from the MIDI alone: every run and element file of the clean
// corpus whose export listed no loss, imported into the file with its runs
// emptied, gives the file back byte for byte; so do all such element and
// pattern files of a style in one call.
TEST(MidiImport, TheCleanCorpusComesBackFromItsMidiAlone) {
    const Folder folder;
    int runs_checked = 0;
    int elements_checked = 0;
    int styles_checked = 0;
    int skipped_for_losses_not_yet_listed = 0;
    for (const auto& [name, file] : fixture::generated_corpus()) {
        if (!fixture::check_of(file).empty()) continue;
        FileLayout layout;
        if (!lay_out_bytes(file, layout)) continue;
        SCOPED_TRACE(name);
        const std::string out = folder / "out";
        std::filesystem::remove_all(out);
        const Exported exported = export_to(file, out);
        const std::vector<std::int64_t> listed = listed_offsets(exported.listed);
        // A run is lossless when no listing lies in it or in its style's block.
        const std::vector<CorpusRun> runs = runs_of(layout);
        const auto lossless = [&](const CorpusRun& run) {
            const StyleLayout& style = layout.styles[static_cast<std::size_t>(run.style)];
            for (const std::int64_t at : listed) {
                if (at >= run.span.offset && at < run.span.end()) return false;
                if (at >= style.start && at < style.start + static_cast<std::int64_t>(StyleBlock::size)) return false;
            }
            return true;
        };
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
        std::map<int, std::vector<std::string>> whole_files;  // by style: element and pattern files
        std::map<int, std::set<std::size_t>> whole_words;
        for (const std::string& midi_file : exported.files) {
            const std::string slot = slot_of(midi_file);
            std::set<std::size_t> words;
            int style = -1;
            bool clean = true;
            if (const CorpusRun* run = run_named(slot); run != nullptr) {
                words.insert(run->word);
                style = run->style;
                clean = lossless(*run);
                if (clean && has_loss_not_yet_listed(run->events, run->tact)) {
                    ++skipped_for_losses_not_yet_listed;
                    clean = false;
                }
                if (clean) {
                    fixture::write_file(base, emptied(file, style, words));
                    const Imported imported = import_files(base, {{out + "/" + midi_file, ""}});
                    ASSERT_EQ(imported.error, "") << midi_file;
                    EXPECT_EQ(imported.listed, "") << midi_file;
                    EXPECT_TRUE(imported.file == file) << midi_file;
                    ++runs_checked;
                }
                if (run_kind_of(static_cast<int>(run->word)) == RunKind::chord_sequence) continue;
            } else {
                // An element file: the runs of its parts that have a file of their own.
                for (const std::string& other : exported.files) {
                    if (other.size() <= midi_file.size() || other.compare(0, midi_file.size() - 4, midi_file, 0, midi_file.size() - 4) != 0) continue;
                    const CorpusRun* part = run_named(slot_of(other));
                    if (part == nullptr || other[midi_file.size() - 4] != '-') continue;
                    words.insert(part->word);
                    style = part->style;
                    if (!lossless(*part)) clean = false;
                    if (clean && has_loss_not_yet_listed(part->events, part->tact)) {
                        ++skipped_for_losses_not_yet_listed;
                        clean = false;
                    }
                }
                if (style < 0) continue;
                if (clean) {
                    fixture::write_file(base, emptied(file, style, words));
                    const Imported imported = import_files(base, {{out + "/" + midi_file, ""}});
                    ASSERT_EQ(imported.error, "") << midi_file;
                    EXPECT_EQ(imported.listed, "") << midi_file;
                    EXPECT_TRUE(imported.file == file) << midi_file;
                    ++elements_checked;
                }
            }
            if (!clean) continue;
            whole_files[style].push_back(out + "/" + midi_file);
            whole_words[style].insert(words.begin(), words.end());
        }
        for (const auto& [style, files] : whole_files) {
            if (files.size() < 2) continue;
            fixture::write_file(base, emptied(file, style, whole_words[style]));
            std::vector<MidiInput> inputs;
            for (const std::string& f : files) inputs.push_back({f, ""});
            const Imported imported = import_files(base, inputs);
            ASSERT_EQ(imported.error, "") << style;
            EXPECT_TRUE(imported.file == file) << "all files of U" << style + 1;
            ++styles_checked;
        }
    }
    std::printf("identity: %d runs, %d element files, %d styles in one call; %d runs skipped for losses the export "
                "does not list yet\n", runs_checked, elements_checked, styles_checked, skipped_for_losses_not_yet_listed);
    EXPECT_GT(runs_checked, 20);
    EXPECT_GT(elements_checked, 5);
    EXPECT_GT(styles_checked, 2);
}

}  // namespace
}  // namespace sty
