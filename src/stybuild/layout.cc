// The document placed byte for byte, after the styles whose runs changed
// length are laid out again.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>

#include "stybuild/build.h"
#include "stybuild/edits.h"
#include "record/bytes.h"

namespace sty {

namespace {

const std::string limit_text =
    "stybuild builds no file longer than " + std::to_string(largest_built_file) + " bytes";

std::string style_path(const DocStyle& style) {
    return "styles[" + std::to_string(style.index) + "]";
}

// A structure or field of the document for a fault's message: base, or
// "base.key". Its text is made only when a fault names it, so that placing
// a run costs no string.
struct Named {
    std::string_view base;
    std::string_view key = {};
    std::string text() const {
        std::string text(base);
        if (!key.empty()) text.append(".").append(key);
        return text;
    }
};

class Placer {
public:
    // A document as given: every byte of the file comes from a structure
    // or a gap.
    Placer(StyleDocument document, std::vector<std::uint8_t>& file, std::string& error)
        : doc_(std::move(document)), file_(file), error_(error) {}
    // Placed with a fill: the styles that a repair leaves out before they are
    // deleted give no bytes, and fill stands for them (the caller places the
    // document with two fills and compares, so that no byte is made up).
    Placer(StyleDocument document, std::vector<std::uint8_t>& file, std::string& error, std::uint8_t fill)
        : doc_(std::move(document)), file_(file), error_(error), fill_(fill), fills_(true) {}

    bool run() {
        // Whether the styles whose runs changed length can be laid out
        // again is asked first; they are laid out after the document as
        // given is judged: every byte of the file comes from a structure or
        // a gap, and no gap disagrees with what it lies over.
        if (!check_indices() || !lay_out_again(false)) return false;
        as_given_ = true;
        if (!place_all(doc_.size) || (!fills_ && !all_given())) return false;
        as_given_ = false;
        std::vector<std::uint8_t>().swap(given_);
        if (!lay_out_again(true)) return false;
        if (!laid_out_again_) return true;
        return place_all(moved(doc_.size, shifts_));
    }

private:
    // Places every structure and gap, where the shifts of the styles laid
    // out again move them, in a file of size bytes.
    bool place_all(std::int64_t size) {
        if (size > largest_built_file) {
            fault(doc_.size_place, "size: the file would be " + std::to_string(size) + " bytes long; " + limit_text);
            return false;
        }
        // Read as given, the file is as long as what gives its bytes; the
        // size may ask for no more. Placed with a fill, it is as long as the
        // size says, and the fill stands where nothing gives a byte.
        file_.clear();
        if (!as_given_ || fills_) {
            file_.assign(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), fill_);
        } else {
            // As given, the file and the marks of what gave each byte grow
            // as the structures are put; room for what the document gives
            // spares the copies of growing, and asks no more memory than
            // the document holds.
            const auto room = static_cast<std::size_t>(std::clamp<std::int64_t>(bytes_given(), 0, size));
            file_.reserve(room);
            given_.reserve(room);
        }
        for (std::size_t i = 0; i < doc_.gaps.size(); ++i) {
            const DocGap& gap = doc_.gaps[i];
            const std::string path = gap_path(gap);
            gap_at_ = i;
            if (!put(moved(gap.offset, shifts_), gap.bytes, {path}, {path, "offset"}, gap.place)) return false;
        }
        gap_at_ = no_gap;
        doc_.header.name_list_offset = static_cast<std::int32_t>(moved(doc_.header.name_list_offset, shifts_));
        std::uint8_t header[StyleFileHeader::size];
        encode_file_header(doc_.header, header);
        if (!put(0, {header, header + sizeof header}, {"header"}, {"header"}, {1, 1})) return false;
        for (const DocEntry& entry : doc_.entries) {
            if (entry.holding != Holding::decoded) continue;
            std::uint8_t bytes[StyleTableEntry::size];
            encode_table_entry(entry.value, bytes);
            if (!put(entry_position(doc_.header, entry.index), bytes, {"table[" + std::to_string(entry.index) + "]"},
                     {"header.style_table_offset"}, doc_.style_table_offset_place)) {
                return false;
            }
        }
        for (const DocName& name : doc_.names) {
            if (name.holding == Holding::view) continue;
            if (!put(name_position(doc_.header, name.index), name.bytes(), {"names[" + std::to_string(name.index) + "]"},
                     {"header.name_list_offset"}, doc_.name_list_offset_place)) {
                return false;
            }
        }
        // Sound structures first, then those cut or damaged, as the
        // document's reader gave them their bytes.
        std::vector<std::int64_t> starts;
        std::int64_t start = first_style_start(doc_.header);
        std::string placed_by = "header.style_table_offset";
        for (const DocStyle& style : doc_.styles) {
            starts.push_back(start);
            if (!place_style(style, start, false, placed_by)) return false;
            placed_by = "table[" + std::to_string(style.index) + "].len";
            std::uint8_t entry[StyleTableEntry::size];
            const std::int64_t entry_at = entry_position(doc_.header, style.index);
            if (!get(entry_at, sizeof entry, entry)) {
                // Bytes of the file that nothing gives: all_given names them.
                if (as_given_ && entry_at >= 0 && entry_at + std::int64_t{sizeof entry} <= doc_.size) break;
                fault(style.place, style_path(style) + ": its table entry lies outside the file");
                return false;
            }
            start = next_style_start(start, decode_table_entry(entry).len);
        }
        for (std::size_t i = 0; i < starts.size(); ++i) {
            if (!place_style(doc_.styles[i], starts[i], true, "")) return false;
        }
        return true;
    }

