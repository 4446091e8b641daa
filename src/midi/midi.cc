#include "midi/midi.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sty/format/format.h>
#include <sty/record/record.h>

#include "format/printed.h"
#include "midi/style_files.h"
#include "model/model.h"
#include "output/output.h"

namespace sty {

namespace {


// The style's name from the name list, without trailing blanks, when it is
// text: printable characters, then nothing but zero bytes. Empty otherwise.
std::string style_name(const FileLayout& layout, int index) {
    if (index >= static_cast<int>(layout.names.size())) return "";
    const NameLayout& name = layout.names[static_cast<std::size_t>(index)];
    if (name.holding == Holding::missing || name.span.length != static_cast<std::int64_t>(StyleNameEntry::size)) {
        return "";
    }
    std::string text;
    bool ended = false;
    for (const std::uint8_t byte : name.value.bytes) {
        ended = ended || byte == 0;
        if (ended ? byte != 0 : byte < 0x20 || byte > 0x7E) return "";
        if (!ended) text += static_cast<char>(byte);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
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

class Exporter : public midi::FileSink {
public:
    Exporter(const FileLayout& layout, const char* file_name, std::FILE* out, std::FILE* err,
             const std::vector<bool>* chosen)
        : layout_(layout), file_name_(file_name), out_(out), err_(err), chosen_(chosen) {}

    bool write(const char* folder, const midi::ProgramMap* programs) {
        std::string error;
        if (!output_.open(folder, error)) {
            std::fprintf(err_, "stydump: cannot make %s: %s\n", folder, error.c_str());
            return false;
        }
        folder_ = folder;
        const midi::ExportNames names = midi::export_names(file_name_);
        for (const StyleLayout& style : layout_.styles) {
            if (!is_chosen(style)) continue;
            if (!style.has_offsets) {
                const std::int64_t entry = layout_.entries[static_cast<std::size_t>(style.index)].span.offset;
                list({style.start < 0 ? entry : style.start, ReportCode::midi_style_left_out,
                      printed("the parameter block of %s is not wholly in the file: its runs are unknown and left out",
                              style_label(style.index).c_str())});
                continue;
            }
            if (!midi::export_style(style_source(style), names, programs, *this)) return false;
        }
        return !left_alone_;
    }

    void list(const midi::Omission& omission) override { print_report(err_, file_name_, omission); }

    // A file is replaced whole or not at all. A name in the folder that is
    // not a regular file (a link, a FIFO, a device, a folder) is left alone
    // and listed, and the export goes on.
    midi::Saved save(const std::string& file, const smf::Bytes& bytes, std::int64_t offset,
                     const std::string& subject) override {
        const std::string path = (std::filesystem::path(folder_) / file).string();
        std::string detail;
        const OutputFolder::Result saved = output_.write(file.c_str(), bytes.data(), bytes.size(), detail);
        if (saved == OutputFolder::Result::failed) {
            std::fprintf(err_, "stydump: cannot write %s: %s\n", path.c_str(), detail.c_str());
            return midi::Saved::failed;
        }
        if (saved == OutputFolder::Result::left_alone) {
            left_alone_ = true;
            list({offset, ReportCode::midi_not_regular,
                  path + " is " + detail + " and is left alone: " + subject + " is not written"});
            return midi::Saved::left_alone;
        }
        std::fprintf(out_, "%s\n", file.c_str());
        return midi::Saved::written;
    }

private:
    // With a choice of styles, only the styles it flags are exported.
    bool is_chosen(const StyleLayout& style) const {
        const auto index = static_cast<std::size_t>(style.index);
        return chosen_ == nullptr || (index < chosen_->size() && (*chosen_)[index]);
    }

    midi::StyleSource style_source(const StyleLayout& style) const {
        midi::StyleSource source;
        source.index = style.index;
        source.name = style_name(layout_, style.index);
        source.start = style.start;
        source.parameters = style_block(layout_, style).parameters;
        std::vector<RunLayout> runs = style_runs(layout_, style);
        for (const RunLayout& run : runs) {
            midi::StyleRun& item = source.runs.emplace_back();
            item.kind = run.kind;
            item.index = run.index;
            item.offset = run.span.offset;
            if (const RunDamage damage = run_damage(layout_, style, run); damage != RunDamage::none) {
                const std::int64_t word_at =
                    style.start + static_cast<std::int64_t>(StyleBlock::offset_table + 2 * run.word());
                if (run.span.offset < 0) item.offset = word_at;
                item.left_out = left_out_reason(damage);
                continue;
            }
            item.tail = run.tail_length;
        }
        source.events_of = [this, runs = std::move(runs)](std::size_t place, std::vector<SeqEventValue>& events) {
            const RunLayout& run = runs[place];
            events.reserve(static_cast<std::size_t>(run.in_file) / SeqEvent::size);
            for_each_event(layout_, run, [&events](const RunEvent& event) { events.push_back(event.value); });
        };
        return source;
    }

    const FileLayout& layout_;
    const char* file_name_;
    std::FILE* out_;
    std::FILE* err_;
    const std::vector<bool>* chosen_;
    std::string folder_;
    OutputFolder output_;
    bool left_alone_ = false;
};

}  // namespace

bool export_midi(std::FILE* stream, const char* file_name, const char* folder, std::FILE* out, std::FILE* err,
                 const midi::ProgramMap* programs, const std::vector<bool>* chosen) {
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
        print_not_a_style_file(err, file_name);
        return false;
    }
    const bool written = Exporter(layout, file_name, out, err, chosen).write(folder, programs);
    return !read_failed() && written;
}

}  // namespace sty
