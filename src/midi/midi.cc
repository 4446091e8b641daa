#include "midi/midi.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sty/format/format.h>
#include <sty/record/record.h>

#include "format/printed.h"
#include "midi/run_file.h"
#include "model/model.h"
#include "output/output.h"

namespace sty {

namespace {


constexpr int tempo_base = 30;
constexpr int drum_part = 0;
// Channels counted from 0: the tenth is the one receivers play drum kits on.
constexpr std::uint8_t drum_channel = 9;
constexpr std::uint8_t pattern_channel = 0;
// The program word's bank bits, and their value for the drum kits Dr1 to Dr8.
constexpr std::uint16_t bank_bits = 0x340;
constexpr std::uint16_t drum_bank = 0x200;

bool is_drum_kit(std::uint16_t program) {
    return (program & bank_bits) == drum_bank;
}

// The drum part, and any part that plays a drum kit, on the drum channel;
// every other part on its own channel, numbered as the parts are from
// channel 1 (PERC 2, BASS 3, ACC1 4, ACC2 5, ACC3 6).
std::uint8_t part_channel(int part, const PartSound& sound) {
    if (part == drum_part || is_drum_kit(sound.instr)) return drum_channel;
    return static_cast<std::uint8_t>(part);
}

// The words of a chord sequence's name: "Var1", "CV1", "DRUM".
std::vector<std::string> chord_sequence_words(int index) {
    std::vector<std::string> words;
    const std::string label = cv_label(static_cast<std::int16_t>(index / parts_per_chord_variation));
    for (std::size_t at = 0; at < label.size();) {
        const std::size_t space = label.find(' ', at);
        const std::size_t end = space == std::string::npos ? label.size() : space;
        if (end > at) words.push_back(label.substr(at, end - at));
        at = end + 1;
    }
    words.emplace_back(part_text(static_cast<std::int16_t>(index % parts_per_chord_variation)));
    return words;
}

std::string joined(const std::string& style, const std::vector<std::string>& words, char separator) {
    std::string text = style;
    for (const std::string& word : words) text += separator + word;
    return text;
}

// "U1 Var1 CV1 DRUM" or "U1 Pattern 07": the track's name.
std::string track_name(const std::string& style, RunKind kind, int index) {
    if (kind == RunKind::pattern) return printed("%s Pattern %02d", style.c_str(), index);
    return joined(style, chord_sequence_words(index), ' ');
}

// "U1-Var1-CV1-DRUM.mid" or "U1-pattern-07.mid": made of fixed labels alone,
// so that nothing in the style file can lead it out of the folder.
std::string file_name(const std::string& style, RunKind kind, int index) {
    if (kind == RunKind::pattern) return printed("%s-pattern-%02d.mid", style.c_str(), index);
    return joined(style, chord_sequence_words(index), '-') + ".mid";
}

// Why a run that is not decoded is left out, in the order the layout's
// rules damage a run.
const char* left_out_reason(const StyleLayout& style, const RunLayout& run, std::int64_t file_size) {
    if (run.span.offset < 0) return "it would start before the start of the file";
    if (run.out_of_order) return "the next offset is smaller than its own, so its length wrapped";
    if (style.offsets.words[run.word] < StyleBlock::size) return "it starts inside the parameter block";
    if (run.span.end() > style.start + style.len) return "it reaches past the end of the style's data";
    if (run.span.end() > file_size) return "it reaches past the end of the file";
    return "its bytes are held by another structure";
}

class Exporter {
public:
    Exporter(const FileBytes& bytes, const FileLayout& layout, const char* file_name, std::FILE* out,
             std::FILE* err)
        : bytes_(bytes), layout_(layout), file_name_(file_name), out_(out), err_(err) {}

    // False when a file cannot be written or a name was left alone.
    bool write(const char* folder) {
        std::string error;
        if (!output_.open(folder, error)) {
            std::fprintf(err_, "stydump: cannot make %s: %s\n", folder, error.c_str());
            return false;
        }
        folder_ = folder;
        for (const StyleLayout& style : layout_.styles) {
            if (!write_style(style)) return false;
        }
        return !left_alone_;
    }

private:
    void list(std::int64_t offset, const char* code, const std::string& sentence) {
        std::fprintf(err_, "%s: 0x%04llX: %s: %s\n", file_name_, static_cast<unsigned long long>(offset), code,
                     sentence.c_str());
    }

