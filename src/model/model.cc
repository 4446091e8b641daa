#include "model/model.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <map>

#include <sty/format/format.h>

#include "format/printed.h"
#include "record/bytes.h"

namespace sty {

namespace {

constexpr int parts = StyleBlock::part_count;
constexpr std::uint8_t highest_volume = 127;
constexpr std::uint8_t program_pan = 31;
constexpr std::uint8_t off_pan = 255;
constexpr std::uint16_t negative_program = 0x8000;
constexpr int key_count = 24;
constexpr std::uint8_t highest_author = 2;
constexpr std::int64_t event_size = static_cast<std::int64_t>(SeqEvent::size);

// The bytes that structures hold, as disjoint intervals.
class Claims {
public:
    // Claims span when none of its bytes is held yet. Intervals that meet
    // become one, so a well-formed file's structures take a few.
    bool claim(const Span& span) {
        if (span.length <= 0) return true;
        auto next = held_.upper_bound(span.offset);
        if (next != held_.end() && next->first < span.end()) return false;
        const bool has_previous = next != held_.begin();
        if (has_previous && std::prev(next)->second > span.offset) return false;
        std::int64_t end = span.end();
        if (next != held_.end() && next->first == end) {
            end = next->second;
            next = held_.erase(next);
        }
        if (has_previous && std::prev(next)->second == span.offset) {
            std::prev(next)->second = end;
        } else {
            held_.emplace_hint(next, span.offset, end);
        }
        return true;
    }

    // The bytes of [0, size) that nothing holds.
    std::vector<Span> gaps(std::int64_t size) const {
        std::vector<Span> result;
        std::int64_t at = 0;
        for (const auto& [begin, end] : held_) {
            if (begin > at) result.push_back({at, std::min(begin, size) - at});
            at = std::max(at, end);
            if (at >= size) break;
        }
        if (at < size) result.push_back({at, size - at});
        return result;
    }

private:
    std::map<std::int64_t, std::int64_t> held_;
};

// What word k of the offset table starts.
std::string word_label(std::size_t k) {
    if (k == OffsetTable::end_offset) return "the end offset";
    return k < OffsetTable::first_pattern ? run_label(RunKind::chord_sequence, static_cast<int>(k))
                                          : run_label(RunKind::pattern, static_cast<int>(k - OffsetTable::first_pattern));
}

bool has_signature(std::uint8_t code) {
    return time_signature(code).numerator != 0;
}

bool has_bank(std::uint16_t word) {
    const std::uint16_t bank = word & program_bank_bits;
    return (word & negative_program) == 0 && (bank == 0x000 || bank == 0x040 || bank == 0x100 || bank == 0x140 ||
                                              bank == drum_kit_bank);
}

bool has_pan_position(std::uint8_t pan) {
    return pan <= program_pan || pan == off_pan;
}

class LayoutBuilder {
public:
    LayoutBuilder(const FileBytes& bytes, FileLayout& layout) : bytes_(bytes), layout_(layout) {}

    bool run() {
        layout_ = FileLayout{};
        layout_.size = bytes_.size();
        std::uint8_t header[StyleFileHeader::size];
        if (!bytes_.read(0, sizeof header, header)) {
            report(0, ProblemCode::header_cut,
                   printed("the file holds %" PRId64 " bytes, fewer than the %zu of a header", layout_.size,
                           StyleFileHeader::size));
            return false;
        }
        layout_.header = decode_file_header(header);
        if (!has_file_magic(layout_.header)) {
            report(0, ProblemCode::not_a_style_file, "the file does not begin with the letters KORG");
            return false;
        }
        claims_.claim({0, static_cast<std::int64_t>(StyleFileHeader::size)});
        check_directories();
        lay_out_entries();
        lay_out_names();
        for (std::size_t i = 0; i < layout_.entries.size(); ++i) lay_out_style(static_cast<int>(i));
        for (StyleLayout& style : layout_.styles) take_what_is_left(style);
        layout_.gaps = claims_.gaps(layout_.size);
        std::stable_sort(layout_.problems.begin(), layout_.problems.end(),
                         [](const Problem& a, const Problem& b) { return a.offset < b.offset; });
        return true;
    }

private:
    void report(std::int64_t offset, ProblemCode code, std::string sentence) {
        layout_.problems.push_back({offset, code, std::move(sentence)});
    }

