// A file with its structural problems mended: what the styles really hold,
// laid out as a well-formed file is.
#include <algorithm>
#include <cinttypes>

#include "stybuild/build.h"
#include "stybuild/edits.h"
#include "format/printed.h"
#include "record/bytes.h"

namespace sty {

namespace {

// Signed and 64 bits wide like the file offsets, so sums and comparisons with them do not mix
// signed and unsigned values.
constexpr auto block_size = static_cast<std::int64_t>(StyleBlock::size);
// The length in a table entry and the words of the offset table are 16 bits wide, so no kept style
// may grow past this value.
constexpr std::int64_t longest_style = 0xFFFF;
// The dump finds entry i of the style table at the table's offset plus 6 * i
// taken as a 16-bit value: from entry 10,923 on, that wraps to positions near
// the table's start, over the entries before it. A repaired table holds no
// more entries than the dump reaches.
constexpr int reachable_entries = 0xFFFF / static_cast<int>(StyleTableEntry::size) + 1;

// One style ready to be written. Its offset words count from the style's start and its runs follow
// the block directly, so nothing may be put between the two.
struct KeptStyle {
    int index = 0;                       // in the original table
    std::vector<std::uint8_t> block;     // its block with the new offset table
    std::vector<std::uint8_t> runs;      // its runs back to back
    // Block and runs together: 1168 for a style whose runs are all empty.
    std::uint16_t len = 0;
};

// Works in two passes: keep() settles which styles stay and with which runs, then the writers
// build the directories from kept_. It holds references to the layout, the deletion flags and the
// change list, so these must outlive it.
class Repairer {
public:
    Repairer(const FileLayout& layout, const std::vector<bool>& deleted, std::vector<Change>& changes)
        : layout_(layout), deleted_(deleted), changes_(changes) {}

    // Filled only by run(). The position in the result is the new style number and the value the
    // old one: with style 1 of three deleted it is {0, 2}.
    std::vector<int> kept_indices() const {
        std::vector<int> indices;
        for (const KeptStyle& style : kept_) indices.push_back(style.index);
        return indices;
    }

    // To be called once per object, as kept_ is not cleared between calls.
    std::vector<std::uint8_t> run() {
        // Must come first: the header's sizes and positions are computed from the number of styles
        // kept.
        for (const StyleLayout& style : layout_.styles) keep(style);
        // Reserves the header's bytes, since write_header encodes in place while the later writers
        // append.
        std::vector<std::uint8_t> out(StyleFileHeader::size, 0);
        write_header(out);
        write_names(out);
        write_table(out);
        for (const KeptStyle& style : kept_) {
            out.insert(out.end(), style.block.begin(), style.block.end());
            out.insert(out.end(), style.runs.begin(), style.runs.end());
        }
        keep_trailing_bytes(out);
        return out;
    }

private:
    void change(std::int64_t offset, ReportCode code, std::string sentence) {
        // An offset before the start of the file is reported as 0.
        changes_.push_back({std::max<std::int64_t>(0, offset), code, std::move(sentence)});
    }