    // How many bytes the document's structures and gaps give, overlaps and
    // all.
    std::int64_t bytes_given() const {
        auto total = static_cast<std::int64_t>(StyleFileHeader::size + StyleTableEntry::size * doc_.entries.size() +
                                               StyleNameEntry::size * doc_.names.size());
        for (const DocGap& gap : doc_.gaps) total += static_cast<std::int64_t>(gap.bytes.size());
        for (const DocStyle& style : doc_.styles) {
            if (style.block == Holding::decoded) total += static_cast<std::int64_t>(StyleBlock::size);
            if (style.block == Holding::raw) total += static_cast<std::int64_t>(style.bytes.size());
            for (const DocRun& run : style.runs) total += static_cast<std::int64_t>(run.bytes.size());
        }
        return total;
    }

    bool check_indices() {
        std::vector<bool> seen;
        for (const DocName& name : doc_.names) {
            if (static_cast<std::size_t>(name.index) >= seen.size()) seen.resize(static_cast<std::size_t>(name.index) + 1);
            if (seen[static_cast<std::size_t>(name.index)]) {
                fault(name.place, "names: name " + std::to_string(name.index) + " stands twice");
                return false;
            }
            seen[static_cast<std::size_t>(name.index)] = true;
        }
        for (std::size_t i = 0; i < doc_.entries.size(); ++i) {
            const auto index = static_cast<std::size_t>(doc_.entries[i].index);
            if (index >= entry_at_.size()) entry_at_.resize(index + 1, no_entry);
            if (entry_at_[index] != no_entry) {
                fault(doc_.entries[i].place, "table: entry " + std::to_string(index) + " stands twice");
                return false;
            }
            entry_at_[index] = i;
        }
        return true;
    }

    // The entry of a style by its index, found through entry_at_ (made by
    // check_indices) rather than by a search per style.
    DocEntry* entry_of(int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= entry_at_.size()) return nullptr;
        const std::size_t at = entry_at_[static_cast<std::size_t>(index)];
        return at == no_entry ? nullptr : &doc_.entries[at];
    }

    // The run lengths the document's events give, word by word; absent runs
    // are empty.
    static std::array<std::int64_t, OffsetTable::run_count> new_lengths(const DocStyle& style) {
        std::array<std::int64_t, OffsetTable::run_count> lengths{};
        for (const DocRun& run : style.runs) lengths[run.word()] = static_cast<std::int64_t>(run.bytes.size());
        return lengths;
    }

    // Whether a run of events was made longer or shorter, added or dropped.
    // Runs shown as hex, views and missing runs cannot change.
    static bool changed(const DocStyle& style) {
        if (style.block != Holding::decoded) return false;
        std::array<const DocRun*, OffsetTable::run_count> runs{};
        for (const DocRun& run : style.runs) runs[run.word()] = &run;
        for (std::size_t k = 0; k < OffsetTable::run_count; ++k) {
            const std::int64_t length = run_length(style.offsets(), k);
            const DocRun* run = runs[k];
            if (run == nullptr ? length != 0
                               : run->holding == Holding::decoded && static_cast<std::int64_t>(run->bytes.size()) != length) {
                return true;
            }
        }
        return false;
    }