    void check_directories() {
        const FileHeader& h = layout_.header;
        layout_.name_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(h.name_list_size / 10));
        layout_.style_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(h.style_table_size / 6));
        if (h.name_list_size % static_cast<std::int32_t>(StyleNameEntry::size) != 0) {
            report(StyleFileHeader::name_list_size, ProblemCode::name_list_size,
                   printed("the name list's size, %d, is no multiple of %zu", h.name_list_size, StyleNameEntry::size));
        }
        if (h.style_table_size % static_cast<std::int32_t>(StyleTableEntry::size) != 0) {
            report(StyleFileHeader::style_table_size, ProblemCode::table_size,
                   printed("the style table's size, %d, is no multiple of %zu", h.style_table_size,
                           StyleTableEntry::size));
        }
        if (layout_.name_count != layout_.style_count) {
            report(StyleFileHeader::name_list_size, ProblemCode::name_count,
                   printed("the name list counts %d styles, the style table %d", layout_.name_count,
                           layout_.style_count));
        }
        if (h.name_list_offset < 0 && layout_.name_count > 0) {
            report(StyleFileHeader::name_list_offset, ProblemCode::negative_position,
                   printed("the name list lies at %d, before the start of the file", h.name_list_offset));
        }
    }

    void lay_out_entries() {
        const FileHeader& h = layout_.header;
        for (int i = 0; i < layout_.style_count; ++i) {
            EntryLayout entry;
            entry.index = i;
            entry.span = {entry_position(h, i), static_cast<std::int64_t>(StyleTableEntry::size)};
            if (entry.span.offset < 0) {
                report(StyleFileHeader::style_table_offset, ProblemCode::negative_position,
                       printed("entry %d of the style table would lie at %" PRId64 ", before the start of the file",
                               i + 1, entry.span.offset));
                return;
            }
            std::uint8_t bytes[StyleTableEntry::size];
            if (!bytes_.read(entry.span.offset, sizeof bytes, bytes)) {
                report(std::min(entry.span.offset, layout_.size), ProblemCode::table_cut,
                       printed("the style table ends with the file after %d of its %d entries", i,
                               layout_.style_count));
                return;
            }
            entry.value = decode_table_entry(bytes);
            entry.holding = hold(entry.span, printed("entry %d of the style table", i + 1));
            layout_.entries.push_back(entry);
        }
    }

    void lay_out_names() {
        for (int i = 0; i < layout_.name_count; ++i) {
            NameLayout name;
            name.index = i;
            name.span = {name_position(layout_.header, i), static_cast<std::int64_t>(StyleNameEntry::size)};
            if (name.span.offset < 0) return;
            if (name.span.end() > layout_.size) {
                report(std::min(name.span.offset, layout_.size), ProblemCode::names_past_end,
                       printed("name %d of the list reaches past the end of the file", i + 1));
                if (name.span.offset < layout_.size) {
                    name.span.length = layout_.size - name.span.offset;
                    name.holding = claims_.claim(name.span) ? Holding::raw : view_of(name.span, printed("name %d", i + 1));
                    layout_.names.push_back(name);
                }
                return;
            }
            name.holding = hold(name.span, printed("name %d of the list", i + 1));
            layout_.names.push_back(name);
        }
    }

    // Claims a structure wholly in the file: decoded when its bytes are free.
    Holding hold(const Span& span, const std::string& what) {
        return claims_.claim(span) ? Holding::decoded : view_of(span, what);
    }

    Holding view_of(const Span& span, const std::string& what) {
        report(span.offset, ProblemCode::overlap, what + " covers bytes that another structure holds");
        return Holding::view;
    }

    void lay_out_style(int index) {
        StyleLayout style;
        style.index = index;
        style.start = index == 0 ? first_style_start(layout_.header)
                                 : next_style_start(next_start_, layout_.styles.back().len);
        next_start_ = style.start;
        style.len = layout_.entries[static_cast<std::size_t>(index)].value.len;
        const std::string name = style_label(index);
        if (style.start < 0) {
            report(entry_offset(index), ProblemCode::negative_position,
                   printed("%s would start at %" PRId64 ", before the start of the file", name.c_str(), style.start));
            layout_.styles.push_back(std::move(style));
            return;
        }
        const std::int64_t data_end = style.start + style.len;
        if (data_end > layout_.size) {
            report(style.start, ProblemCode::style_past_end,
                   printed("the data of %s reach %" PRId64 " bytes past the end of the file", name.c_str(),
                           data_end - std::max(style.start, layout_.size)));
        }
        lay_out_block(style, name);
        if (style.has_offsets) lay_out_runs(style, name);
        check_walk_end(style, name);
        style.sound = layout_.entries[static_cast<std::size_t>(index)].holding == Holding::decoded &&
                      style.block == Holding::decoded && walk_end_ == data_end && data_end <= layout_.size &&
                      std::all_of(style.runs.begin(), style.runs.end(), [](const RunLayout& run) {
                          return run.holding == Holding::decoded && run.span.length % event_size == 0;
                      });
        layout_.styles.push_back(std::move(style));
    }