    // Adds the style to kept_ or reports why it is left out. Deletion is tested first, so a
    // deleted style yields that one change and none about its contents.
    void keep(const StyleLayout& style) {
        const std::string name = style_label(style.index);
        // The flags may be fewer than the styles: a style past their end counts as not deleted,
        // and an empty vector deletes nothing.
        if (static_cast<std::size_t>(style.index) < deleted_.size() && deleted_[static_cast<std::size_t>(style.index)]) {
            change(layout_.entries[static_cast<std::size_t>(style.index)].span.offset, ReportCode::moved,
                   "deleted " + name + " with its name and table entry: the document's styles[] leaves it out");
            return;
        }
        // Entry 10,922 lies 65,532 bytes into the table and is the last one kept; entry 10,923
        // would lie at 65,538, which is 2 in 16 bits.
        if (style.index >= reachable_entries) {
            change(layout_.entries[static_cast<std::size_t>(style.index)].span.offset, ProblemCode::overlap,
                   "dropped " + name + " with its name: the dump reads its table entry over the entries before it");
            return;
        }
        if (!style.has_offsets) {
            // A negative start is no place in the file, so that change is named at the table entry
            // instead.
            change(style.start < 0 ? layout_.entries[static_cast<std::size_t>(style.index)].span.offset : style.start,
                   style.start < 0 ? ProblemCode::negative_position : ProblemCode::block_cut,
                   "dropped " + name + ": the file does not hold its parameter block whole");
            return;
        }
        KeptStyle kept;
        kept.index = style.index;
        StyleBlockValue block = style_block(layout_, style);
        // A copy, taken before the loop overwrites the same words through the reference offsets:
        // kept_length judges a run by its original word.
        const OffsetWords read = block.offsets;
        // run_of() searches this list, so it must hold the present style's runs before the loop
        // starts.
        runs_ = style_runs(layout_, style);
        OffsetWords& offsets = block.offsets;
        std::int64_t next = block_size;
        for (std::size_t k = 0; k < OffsetTable::run_count; ++k) {
            // Set before the run's length is known, so an empty or absent run shares its offset
            // with whatever follows it. If all runs are empty, each word is 1168.
            offsets.words[k] = static_cast<std::uint16_t>(next);
            const RunLayout* run = run_of(style, k);
            if (run == nullptr) continue;
            const std::int64_t word_at = style.start + static_cast<std::int64_t>(StyleBlock::offset_table) +
                                         2 * static_cast<std::int64_t>(k);
            std::int64_t length = kept_length(*run, read.words[k], word_at, name);
            // Testing the sum before next grows keeps it within 65,535 and the casts to 16 bits
            // lossless: behind the 1168-byte block, 64,367 bytes of runs still fit. A run that
            // does not fit is emptied alone, and a shorter one after it may still be kept.
            if (next + length > longest_style) {
                change(run->span.offset, ProblemCode::style_end,
                       "emptied " + run_label(run->kind, run->index) + " of " + name +
                           ": the style would be longer than a table entry can tell");
                length = 0;
            }
            // The bytes copied must come to exactly length, or the later offset words would point
            // beside their runs.
            if (length > 0) {
                for_each_event(layout_, *run, [&kept](const RunEvent& event) {
                    kept.runs.insert(kept.runs.end(), event.bytes.begin(), event.bytes.end());
                });
            }
            next += length;
        }
        // The last word marks where the last run ends, which is also the style's length.
        offsets.words[OffsetTable::end_offset] = static_cast<std::uint16_t>(next);
        // Sized first, because the encoder writes through a bare pointer.
        kept.block.resize(StyleBlock::size);
        encode_style_block(block, kept.block.data());
        kept.len = static_cast<std::uint16_t>(next);
        // Reports only: the runs copied above already leave these bytes out.
        drop_unheld_bytes(style, name);
        if (kept.len != style.len) {
            change(layout_.entries[static_cast<std::size_t>(style.index)].span.offset, ProblemCode::style_end,
                   printed("set the length of %s from %u to %u", name.c_str(), style.len, kept.len));
        }
        kept_.push_back(std::move(kept));
    }

    // Null for a word that no run uses. The pointer leads into runs_ and holds until the next
    // style replaces that list.
    const RunLayout* run_of(const StyleLayout& /*style*/, std::size_t word) const {
        for (const RunLayout& run : runs_) {
            if (run.word() == word) return &run;
        }
        return nullptr;
    }

