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
#include "midi/style_files.h"
#include "model/model.h"

namespace sty {

namespace {


// The style's name from the name list, without trailing blanks, when it is
// text: printable characters, then nothing but zero bytes. Empty otherwise.
std::string style_name(const FileBytes& bytes, const FileLayout& layout, int index) {
    if (index >= static_cast<int>(layout.names.size())) return "";
    const NameLayout& name = layout.names[static_cast<std::size_t>(index)];
    std::uint8_t raw[StyleNameEntry::size];
    if (name.span.length != static_cast<std::int64_t>(sizeof raw) || !bytes.read(name.span.offset, sizeof raw, raw)) {
        return "";
    }
    std::string text;
    bool ended = false;
    for (const std::uint8_t byte : raw) {
        ended = ended || byte == 0;
        if (ended ? byte != 0 : byte < 0x20 || byte > 0x7E) return "";
        if (!ended) text += static_cast<char>(byte);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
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

class Exporter : public midi::FileSink {
public:
    Exporter(const FileBytes& bytes, const FileLayout& layout, const char* file_name, std::FILE* out,
             std::FILE* err)
        : bytes_(bytes), layout_(layout), file_name_(file_name), out_(out), err_(err) {}

    bool write(const char* folder, const midi::ProgramMap* programs) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(err_, "stydump: cannot make %s: %s\n", folder, error.message().c_str());
            return false;
        }
        folder_ = folder;
        const midi::ExportNames names = midi::export_names(file_name_);
        for (const StyleLayout& style : layout_.styles) {
            if (!style.has_offsets) {
                const std::int64_t entry = layout_.entries[static_cast<std::size_t>(style.index)].span.offset;
                list({style.start < 0 ? entry : style.start, "midi-style-left-out",
                      printed("the parameter block of %s is not wholly in the file: its runs are unknown and left out",
                              style_label(style.index).c_str())});
                continue;
            }
            if (!midi::export_style(style_source(style), names, programs, *this)) return false;
        }
        return true;
    }

    void list(const midi::Omission& omission) override {
        std::fprintf(err_, "%s: 0x%04llX: %s: %s\n", file_name_, static_cast<unsigned long long>(omission.offset),
                     omission.code, omission.sentence.c_str());
    }

    // A file that could not be written whole is removed, so that no cut file
    // is taken for a complete one.
    bool save(const std::string& file, const smf::Bytes& bytes) override {
        const std::string path = (std::filesystem::path(folder_) / file).string();
        errno = 0;
        std::FILE* stream = std::fopen(path.c_str(), "wb");
        bool written = stream != nullptr;
        if (written) {
            written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
            written = std::fclose(stream) == 0 && written;
        }
        if (written) {
            std::fprintf(out_, "%s\n", file.c_str());
            return true;
        }
        const int reason = errno != 0 ? errno : EIO;
        if (stream != nullptr) std::remove(path.c_str());
        std::fprintf(err_, "stydump: cannot write %s: %s\n", path.c_str(), std::strerror(reason));
        return false;
    }

private:
    midi::StyleSource style_source(const StyleLayout& style) const {
        midi::StyleSource source;
        source.index = style.index;
        source.name = style_name(bytes_, layout_, style.index);
        source.start = style.start;
        std::uint8_t block[StyleBlock::size];
        bytes_.read(style.start, sizeof block, block);
        source.parameters = decode_style_parameters(block);
        for (const RunLayout& run : style_runs(layout_, style)) {
            midi::StyleRun& item = source.runs.emplace_back();
            item.kind = run.kind;
            item.index = run.index;
            item.offset = run.span.offset;
            if (run_holding(layout_, style, run) != Holding::decoded) {
                const std::int64_t word_at =
                    style.start + static_cast<std::int64_t>(StyleBlock::offset_table + 2 * run.word);
                if (run.span.offset < 0) item.offset = word_at;
                item.left_out = left_out_reason(style, run, layout_.size);
                continue;
            }
            item.bytes.resize(static_cast<std::size_t>(run.span.length));
            bytes_.read(run.span.offset, item.bytes.size(), item.bytes.data());
        }
        return source;
    }

    const FileBytes& bytes_;
    const FileLayout& layout_;
    const char* file_name_;
    std::FILE* out_;
    std::FILE* err_;
    std::string folder_;
};

}  // namespace

bool export_midi(std::FILE* stream, const char* file_name, const char* folder, std::FILE* out, std::FILE* err,
                 const midi::ProgramMap* programs) {
    const FileBytes bytes(stream);
    FileLayout layout;
    if (!lay_out(bytes, layout)) {
        std::fprintf(err, "%s is not a KORG sty file\n", file_name);
        return false;
    }
    return Exporter(bytes, layout, file_name, out, err).write(folder, programs);
}

}  // namespace sty