    std::int64_t entry_offset(int index) const {
        return std::max<std::int64_t>(0, layout_.entries[static_cast<std::size_t>(index)].span.offset);
    }

    void lay_out_block(StyleLayout& style, const std::string& name) {
        const auto block_size = static_cast<std::int64_t>(StyleBlock::size);
        style.block_span = {style.start, block_size};
        if (style.start + block_size > layout_.size) {
            const std::int64_t held = std::max<std::int64_t>(0, layout_.size - style.start);
            report(std::min(style.start, layout_.size), ProblemCode::block_cut,
                   held > 0 ? printed("the parameter block of %s is cut by the end of the file after %" PRId64
                                      " of its %" PRId64 " bytes",
                                      name.c_str(), held, block_size)
                            : printed("the parameter block of %s lies past the end of the file", name.c_str()));
            style.block_span.length = held;
            style.block = Holding::missing;  // raw or view once the sound structures hold theirs
            return;
        }
        std::uint8_t block[StyleBlock::size];
        bytes_.read(style.start, sizeof block, block);
        style.has_offsets = true;
        style.offsets = decode_offset_words(block + StyleBlock::offset_table);
        style.block = hold(style.block_span, "the parameter block of " + name);
        if (style.block == Holding::decoded) check_values(style, block, name);
    }

    void lay_out_runs(StyleLayout& style, const std::string& name) {
        const OffsetWords& offsets = style.offsets;
        const std::int64_t table_at = style.start + static_cast<std::int64_t>(StyleBlock::offset_table);
        for (std::size_t k = 1; k < OffsetTable::word_count; ++k) {
            if (!offset_out_of_order(offsets, k)) continue;
            report(table_at + 2 * static_cast<std::int64_t>(k), ProblemCode::offset_order,
                   printed("offset %04X (%s) of %s is smaller than the one before it, %04X: the run before it "
                           "wraps to %u bytes",
                           offsets.words[k], word_label(k).c_str(), name.c_str(), offsets.words[k - 1],
                           run_length(offsets, k - 1)));
        }
        const std::int64_t data_end = style.start + style.len;
        for (std::size_t k = 0; k < OffsetTable::run_count; ++k) {
            const std::uint16_t length = run_length(offsets, k);
            if (length == 0) continue;
            RunLayout run;
            run.word = k;
            run.kind = k < OffsetTable::first_pattern ? RunKind::chord_sequence : RunKind::pattern;
            run.index = static_cast<int>(k < OffsetTable::first_pattern ? k : k - OffsetTable::first_pattern);
            run.span = {run_position(style.start, offsets.words[k]), length};
            run.out_of_order = offsets.words[k + 1] < offsets.words[k];
            run.in_file = std::clamp<std::int64_t>(layout_.size - run.span.offset, 0, run.span.length);
            const std::string what = run_label(run.kind, run.index) + " of " + name;
            if (run.span.offset < 0) {
                report(table_at + 2 * static_cast<std::int64_t>(k), ProblemCode::negative_position,
                       what + " would start before the start of the file");
                style.runs.push_back(run);
                continue;
            }
            bool damaged = run.out_of_order;
            if (length % event_size != 0) {
                report(run.span.offset, ProblemCode::run_length,
                       printed("%s is %u bytes long, no multiple of 4: its last event is read across its end",
                               what.c_str(), length));
            }
            if (offsets.words[k] < StyleBlock::size) {
                report(run.span.offset, ProblemCode::run_in_block,
                       printed("%s starts inside the parameter block, at offset %04X", what.c_str(), offsets.words[k]));
                damaged = true;
            }
            if (run.span.end() > data_end) {
                report(run.span.offset, ProblemCode::run_past_style,
                       printed("%s reaches %" PRId64 " bytes past the end of the style's data", what.c_str(),
                               run.span.end() - std::max(data_end, run.span.offset)));
                damaged = true;
            }
            if (run.span.end() > layout_.size) {
                report(run.span.offset, ProblemCode::run_past_end, what + " reaches past the end of the file");
                damaged = true;
            }
            // Damaged runs wait until every sound structure holds its bytes.
            run.holding = damaged ? Holding::missing : hold(run.span, what);
            if (run.holding == Holding::decoded) check_events(style, run, what);
            style.runs.push_back(run);
        }
    }

