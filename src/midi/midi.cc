#include "midi/midi.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sty/format/format.h>
#include <sty/record/record.h>

#include "format/printed.h"
#include "midi/run_file.h"
#include "model/model.h"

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
             std::FILE* err, const std::vector<bool>* chosen)
        : bytes_(bytes), layout_(layout), file_name_(file_name), out_(out), err_(err), chosen_(chosen) {}

    bool write(const char* folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(err_, "stydump: cannot make %s: %s\n", folder, error.message().c_str());
            return false;
        }
        folder_ = folder;
        for (const StyleLayout& style : layout_.styles) {
            if (!is_chosen(style)) continue;
            if (!write_style(style)) return false;
        }
        return true;
    }

private:
    bool is_chosen(const StyleLayout& style) const {
        const auto index = static_cast<std::size_t>(style.index);
        return chosen_ == nullptr || (index < chosen_->size() && (*chosen_)[index]);
    }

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
        for (const RunLayout& run : style.runs) {
            const std::string name = track_name(label, run.kind, run.index);
            if (run.holding != Holding::decoded) {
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
        if (!save(file, midi_file.bytes)) return false;
        std::fprintf(out_, "%s\n", file.c_str());
        for (const midi::Omission& omission : midi_file.omissions) list(omission.offset, omission.code, omission.sentence);
        return true;
    }

    // A file that could not be written whole is removed, so that no cut file
    // is taken for a complete one.
    bool save(const std::string& file, const smf::Bytes& bytes) {
        const std::string path = (std::filesystem::path(folder_) / file).string();
        errno = 0;
        std::FILE* stream = std::fopen(path.c_str(), "wb");
        bool written = stream != nullptr;
        if (written) {
            written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
            written = std::fclose(stream) == 0 && written;
        }
        if (written) return true;
        const int reason = errno != 0 ? errno : EIO;
        if (stream != nullptr) std::remove(path.c_str());
        std::fprintf(err_, "stydump: cannot write %s: %s\n", path.c_str(), std::strerror(reason));
        return false;
    }

    const FileBytes& bytes_;
    const FileLayout& layout_;
    const char* file_name_;
    std::FILE* out_;
    std::FILE* err_;
    const std::vector<bool>* chosen_;
    std::string folder_;
    std::vector<std::uint8_t> run_bytes_;
};

}  // namespace

bool export_midi(std::FILE* stream, const char* file_name, const char* folder, std::FILE* out, std::FILE* err,
                 const std::vector<bool>* chosen) {
    const FileBytes bytes(stream);
    FileLayout layout;
    if (!lay_out(bytes, layout)) {
        std::fprintf(err, "%s is not a KORG sty file\n", file_name);
        return false;
    }
    return Exporter(bytes, layout, file_name, out, err, chosen).write(folder);
}

}  // namespace sty
