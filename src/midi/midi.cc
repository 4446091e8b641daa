#include "midi/midi.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sty/format/format.h>
#include <sty/record/record.h>

#include "format/inert_text.h"
#include "format/printed.h"
#include "json/writer.h"
#include "midi/style_files.h"
#include "model/model.h"
#include "model/selection.h"
#include "output/output.h"

namespace sty {

namespace {


// The style's name, when it is plain text, for the names of its files and
// tracks. Empty otherwise.
std::string text_style_name(const FileLayout& layout, int index) {
    const StyleName name = style_name_of(layout, index);
    return name.plain() ? std::string(name.text()) : std::string();
}

// Why a run that is not decoded is left out.
const char* left_out_reason(RunDamage damage) {
    switch (damage) {
        case RunDamage::negative_position: return "it would start before the start of the file";
        case RunDamage::wrapped: return "the next offset is smaller than its own, so its length wrapped";
        case RunDamage::in_block: return "it starts inside the parameter block";
        case RunDamage::past_style: return "it reaches past the end of the style's data";
        case RunDamage::past_end: return "it reaches past the end of the file";
        case RunDamage::none:
        case RunDamage::held: break;
    }
    return "its bytes are held by another structure";
}

// The list of what one export wrote, behind the stem.
constexpr const char* file_list_suffix = ".midi-files.json";

// A name as a JSON string, or, when it is not valid UTF-8, as {"hex": ...}:
// no byte of it is lost.
void append_name(std::string& out, std::string_view name) {
    if (append_json_string(out, name)) return;
    constexpr char digits[] = "0123456789ABCDEF";
    out += "{\"hex\": \"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0xFu];
    }
    out += "\"}";
}

// Every run of a style whose bytes can be read, and the style's settings,
// as the MIDI files take them.
midi::StyleSource style_source(const FileLayout& layout, const StyleLayout& style) {
    midi::StyleSource source;
    source.index = style.index;
    source.name = text_style_name(layout, style.index);
    source.start = style.start;
    source.parameters = style_block(layout, style).parameters;
    std::vector<RunLayout> runs = style_runs(layout, style);
    for (const RunLayout& run : runs) {
        midi::StyleRun& item = source.runs.emplace_back();
        item.kind = run.kind;
        item.index = run.index;
        item.offset = run.span.offset;
        if (const RunDamage damage = run_damage(layout, style, run); damage != RunDamage::none) {
            const std::int64_t word_at = style.start + static_cast<std::int64_t>(StyleBlock::offset_table + 2 * run.word());
            if (run.span.offset < 0) item.offset = word_at;
            item.left_out = left_out_reason(damage);
            continue;
        }
        item.tail = run.tail_length;
    }
    source.events_of = [&layout, runs = std::move(runs)](std::size_t place, std::vector<SeqEventValue>& events) {
        const RunLayout& run = runs[place];
        events.reserve(static_cast<std::size_t>(run.in_file) / SeqEvent::size);
        for_each_event(layout, run, [&events](const RunEvent& event) { events.push_back(event.value); });
    };
    return source;
}

// With a choice of styles, only the styles it flags are exported.
bool is_chosen(const std::vector<bool>* chosen, const StyleLayout& style) {
    return is_shown(chosen, style.index);
}

class Exporter : public midi::FileSink {
public:
    Exporter(const FileLayout& layout, const char* file_name, std::FILE* out, std::FILE* err,
             const std::vector<bool>* chosen)
        : layout_(layout), file_name_(file_name), shown_name_(inert_text(file_name)), out_(out), err_(err),
          chosen_(chosen) {}

    bool write(const char* folder, const midi::ProgramMap* programs) {
        std::string error;
        if (!output_.open(folder, error)) {
            std::fprintf(err_, "stydump: cannot make %s: %s\n", inert_text(folder).c_str(), error.c_str());
            return false;
        }
        folder_ = folder;
        const midi::ExportNames names = midi::export_names(file_name_);
        midi::ProgramUse use{programs, {}};
        bool exported = true;
        for (const StyleLayout& style : layout_.styles) {
            if (!is_chosen(chosen_, style)) continue;
            if (!style.has_offsets) {
                const std::int64_t entry = layout_.entries[static_cast<std::size_t>(style.index)].span.offset;
                list({style.start < 0 ? entry : style.start, ReportCode::midi_style_left_out,
                      printed("the parameter block of %s is not wholly in the file: its runs are unknown and left out",
                              style_label(style.index).c_str())});
                continue;
            }
            exported = midi::export_style(style_source(layout_, style), names, use, *this);
            if (!exported) break;
        }
        // Also after a failure: the list then names what was written before it.
        const bool listed = write_file_list(names);
        return exported && listed && !left_alone_;
    }

    void list(const midi::Omission& omission) override { print_report(err_, shown_name_.c_str(), omission); }