    // Why the style cannot be laid out again, or nothing.
    std::string not_sound(const DocStyle& style) {
        const DocEntry* entry = entry_of(style.index);
        if (entry == nullptr || entry->holding != Holding::decoded) return "its table entry is no entry of its own";
        const OffsetWords& w = style.offsets();
        if (w.words[0] < StyleBlock::size) return "its first run starts inside its parameter block";
        for (std::size_t k = 1; k < OffsetTable::word_count; ++k) {
            if (offset_out_of_order(w, k)) return "its offsets are out of order";
        }
        if (w.words[OffsetTable::end_offset] != entry->value.len) return "its runs do not end at its length";
        for (const DocRun& run : style.runs) {
            if (run.holding != Holding::decoded) return run.path + " is not a run of events";
            if (run.bytes.size() % SeqEvent::size != 0) return run.path + " has a tail";
        }
        return {};
    }

    // Old positions: the styles lie one behind the other by their old
    // lengths, which only decoded table entries tell. Without apply, only
    // whether each can be laid out is asked.
    bool lay_out_again(bool apply) {
        std::int64_t start = first_style_start(doc_.header);
        bool start_known = true;
        for (DocStyle& style : doc_.styles) {
            DocEntry* entry = entry_of(style.index);
            const bool has_length = entry != nullptr && entry->holding == Holding::decoded;
            const std::uint16_t old_length = has_length ? entry->value.len : 0;
            if (changed(style)) {
                const std::string why = !start_known ? "an earlier style's table entry is no entry of its own"
                                    : start < 0 ? "it lies at no place in the file"
                                                : not_sound(style);
                if (!why.empty()) {
                    fault(style.place, style_path(style) + ": events were added or removed, but the style cannot be "
                                       "laid out again as " + why +
                                       (start < 0 ? "" : "; stybuild --repair lays it out first"));
                    return false;
                }
                if (!lay_out_style(style, *entry, start, apply)) return false;
                laid_out_again_ = apply;
            }
            if (!has_length) start_known = false;
            if (start_known) start = next_style_start(start, old_length);
        }
        return true;
    }

    // New offsets from the events' lengths, the gap before the first run
    // kept; the len follows and everything behind the style moves.
    bool lay_out_style(DocStyle& style, DocEntry& entry, std::int64_t start, bool apply) {
        const auto lengths = new_lengths(style);
        auto value = std::make_shared<StyleBlockValue>(*style.block_value);
        OffsetWords& w = value->offsets;
        std::int64_t at = w.words[0];
        for (std::size_t k = 0; k < OffsetTable::run_count; ++k) {
            w.words[k] = static_cast<std::uint16_t>(at);
            at += lengths[k];
        }
        if (at > 0xFFFF) {
            fault(style.place, style_path(style) + ": the style would be " + std::to_string(at) +
                     " bytes long, more than the 65535 a table entry can give");
            return false;
        }
        if (!apply) return true;
        style.block_value = value;
        w.words[OffsetTable::end_offset] = static_cast<std::uint16_t>(at);
        shifts_.push_back({start + entry.value.len, at - entry.value.len});
        entry.value.len = static_cast<std::uint16_t>(at);
        return true;
    }

    // placed_by names the field that gives the style its start.
    bool place_style(const DocStyle& style, std::int64_t start, bool damaged_pass, const std::string& placed_by) {
        if (start < 0) return true;
        const std::string path = style_path(style);
        OffsetWords offsets;
        if (style.block == Holding::decoded) {
            offsets = style.offsets();
            if (!damaged_pass) {
                std::uint8_t block[StyleBlock::size];
                encode_style_block(*style.block_value, block);
                if (!put(start, block, {path, "block"}, {placed_by}, style.place)) return false;
            }
        } else if (style.block == Holding::raw) {
            if (damaged_pass) return put(start, style.bytes, {path, "block"}, {placed_by}, style.place);
            return true;
        } else if (style.block == Holding::missing) {
            return true;
        }
        // As given, the runs of a style to be laid out again hold the bytes
        // its offset table gives them, whatever their events now hold, and
        // so do the runs it drops.
        const bool lengths_changed = as_given_ && !damaged_pass && changed(style);
        if (lengths_changed) mark_runs_given(style, start, offsets);
        for (const DocRun& run : style.runs) {
            const bool decoded = run.holding == Holding::decoded;
            if (run.holding == Holding::view || run.holding == Holding::missing || decoded == damaged_pass) continue;
            if (lengths_changed && decoded) continue;
            // A block that is a view leaves its offset table to the bytes of
            // another structure: its runs go where the document says.
            const std::int64_t at = style.block == Holding::view ? moved(run.offset, shifts_)
                                                                 : run_position(start, offsets.words[run.word()]);
            const Named placed_by_run = style.block == Holding::view ? Named{run.path, "offset"} : Named{path, "offsets"};
            if (!put(at, run.bytes, {run.path}, placed_by_run, run.place)) {
                return false;
            }
        }
        return true;
    }