    // Where the dump's stream stands after the style's walk: behind the last
    // record read, or where a failed read left it.
    void check_walk_end(const StyleLayout& style, const std::string& name) {
        const std::int64_t size = layout_.size;
        walk_end_ = style.start;
        if (!style.has_offsets) {
            walk_end_ = style.start >= size ? style.start : size;
        } else {
            walk_end_ = style.start + static_cast<std::int64_t>(StyleBlock::size);
            for (const RunLayout& run : style.runs) {
                if (run.span.offset < 0) return;  // a failed seek: the dump goes on from elsewhere
                const std::int64_t whole = (run.span.length + event_size - 1) / event_size * event_size;
                walk_end_ = run.span.offset >= size ? run.span.offset : std::min(run.span.offset + whole, size);
            }
        }
        const std::int64_t data_end = style.start + style.len;
        if (walk_end_ == data_end) return;
        report(std::min(walk_end_, data_end), ProblemCode::style_end,
               walk_end_ < data_end
                   ? printed("the dump of %s stops %" PRId64 " bytes before the end of its data", name.c_str(),
                             data_end - walk_end_)
                   : printed("the dump of %s reads %" PRId64 " bytes past the end of its data", name.c_str(),
                             walk_end_ - data_end));
    }

    void check_values(const StyleLayout& style, const std::uint8_t* block, const std::string& name) {
        const StyleParameters p = decode_style_parameters(block);
        const std::int64_t at = style.start;
        if (p.author > highest_author) {
            report(at + StyleBlock::author, ProblemCode::author,
                   printed("the author code %d of %s names no author", p.author, name.c_str()));
        }
        if (!has_signature(p.tact)) {
            report(at + StyleBlock::tact, ProblemCode::tact,
                   printed("the time-signature code %d of %s names no signature", p.tact, name.c_str()));
        }
        for (int part = 0; part < parts; ++part) {
            const PartSound& sound = p.sounds[static_cast<std::size_t>(part)];
            const std::int64_t sound_at = at + StyleBlock::track_sounds + TrackSound::size * static_cast<std::size_t>(part);
            const char* part_name = part_text(static_cast<std::int16_t>(part));
            if (!has_bank(sound.instr)) {
                report(sound_at + TrackSound::instr, ProblemCode::program,
                       printed("the program word %04X of %s in %s names no bank", sound.instr, part_name, name.c_str()));
            }
            if (sound.volume > highest_volume) {
                report(sound_at + TrackSound::volume, ProblemCode::volume,
                       printed("the volume of %s in %s is %d, above %d", part_name, name.c_str(), sound.volume,
                               highest_volume));
            }
            if (!has_pan_position(sound.pan)) {
                report(sound_at + TrackSound::pan, ProblemCode::pan,
                       printed("the pan value %d of %s in %s names no position", sound.pan, part_name, name.c_str()));
            }
        }
        for (std::size_t v = 0; v < p.chord_variations.size(); ++v) {
            const std::uint8_t key = p.chord_variations[v].key;
            if (key < key_count) continue;
            report(at + StyleBlock::chordvar_params + ChordVarParam::size * v + ChordVarParam::key, ProblemCode::key,
                   printed("the key byte %d of %s in %s is past the %d keys", key,
                           cv_label(static_cast<std::int16_t>(v)), name.c_str(), key_count));
        }
        patterns_ = p.patterns;
    }

    // The time signatures a run plays in: its pattern's, and its measure
    // markers'.
    void check_events(const StyleLayout& style, const RunLayout& run, const std::string& what) {
        if (style.block != Holding::decoded) return;
        if (run.kind == RunKind::pattern) {
            const std::uint8_t tact = patterns_[static_cast<std::size_t>(run.index)].tact;
            if (!has_signature(tact)) {
                report(style.start + StyleBlock::pattern_params + PatternParam::size * static_cast<std::size_t>(run.index),
                       ProblemCode::tact,
                       printed("the time-signature code %d of %s names no signature", tact, what.c_str()));
            }
        }
        run_bytes_.resize(static_cast<std::size_t>(run.span.length));
        bytes_.read(run.span.offset, run_bytes_.size(), run_bytes_.data());
        for (std::size_t at = 0; at + SeqEvent::size <= run_bytes_.size(); at += SeqEvent::size) {
            const Event e = decode_event(run_bytes_.data() + at);
            if (e.kind == EventKind::measure && !has_signature(e.tact)) {
                report(run.span.offset + static_cast<std::int64_t>(at) + 3, ProblemCode::tact,
                       printed("the time-signature code %d of measure %d in %s names no signature", e.tact,
                               e.measure + 1, what.c_str()));
            }
        }
    }