    // A file is replaced whole or not at all. A name in the folder that is
    // not a regular file (a link, a FIFO, a device, a folder) is left alone
    // and listed, and the export goes on.
    midi::Saved save(const std::string& file, const smf::Bytes& bytes, std::int64_t offset,
                     const std::string& subject) override {
        const std::string path = (std::filesystem::path(folder_) / file).string();
        std::string detail;
        const OutputFolder::Result saved = output_.write(file.c_str(), bytes.data(), bytes.size(), detail);
        if (saved == OutputFolder::Result::failed) {
            std::fprintf(err_, "stydump: cannot write %s: %s\n", inert_text(path).c_str(), detail.c_str());
            return midi::Saved::failed;
        }
        if (saved == OutputFolder::Result::left_alone) {
            left_alone_ = true;
            list({offset, ReportCode::midi_not_regular,
                  path + " is " + detail + " and is left alone: " + subject + " is not written"});
            return midi::Saved::left_alone;
        }
        if (std::fprintf(out_, "%s\n", file.c_str()) < 0) note_failed_write(out_);
        written_.push_back(file);
        return midi::Saved::written;
    }

private:
    // STEM.midi-files.json, replaced as the MIDI files are: two inputs of
    // one stem replace each other's list as they replace each other's files.
    bool write_file_list(const midi::ExportNames& names) {
        std::vector<std::string> styles;
        if (chosen_ != nullptr) {
            for (std::size_t i = 0; i < chosen_->size(); ++i) {
                if ((*chosen_)[i]) styles.push_back(midi::file_label(static_cast<int>(i)));
            }
        }
        const std::string text = file_list_text(file_name_, chosen_ != nullptr ? &styles : nullptr, written_);
        const std::string file = names.stem + file_list_suffix;
        const std::string path = (std::filesystem::path(folder_) / file).string();
        std::string detail;
        const OutputFolder::Result saved =
            output_.write(file.c_str(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), detail);
        if (saved == OutputFolder::Result::failed) {
            std::fprintf(err_, "stydump: cannot write %s: %s\n", inert_text(path).c_str(), detail.c_str());
            return false;
        }
        if (saved == OutputFolder::Result::left_alone) {
            std::fprintf(err_, "stydump: %s is %s and is left alone: the list of the files written is not written\n",
                         inert_text(path).c_str(), detail.c_str());
            return false;
        }
        std::fprintf(out_, "%s\n", file.c_str());
        return true;
    }

    const FileLayout& layout_;
    const char* file_name_;
    std::string shown_name_;  // the file's name in the listings, inert
    std::FILE* out_;
    std::FILE* err_;
    const std::vector<bool>* chosen_;
    std::string folder_;
    OutputFolder output_;
    bool left_alone_ = false;
    std::vector<std::string> written_;  // the names of the files written, in their order
};

// The program words a file uses, in the order of first use, and what uses
// each. So that a hostile file cannot make the lists grow without end, each
// keeps its first uses and counts the rest.
class ProgramWords {
public:
    void sound(const std::string& word, std::string user) { add(word_of(word).sounds, std::move(user), -1); }
    // The events of one run are one use of each of their words.
    void start_run() { ++run_; }
    void event(const std::string& word, std::string user) { add(word_of(word).events, std::move(user), run_); }

    // The map, every word to null; the words no map can name are left out.
    void print_map(std::FILE* out) const {
        std::string text = "{";
        bool first = true;
        for (const Word& word : words_) {
            if (!midi::is_program_text(word.text)) continue;
            text += first ? "\n  \"" : ",\n  \"";
            text += word.text + "\": null";
            first = false;
        }
        text += first ? "}\n" : "\n}\n";
        std::fputs(text.c_str(), out);
    }

    // "A52: sound of U1 BASS, U2 BASS; PROG in U1 Var1 CV1 BASS"
    void print_uses(std::FILE* err) const {
        for (const Word& word : words_) {
            std::string line = word.text + ":";
            if (!word.sounds.names.empty()) line += " sound of " + joined(word.sounds);
            if (!word.sounds.names.empty() && !word.events.names.empty()) line += ";";
            if (!word.events.names.empty()) line += " PROG in " + joined(word.events);
            if (!midi::is_program_text(word.text)) line += "; no program of a map: left out of it";
            std::fprintf(err, "%s\n", line.c_str());
        }
    }

private:
    static constexpr std::size_t kept_uses = 20;

    struct Uses {
        std::vector<std::string> names;  // the first kept_uses
        std::size_t more = 0;            // the uses behind them
        std::int64_t last_run = -1;      // the run of the last event use, met once
    };
    struct Word {
        std::string text;
        Uses sounds;
        Uses events;
    };

    Word& word_of(const std::string& text) {
        for (Word& word : words_) {
            if (word.text == text) return word;
        }
        words_.push_back({text, {}, {}});
        return words_.back();
    }

    // run: the run of an event, so that the events of one run are one use;
    // negative for a sound.
    static void add(Uses& uses, std::string user, std::int64_t run) {
        if (run >= 0) {
            if (uses.last_run == run) return;
            uses.last_run = run;
        }
        if (uses.names.size() < kept_uses) {
            uses.names.push_back(std::move(user));
        } else {
            ++uses.more;
        }
    }