    // A run keeps its whole events when its offsets are in order and it lies
    // behind the block and whole in the file; otherwise it becomes empty.
    // Each change is named at the run's first byte, where stydump --check
    // names the run's own problems, also past the end of the file; a run
    // that would start before the file has no first byte in it, and is
    // named at its word of the offset table (word_at), as --check names it.
    std::int64_t kept_length(const RunLayout& run, std::uint16_t offset, std::int64_t word_at,
                             const std::string& name) {
        const std::string what = run_label(run.kind, run.index) + " of " + name;
        // Tested before the other cases, because their changes are named at the run's own offset,
        // which is no place in the file here.
        if (run.span.offset < 0) {
            change(word_at, ProblemCode::negative_position,
                   "emptied " + what + ": the offset word here places it before the start of the file");
            return 0;
        }
        if (run.out_of_order) {
            change(run.span.offset, ProblemCode::offset_order,
                   "emptied " + what + ", which starts here: its offsets are out of order");
            return 0;
        }
        // The word counts from the style's start, so a value below 1168 would take parameter bytes
        // for events.
        if (offset < StyleBlock::size) {
            change(run.span.offset, ProblemCode::run_in_block, "emptied " + what + ": it starts inside the parameter block");
            return 0;
        }
        if (run.span.end() > layout_.size) {
            change(run.span.offset, ProblemCode::run_past_end, "emptied " + what + ": it reaches past the end of the file");
            return 0;
        }
        // Integer division rounds down to whole events, so a run shorter than one event gives 0
        // and becomes empty.
        const std::int64_t whole = run.span.length / static_cast<std::int64_t>(SeqEvent::size) *
                                   static_cast<std::int64_t>(SeqEvent::size);
        if (whole != run.span.length) {
            change(run.span.offset + whole, ProblemCode::run_length,
                   printed("dropped the %" PRId64 " bytes of %s past its last whole event", run.span.length - whole,
                           what.c_str()));
        }
        return whole;
    }

    // Bytes inside the style's data that no structure held are what its
    // dump would have shown as left over.
    void drop_unheld_bytes(const StyleLayout& style, const std::string& name) {
        // The style's stated end, or the end of the file if that comes first.
        const std::int64_t end = std::min(style.start + style.len, layout_.size);
        for (const Span& gap : layout_.gaps) {
            // Cuts the gap to the style's range. For a style from 1000 to 5000 and a gap from 4900
            // to 5100, the 100 bytes from 4900 are reported here.
            const std::int64_t from = std::max(gap.offset, style.start);
            const std::int64_t to = std::min(gap.end(), end);
            if (from >= to) continue;
            change(from, ProblemCode::style_end,
                   printed("dropped %" PRId64 " bytes of %s that no run held", to - from, name.c_str()));
        }
    }

    std::int32_t count() const { return static_cast<std::int32_t>(kept_.size()); }

    void write_header(std::vector<std::uint8_t>& out) {
        // Starts from a copy of the old header, so the fields not set below keep their values.
        StyleFileHeaderValue header = layout_.header;
        const StyleFileHeaderValue& old = layout_.header;
        header.name_list_offset = static_cast<std::int32_t>(StyleFileHeader::size);
        header.name_list_size = count() * static_cast<std::int32_t>(StyleNameEntry::size);
        header.style_table_offset = header.name_list_offset + header.name_list_size;
        header.style_table_size = count() * static_cast<std::int32_t>(StyleTableEntry::size);
        const auto report = [this](std::size_t field, ReportCode code, const char* what, std::int32_t from,
                                   std::int32_t to) {
            // A field that already has the right value gives no change.
            if (from != to) change(static_cast<std::int64_t>(field), code, printed("set %s from %d to %d", what, from, to));
        };
        // The directories lie behind the header, names first, and count what
        // the styles hold.
        report(StyleFileHeader::name_list_offset, ReportCode::moved, "the name list's position", old.name_list_offset,
               header.name_list_offset);
        report(StyleFileHeader::name_list_size, ProblemCode::name_count, "the name list's size",
               old.name_list_size, header.name_list_size);
        report(StyleFileHeader::style_table_offset, ReportCode::moved, "the style table's position", old.style_table_offset,
               header.style_table_offset);
        report(StyleFileHeader::style_table_size, ProblemCode::table_size, "the style table's size",
               old.style_table_size, header.style_table_size);
        encode_file_header(header, out.data());
    }