    // Puts the bytes of the structure what where the field placed_by puts
    // them, growing the file at most to the largest that is built.
    bool put(std::int64_t at, std::span<const std::uint8_t> bytes, const Named& what, const Named& placed_by,
             const DocPlace& place) {
        if (bytes.empty()) return true;
        if (at < 0) {
            fault(place, what.text() + ": it would lie at " + std::to_string(at) + ", before the start of the file");
            return false;
        }
        if (at > largest_built_file - static_cast<std::int64_t>(bytes.size())) {
            fault(place,
                  placed_by.text() + ": " + what.text() + " would lie at " + std::to_string(at) + "; " + limit_text);
            return false;
        }
        const auto end = static_cast<std::size_t>(at) + bytes.size();
        if (end > file_.size()) file_.resize(end, fill_);
        if (as_given_ && !agrees_with_gaps(at, bytes, what)) return false;
        std::copy(bytes.begin(), bytes.end(), file_.begin() + at);
        if (as_given_) mark_given(at, static_cast<std::int64_t>(bytes.size()), gap_at_ == no_gap ? structure : gap);
        return true;
    }

    // What gave a byte of the file, as the document is given.
    static constexpr std::uint8_t nothing = 0;
    static constexpr std::uint8_t gap = 1;
    static constexpr std::uint8_t structure = 2;
    static constexpr std::size_t no_gap = static_cast<std::size_t>(-1);