    static std::string joined(const Uses& uses) {
        std::string text;
        for (const std::string& name : uses.names) text += (text.empty() ? "" : ", ") + name;
        if (uses.more > 0) text += printed(" and %zu more", uses.more);
        return text;
    }

    // At most one for each 16-bit word, and far fewer: its three characters.
    std::vector<Word> words_;
    std::int64_t run_ = 0;
};

// The words of one style: the sounds of its parts that have a run, then
// those of its PROG events.
void collect_words(const FileLayout& layout, const StyleLayout& style, ProgramWords& words) {
    const midi::StyleSource source = style_source(layout, style);
    const std::string label = printed("U%d", style.index + 1);
    std::array<bool, StyleBlock::part_count> has_run{};
    for (const midi::StyleRun& run : source.runs) {
        if (run.kind == RunKind::chord_sequence && run.left_out == nullptr) {
            has_run[static_cast<std::size_t>(chord_sequence_part(run.index))] = true;
        }
    }
    for (std::size_t part = 0; part < has_run.size(); ++part) {
        if (!has_run[part]) continue;
        const char* word = program_text(static_cast<std::int16_t>(source.parameters.sounds[part].instr));
        words.sound(word, label + " " + part_name(static_cast<Part>(part)));
    }
    std::vector<SeqEventValue> events;
    for (std::size_t place = 0; place < source.runs.size(); ++place) {
        const midi::StyleRun& run = source.runs[place];
        if (run.left_out != nullptr) continue;
        events.clear();
        source.events_of(place, events);
        words.start_run();
        for (const SeqEventValue& event : events) {
            if (event.kind != EventKind::program) continue;
            words.event(program_text(static_cast<std::int16_t>(event.value)),
                        label + " " + midi::run_label(run.kind, run.index));
        }
    }
}

}  // namespace

std::string file_list_text(const std::string& source, const std::vector<std::string>* styles,
                           const std::vector<std::string>& files) {
    std::string text = "{\n  \"source\": ";
    append_name(text, source);
    text += ",\n  \"styles\": ";
    if (styles == nullptr) {
        text += "\"all\"";
    } else {
        text += '[';
        for (std::size_t i = 0; i < styles->size(); ++i) {
            if (i > 0) text += ", ";
            append_name(text, (*styles)[i]);
        }
        text += ']';
    }
    text += ",\n  \"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        text += i > 0 ? ",\n    " : "\n    ";
        append_name(text, files[i]);
    }
    text += files.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

std::vector<Report> midi_run_losses(const FileLayout& layout, const StyleLayout& style, RunKind kind, int index,
                                    const char* file_name, const midi::ProgramMap* programs) {
    if (!style.has_offsets) return {};
    const midi::StyleSource source = style_source(layout, style);
    const midi::ExportNames names = midi::export_names(file_name);
    midi::ProgramUse use{programs, {}};
    for (const midi::StyleRun& run : source.runs) {
        if (run.kind != kind || run.index != index) continue;
        if (run.left_out != nullptr) {
            return {{run.offset, ReportCode::midi_run_left_out,
                     printed("U%d %s is left out: %s", style.index + 1, midi::run_label(kind, index).c_str(),
                             run.left_out)}};
        }
        return midi::run_losses(midi::style_run_source(source, run, names, use));
    }
    return {};
}

bool write_program_template(std::FILE* stream, const char* file_name, std::FILE* out, std::FILE* err,
                            const std::vector<bool>* chosen) {
    const FileBytes bytes(stream);
    FileLayout layout;
    const bool is_style_file = lay_out(bytes, layout);
    const auto read_failed = [&bytes, file_name, err] {
        if (bytes.error() != 0) std::fprintf(err, "%s: %s\n", inert_text(file_name).c_str(), std::strerror(bytes.error()));
        return bytes.error() != 0;
    };
    if (read_failed()) return false;
    if (!is_style_file) {
        print_not_a_style_file(err, file_name);
        return false;
    }
    ProgramWords words;
    for (const StyleLayout& style : layout.styles) {
        if (is_chosen(chosen, style) && style.has_offsets) collect_words(layout, style, words);
    }
    // Nothing is printed of a file that could not be read whole.
    if (read_failed()) return false;
    words.print_map(out);
    words.print_uses(err);
    return true;
}

bool export_midi(std::FILE* stream, const char* file_name, const char* folder, std::FILE* out, std::FILE* err,
                 const midi::ProgramMap* programs, const std::vector<bool>* chosen) {
    const FileBytes bytes(stream);
    FileLayout layout;
    const bool is_style_file = lay_out(bytes, layout);
    // A read that failed inside the file is no end of it: nothing is
    // exported from a layout that misses bytes, nor reported as complete.
    const auto read_failed = [&bytes, file_name, err] {
        if (bytes.error() != 0) std::fprintf(err, "%s: %s\n", inert_text(file_name).c_str(), std::strerror(bytes.error()));
        return bytes.error() != 0;
    };
    if (read_failed()) return false;
    if (!is_style_file) {
        print_not_a_style_file(err, file_name);
        return false;
    }
    const bool written = Exporter(layout, file_name, out, err, chosen).write(folder, programs);
    return !read_failed() && written;
}

}  // namespace sty