    // Cut blocks and damaged runs hold what no sound structure holds; the rest
    // of them are views.
    void take_what_is_left(StyleLayout& style) {
        const std::string name = style_label(style.index);
        if (style.block == Holding::missing && style.block_span.length > 0) {
            style.block = claims_.claim(style.block_span) ? Holding::raw
                                                          : view_of(style.block_span, "the parameter block of " + name);
        }
        for (RunLayout& run : style.runs) {
            if (run.holding != Holding::missing || run.in_file <= 0) continue;
            const Span in_file = {run.span.offset, run.in_file};
            run.holding = claims_.claim(in_file) ? Holding::raw
                                                 : view_of(in_file, run_label(run.kind, run.index) + " of " + name);
        }
    }

    const FileBytes& bytes_;
    FileLayout& layout_;
    Claims claims_;
    std::int64_t next_start_ = 0;
    std::int64_t walk_end_ = 0;
    std::array<PatternSetting, StyleBlock::pattern_count> patterns_{};
    std::vector<std::uint8_t> run_bytes_;
};

}  // namespace

FileBytes::FileBytes(std::FILE* stream) : stream_(stream) {
    if (std::fseek(stream, 0, SEEK_END) == 0) size_ = std::max<long>(0, std::ftell(stream));
}

bool FileBytes::read(std::int64_t offset, std::size_t n, std::uint8_t* out) const {
    if (offset < 0 || offset + static_cast<std::int64_t>(n) > size_) return false;
    if (std::fseek(stream_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, stream_) == n;
}

bool is_value_problem(ProblemCode code) {
    return code >= ProblemCode::author;
}

const char* problem_code_text(ProblemCode code) {
    constexpr const char* texts[] = {
        "header-cut",     "not-a-style-file", "negative-position", "name-list-size", "name-count",
        "names-past-end", "table-size",       "table-cut",         "block-cut",      "offset-order",
        "run-length",     "run-in-block",     "run-past-style",    "run-past-end",   "style-end",
        "style-past-end", "overlap",          "author",            "volume",         "pan",
        "program",        "tact",             "key",
    };
    return texts[static_cast<std::size_t>(code)];
}

bool lay_out(const FileBytes& bytes, FileLayout& layout) {
    return LayoutBuilder(bytes, layout).run();
}

std::string run_label(RunKind kind, int index) {
    if (kind == RunKind::pattern) return printed("Pattern %02d", index);
    const int variation = index / parts_per_chord_variation;
    return printed("%s CV%d %s", element_text(static_cast<std::int16_t>(variation < 24 ? variation / 6 : (variation - 24) / 2 + 4)),
                   variation < 24 ? variation % 6 + 1 : (variation - 24) % 2 + 1,
                   part_text(static_cast<std::int16_t>(index % parts_per_chord_variation)));
}

std::string style_label(int index) {
    return printed("style U%d", index + 1);
}

std::int64_t name_position(const FileHeader& header, int index) {
    if (header.name_list_offset < 0) return -1;
    return static_cast<std::int64_t>(header.name_list_offset) + static_cast<std::int64_t>(StyleNameEntry::size) * index;
}

std::int64_t entry_position(const FileHeader& header, int index) {
    // The entry's distance is a 16-bit product, added as an unsigned value.
    const auto distance = static_cast<std::uint16_t>(index * static_cast<int>(StyleTableEntry::size));
    return add_position(header.style_table_offset, distance);
}

std::int64_t first_style_start(const FileHeader& header) {
    return add_position(header.style_table_offset, static_cast<std::uint32_t>(header.style_table_size));
}

std::int64_t next_style_start(std::int64_t start, std::uint16_t len) {
    return add_position(static_cast<std::int32_t>(start), len);
}

std::int64_t run_position(std::int64_t start, std::uint16_t offset) {
    return add_position(static_cast<std::int32_t>(start), offset);
}

}  // namespace sty