    // Names go out in the order of kept_, as the table entries do, so that name i belongs to entry
    // i.
    void write_names(std::vector<std::uint8_t>& out) {
        for (const KeptStyle& style : kept_) {
            // Stays all zero if the file has no whole name for this style.
            std::uint8_t name[StyleNameEntry::size] = {};
            const auto place = static_cast<std::size_t>(style.index);
            // The names lie in the file up to the first that it cuts.
            if (place < layout_.names.size() &&
                layout_.names[place].span.length == static_cast<std::int64_t>(StyleNameEntry::size)) {
                encode_style_name(layout_.names[place].value, name);
            } else {
                change(StyleFileHeader::name_list_size, ProblemCode::name_count,
                       "gave " + style_label(style.index) + " an empty name: the name list holds none for it");
            }
            out.insert(out.end(), name, name + sizeof name);
        }
        // Measured against the original table, so names of deleted or dropped styles do not count
        // as extra. Twelve names for ten entries give 2; fewer names than entries give 0.
        const int extra = std::max(0, static_cast<int>(layout_.name_count) - static_cast<int>(layout_.entries.size()));
        if (extra > 0) {
            change(StyleFileHeader::name_list_size, ProblemCode::name_count,
                   printed("dropped %d names that no style of the table has", extra));
        }
    }

    // The entry's other values are carried over from the original; only the length is new.
    void write_table(std::vector<std::uint8_t>& out) {
        for (const KeptStyle& style : kept_) {
            StyleTableEntryValue entry = layout_.entries[static_cast<std::size_t>(style.index)].value;
            entry.len = style.len;
            std::uint8_t bytes[StyleTableEntry::size];
            encode_table_entry(entry, bytes);
            out.insert(out.end(), bytes, bytes + sizeof bytes);
        }
    }

    // What lay behind the last style stays behind the new last one.
    void keep_trailing_bytes(std::vector<std::uint8_t>& out) const {
        // The furthest end that a style's table entry states, counting styles that were deleted or
        // dropped too, so that their bytes do not pass for trailing ones.
        std::int64_t data_end = 0;
        for (const StyleLayout& style : layout_.styles) {
            if (style.start >= 0) data_end = std::max(data_end, style.start + style.len);
        }
        for (const Span& gap : layout_.gaps) {
            // Of a gap that begins inside the last style, only the part behind data_end is copied.
            const std::int64_t from = std::max(gap.offset, data_end);
            visit_bytes(layout_, {from, gap.end() - from}, [&out](const std::uint8_t* bytes, std::size_t count) {
                out.insert(out.end(), bytes, bytes + count);
                return true;
            });
        }
    }

    const FileLayout& layout_;
    const std::vector<bool>& deleted_;
    std::vector<RunLayout> runs_;  // of the style being kept
    std::vector<Change>& changes_;
    // In the order of the original table; names, entries and data are all written from it.
    std::vector<KeptStyle> kept_;
};

}  // namespace

// Mends without deleting: the empty flags keep every style that can be kept, and the list of kept
// indices is discarded.
std::vector<std::uint8_t> repaired_file(const std::vector<std::uint8_t>& file, std::vector<Change>& changes) {
    std::vector<int> kept;
    return repaired_file(file, {}, changes, kept);
}

// An empty file, or one that cannot be laid out, comes back as it is, with changes and kept both
// empty.
std::vector<std::uint8_t> repaired_file(const std::vector<std::uint8_t>& file, const std::vector<bool>& deleted,
                                        std::vector<Change>& changes, std::vector<int>& kept) {
    changes.clear();
    kept.clear();
    if (file.empty()) return file;
    FileLayout layout;
    if (!lay_out_bytes(file, layout)) return file;
    Repairer repairer(layout, deleted, changes);
    std::vector<std::uint8_t> repaired = repairer.run();
    kept = repairer.kept_indices();
    // Stable, so changes at the same offset, such as several at the name list's size, stay in the
    // order in which they were found.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.offset < b.offset; });
    return repaired;
}

}  // namespace sty