    // The n bytes from at, within the file's size, are given by a gap or a
    // structure.
    void mark_given(std::int64_t at, std::int64_t n, std::uint8_t by) {
        const std::int64_t from = std::max<std::int64_t>(at, 0);
        const std::int64_t to = std::min(at + n, doc_.size);
        if (from >= to) return;
        if (static_cast<std::size_t>(to) > given_.size()) given_.resize(static_cast<std::size_t>(to), nothing);
        // Through a pointer of its own, as the bytes it writes could alias
        // the vector's.
        std::uint8_t* const marks = given_.data();
        for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(to); ++i) {
            marks[i] = std::max(marks[i], by);
        }
    }

    // The bytes that a gap or a structure (named) puts at at agree with
    // those of the gaps placed before: a gap that says otherwise than the
    // header or another structure, or than a gap it overlaps, gives the
    // file no byte it could keep.
    bool agrees_with_gaps(std::int64_t at, std::span<const std::uint8_t> bytes, const Named& named) {
        const auto first = static_cast<std::size_t>(at);
        const std::size_t last = std::min(first + bytes.size(), given_.size());
        // Only the bytes a gap gave are compared: each found by memchr.
        for (std::size_t i = first; i < last; ++i) {
            const void* next_gap = std::memchr(given_.data() + i, gap, last - i);
            if (next_gap == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next_gap) - given_.data());
            if (file_[i] == bytes[i - first]) continue;
            const std::string what = named.text();
            const std::size_t other = gap_holding(i);
            const DocPlace& place = gap_at_ == no_gap ? doc_.gaps[other].place : doc_.gaps[gap_at_].place;
            const std::string of = gap_at_ == no_gap ? gap_path(doc_.gaps[other]) : what;
            const std::string against = gap_at_ == no_gap ? what : gap_path(doc_.gaps[other]);
            const std::uint8_t its = gap_at_ == no_gap ? file_[i] : bytes[i - first];
            const std::uint8_t theirs = gap_at_ == no_gap ? bytes[i - first] : file_[i];
            fault(place, of + ": it gives " + hex_byte(its) + " at " + hex_offset(static_cast<std::int64_t>(i)) +
                             ", where " + against + " gives " + hex_byte(theirs) +
                             ": a gap must agree with what it lies over");
            return false;
        }
        return true;
    }

    // The runs of a decoded block that its offset table places, but for
    // those shown as hex, a view or missing, which give their own bytes.
    void mark_runs_given(const DocStyle& style, std::int64_t start, const OffsetWords& offsets) {
        std::array<bool, OffsetTable::run_count> own{};
        for (const DocRun& run : style.runs) own[run.word()] = run.holding != Holding::decoded;
        for (std::size_t k = 0; k < OffsetTable::run_count; ++k) {
            if (!own[k]) mark_given(run_position(start, offsets.words[k]), run_length(offsets, k), structure);
        }
    }

    // A run of the gaps' bytes, by the gap that gives its first byte.
    static std::string gap_path(const DocGap& gap) {
        return gap.index >= 0 ? "gaps[" + std::to_string(gap.index) + "]" : "gaps";
    }

    // The first gap that holds the byte at.
    std::size_t gap_holding(std::size_t at) const {
        for (std::size_t i = 0; i < doc_.gaps.size(); ++i) {
            const DocGap& g = doc_.gaps[i];
            if (g.offset >= 0 && static_cast<std::size_t>(g.offset) <= at &&
                at - static_cast<std::size_t>(g.offset) < g.bytes.size()) {
                return i;
            }
        }
        return 0;
    }

    // Every byte of the file's size is given; the first that is not is
    // named with the run of them it begins.
    bool all_given() {
        const auto size = static_cast<std::size_t>(std::max<std::int64_t>(doc_.size, 0));
        // The first byte nothing gave, found by memchr (given none, when
        // nothing is marked).
        const std::size_t marked = std::min(size, given_.size());
        const void* first_not_given = marked == 0 ? nullptr : std::memchr(given_.data(), nothing, marked);
        std::size_t from = first_not_given == nullptr
                               ? marked
                               : static_cast<std::size_t>(static_cast<const std::uint8_t*>(first_not_given) - given_.data());
        if (from == size) return true;
        std::size_t to = from;
        while (to < given_.size() && given_[to] == nothing) ++to;
        // Nothing given up to the size: the size asks for more than the
        // document gives.
        const bool to_the_end = to == given_.size();
        if (to_the_end) to = size;
        const std::string range = "bytes " + hex_offset(static_cast<std::int64_t>(from)) + " to " +
                                  hex_offset(static_cast<std::int64_t>(to - 1));
        if (to_the_end) {
            fault(doc_.size_place, "size: " + std::to_string(size) + " bytes, but the structures and gaps reach only " +
                                       std::to_string(from) + ": " + range +
                                       " are given by no structure: a gap or a structure must hold them");
        } else {
            fault(doc_.gaps_place, "gaps: " + range + " are given by no structure: a gap or a structure must hold them");
        }
        return false;
    }

    static std::string hex_offset(std::int64_t at) {
        char text[sizeof "0x" + 16];
        std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(at));
        return text;
    }
    static std::string hex_byte(std::uint8_t byte) {
        char text[sizeof "0x00"];
        std::snprintf(text, sizeof text, "0x%02X", byte);
        return text;
    }

    bool get(std::int64_t at, std::size_t n, std::uint8_t* out) const {
        if (at < 0 || static_cast<std::size_t>(at) + n > file_.size()) return false;
        std::copy_n(file_.begin() + at, n, out);
        return true;
    }

    // A fault of the structure or field at place, as "LINE:COLUMN: text".
    void fault(const DocPlace& place, const std::string& text) {
        error_ = std::to_string(place.line) + ":" + std::to_string(place.column) + ": " + text;
    }

    StyleDocument doc_;
    std::vector<std::uint8_t>& file_;
    std::string& error_;
    std::uint8_t fill_ = 0;  // the byte where nothing gives one
    bool fills_ = false;     // placed with a fill: bytes need not all be given
    std::vector<Shift> shifts_;
    bool laid_out_again_ = false;  // a style was laid out again
    bool as_given_ = false;        // the document is placed as given, to judge it
    std::vector<std::uint8_t> given_;  // what gave each byte, as given
    std::size_t gap_at_ = no_gap;      // the gap being placed
    // Where each entry stands in doc_.entries, by its index.
    static constexpr std::size_t no_entry = static_cast<std::size_t>(-1);
    std::vector<std::size_t> entry_at_;
};

}  // namespace

std::int64_t moved(std::int64_t position, const std::vector<Shift>& shifts) {
    std::int64_t result = position;
    for (const Shift& shift : shifts) {
        if (position >= shift.old_end) result += shift.delta;
    }
    return result;
}

bool build_file(const StyleDocument& document, std::vector<std::uint8_t>& file, std::string& error) {
    return build_file(StyleDocument(document), file, error);
}

bool build_file(StyleDocument&& document, std::vector<std::uint8_t>& file, std::string& error) {
    // Deletions and additions first: the document then describes the file.
    return apply_edits(document, error) && Placer(std::move(document), file, error).run();
}

bool place_document(StyleDocument&& document, std::uint8_t fill, std::vector<std::uint8_t>& file, std::string& error) {
    return Placer(std::move(document), file, error, fill).run();
}

}  // namespace sty