    bool write_style(const StyleLayout& style) {
        const std::string label = printed("U%d", style.index + 1);
        if (!style.has_offsets) {
            const std::int64_t entry = layout_.entries[static_cast<std::size_t>(style.index)].span.offset;
            list(style.start < 0 ? entry : style.start, "midi-style-left-out",
                 printed("the parameter block of style %s is not wholly in the file: its runs are unknown and left out",
                         label.c_str()));
            return true;
        }
        std::uint8_t block[StyleBlock::size];
        bytes_.read(style.start, sizeof block, block);
        const StyleParameters parameters = decode_style_parameters(block);
        for (const RunLayout& run : style_runs(layout_, style)) {
            const std::string name = track_name(label, run.kind, run.index);
            if (run_holding(layout_, style, run) != Holding::decoded) {
                const std::int64_t word_at =
                    style.start + static_cast<std::int64_t>(StyleBlock::offset_table + 2 * run.word);
                list(run.span.offset < 0 ? word_at : run.span.offset, "midi-run-left-out",
                     name + " is left out: " + left_out_reason(style, run, layout_.size));
                continue;
            }
            if (!write_run(style, parameters, run, name, file_name(label, run.kind, run.index))) return false;
        }
        return true;
    }

    bool write_run(const StyleLayout& style, const StyleParameters& parameters, const RunLayout& run,
                   const std::string& name, const std::string& file) {
        run_bytes_.resize(static_cast<std::size_t>(run.span.length));
        bytes_.read(run.span.offset, run_bytes_.size(), run_bytes_.data());
        midi::RunSource source;
        source.bytes = run_bytes_.data();
        source.size = run_bytes_.size();
        source.offset = run.span.offset;
        source.name = name;
        source.tempo = parameters.tempo + tempo_base;
        if (run.kind == RunKind::pattern) {
            source.tact = parameters.patterns[static_cast<std::size_t>(run.index)].tact;
            source.tact_offset = style.start + static_cast<std::int64_t>(StyleBlock::pattern_params +
                                                                         PatternParam::size * static_cast<std::size_t>(run.index));
            source.channel = pattern_channel;
        } else {
            const int part = run.index % parts_per_chord_variation;
            const PartSound& sound = parameters.sounds[static_cast<std::size_t>(part)];
            source.tact = parameters.tact;
            source.tact_offset = style.start + static_cast<std::int64_t>(StyleBlock::tact);
            source.channel = part_channel(part, sound);
            source.sound = printed("%s: instr=%s  volume=%03d PAN=%s", part_text(static_cast<std::int16_t>(part)),
                                   program_text(static_cast<std::int16_t>(sound.instr)), sound.volume,
                                   pan_text(sound.pan));
        }
        const midi::RunFile midi_file = midi::run_file(source);
        const OutputFolder::Result saved = save(file, midi_file.bytes, run.span.offset, name);
        if (saved == OutputFolder::Result::failed) return false;
        if (saved == OutputFolder::Result::left_alone) return true;
        std::fprintf(out_, "%s\n", file.c_str());
        for (const midi::Omission& omission : midi_file.omissions) list(omission.offset, omission.code, omission.sentence);
        return true;
    }

    // A file is replaced whole or not at all. A name in the folder that is
    // not a regular file (a link, a FIFO, a device, a folder) is left alone
    // and listed, and the export goes on.
    OutputFolder::Result save(const std::string& file, const smf::Bytes& bytes, std::int64_t offset,
                              const std::string& name) {
        const std::string path = (std::filesystem::path(folder_) / file).string();
        std::string detail;
        const OutputFolder::Result saved = output_.write(file.c_str(), bytes.data(), bytes.size(), detail);
        if (saved == OutputFolder::Result::failed) {
            std::fprintf(err_, "stydump: cannot write %s: %s\n", path.c_str(), detail.c_str());
        } else if (saved == OutputFolder::Result::left_alone) {
            left_alone_ = true;
            list(offset, "midi-not-regular",
                 path + " is " + detail + " and is left alone: " + name + " is not written");
        }
        return saved;
    }

    const FileBytes& bytes_;
    const FileLayout& layout_;
    const char* file_name_;
    std::FILE* out_;
    std::FILE* err_;
    std::string folder_;
    OutputFolder output_;
    bool left_alone_ = false;
    std::vector<std::uint8_t> run_bytes_;
};

}  // namespace

bool export_midi(std::FILE* stream, const char* file_name, const char* folder, std::FILE* out, std::FILE* err) {
    const FileBytes bytes(stream);
    FileLayout layout;
    const bool is_style_file = lay_out(bytes, layout);
    // A read that failed inside the file is no end of it: nothing is
    // exported from a layout that misses bytes, nor reported as complete.
    const auto read_failed = [&bytes, file_name, err] {
        if (bytes.error() != 0) std::fprintf(err, "%s: %s\n", file_name, std::strerror(bytes.error()));
        return bytes.error() != 0;
    };
    if (read_failed()) return false;
    if (!is_style_file) {
        std::fprintf(err, "%s is not a KORG sty file\n", file_name);
        return false;
    }
    const bool written = Exporter(bytes, layout, file_name, out, err).write(folder);
    return !read_failed() && written;
}

}  // namespace sty
