#include "model/model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <map>
#include <optional>
#include <set>

#include <sty/format/format.h>

#include "format/printed.h"
#include "record/bytes.h"

namespace sty {

namespace {

constexpr int parts = StyleBlock::part_count;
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

// What a problem's sentence says: one for each form of the problems' texts.
enum class Sentence : std::uint8_t {
    header_cut, not_a_style_file, name_list_size, table_size, name_count, names_negative, entry_negative,
    table_cut, names_past_end, entry_overlap, name_overlap, cut_name_overlap, block_overlap, run_overlap,
    style_negative, style_past_end, block_cut, block_past_end, offset_order, run_negative, run_length,
    run_in_block, run_past_style, run_past_end, stops_before, reads_past, author, style_tact, program,
    volume, pan, key, pattern_tact, measure_tact,
};

// A problem as the layout makes it: what it is about and its numbers, from
// which its sentence is made when it is handed out.
struct ProblemRecord {
    std::int64_t offset = 0;
    std::uint64_t order = 0;   // when it was found (see found_order)
    std::int64_t number = 0;   // a count, a size or a position the sentence shows
    std::int32_t subject = 0;  // the style, entry or name it is about, counted from 0
    // How many bytes from offset it touches in the file: a run over its
    // length, a structure over its bytes, a word over its two; 0: the byte
    // at offset alone. It stays at 2^32 - 1 past it: only a dump that reads
    // past a style's data in a file of over 4 GiB goes further, and the
    // bytes beyond count as untouched.
    std::uint32_t reach = 0;
    std::uint16_t word = 0;    // a run's word of the offset table, a part, a chord variation
    std::uint16_t value = 0;   // a value of the file the sentence shows
    ProblemCode code = ProblemCode::overlap;
    Sentence sentence = Sentence::block_overlap;
};

// File order: by offset, and at one offset in the order they were found.
bool earlier(const ProblemRecord& a, const ProblemRecord& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
}

// The problems are found in three rounds: the container, then each style
// laying out what is well-formed, then each style taking what is left. Within a
// round, a style's problems follow those of the styles before it.
constexpr int round_shift = 48;
constexpr int style_shift = 24;
constexpr std::uint64_t style_bits = ((std::uint64_t{1} << (round_shift - style_shift)) - 1) << style_shift;
constexpr std::uint64_t place_bits = (std::uint64_t{1} << style_shift) - 1;

std::uint64_t found_order(int round, int style, std::uint64_t place) {
    return (static_cast<std::uint64_t>(round) << round_shift) |
           (static_cast<std::uint64_t>(style + 1) << style_shift) | (place & place_bits);
}

// The same problem found for another style in the same round.
std::uint64_t order_for_style(std::uint64_t order, int style) {
    return (order & ~style_bits) | (static_cast<std::uint64_t>(style + 1) << style_shift);
}

// What word k of the offset table starts.
std::string word_label(std::size_t k) {
    if (k == OffsetTable::end_offset) return "the end offset";
    return run_label(run_kind_of(static_cast<int>(k)), run_number_of(static_cast<int>(k)));
}

// The holdings of the runs of a style that owns them: two bits a word of
// the offset table, four words a byte.
constexpr std::size_t holding_bytes = (OffsetTable::run_count + 3) / 4;

Holding stored_holding(const std::vector<std::uint8_t>& holdings, const StyleLayout& owner, std::size_t k) {
    const std::size_t at = static_cast<std::size_t>(owner.holdings) * holding_bytes + k / 4;
    return static_cast<Holding>((holdings[at] >> (2 * (k % 4))) & 3u);
}

void store_holding(std::vector<std::uint8_t>& holdings, const StyleLayout& owner, std::size_t k, Holding holding) {
    const std::size_t at = static_cast<std::size_t>(owner.holdings) * holding_bytes + k / 4;
    const unsigned shift = 2 * (k % 4);
    holdings[at] = static_cast<std::uint8_t>((holdings[at] & ~(3u << shift)) | (static_cast<unsigned>(holding) << shift));
}

// The block at start, whose bytes are in the file.
StyleBlockValue read_block(const FileBytes& bytes, std::int64_t start) {
    std::uint8_t block[StyleBlock::size] = {};
    bytes.read(start, sizeof block, block);
    return decode_style_block(block);
}

// Run k of a style as its offsets place it, before any structure holds its
// bytes: the first of the layout's rules that damages it.
RunLayout run_at(const StyleLayout& style, const OffsetWords& offsets, std::size_t k, std::int64_t size) {
    RunLayout run;
    run.kind = run_kind_of(static_cast<int>(k));
    run.index = run_number_of(static_cast<int>(k));
    run.span = {run_position(style.start, offsets.words[k]), run_length(offsets, k)};
    run.out_of_order = offsets.words[k + 1] < offsets.words[k];
    run.in_file = std::clamp<std::int64_t>(size - run.span.offset, 0, run.span.length);
    const std::int64_t data_end = style.start + style.len;
    if (run.span.offset < 0) {
        run.damage = RunDamage::negative_position;
    } else if (run.out_of_order) {
        run.damage = RunDamage::wrapped;
    } else if (offsets.words[k] < StyleBlock::size) {
        run.damage = RunDamage::in_block;
    } else if (run.span.end() > data_end) {
        run.damage = RunDamage::past_style;
    } else if (run.span.end() > size) {
        run.damage = RunDamage::past_end;
    }
    return run;
}

// The non-empty runs of a style that owns runs, with the holdings kept for
// them, and the bytes behind the last whole event of those of their own.
void runs_of(const FileBytes& bytes, std::int64_t size, const std::vector<std::uint8_t>& holdings,
             const StyleLayout& owner, const OffsetWords& offsets, std::vector<RunLayout>& runs) {
    runs.clear();
    if (owner.holdings < 0) return;
    for (std::size_t k = 0; k < OffsetTable::run_count; ++k) {
        if (run_length(offsets, k) == 0) continue;
        RunLayout run = run_at(owner, offsets, k, size);
        run.holding = stored_holding(holdings, owner, k);
        if (run.holding == Holding::view && run.damage == RunDamage::none) run.damage = RunDamage::held;
        if (run.holding == Holding::decoded) {
            const std::int64_t whole = run.span.length / event_size * event_size;
            run.tail_length = static_cast<std::uint8_t>(run.span.length - whole);
            if (run.tail_length > 0) bytes.read(run.span.offset + whole, run.tail_length, run.tail.data());
        }
        runs.push_back(run);
    }
}

// The code of a sentence's form, from its entry of sentence_forms.
constexpr ProblemCode sentence_code(Sentence sentence);

using RecordSink = std::function<void(const ProblemRecord&)>;

// Lays a file out, or, given the layout made of it, makes its problems
// again: the same rules in the same order, with the holdings the layout
// kept in place of the claims, into a scratch layout of the same few bytes
// a style.
class LayoutBuilder {
public:
    LayoutBuilder(const FileBytes& bytes, FileLayout& layout) : bytes_(bytes), layout_(layout) {}
    LayoutBuilder(const FileLayout& laid_out, FileLayout& scratch, const RecordSink& sink)
        : bytes_(laid_out.bytes), layout_(scratch), laid_(&laid_out), sink_(&sink) {}

    bool run() {
        layout_ = FileLayout{};
        layout_.size = bytes_.size();
        return lay_out_file();
    }

private:
    bool replaying() const { return laid_ != nullptr; }

    bool lay_out_file() {
        std::uint8_t header[StyleFileHeader::size];
        if (!bytes_.read(0, sizeof header, header)) {
            report(0, Sentence::header_cut, {.number = layout_.size});
            return false;
        }
        layout_.header = decode_file_header(header);
        if (!has_file_magic(layout_.header)) {
            report(0, Sentence::not_a_style_file, {});
            return false;
        }
        claims_.claim({0, static_cast<std::int64_t>(StyleFileHeader::size)});
        check_directories();
        lay_out_entries();
        lay_out_names();
        for (std::size_t i = 0; i < layout_.entries.size(); ++i) {
            begin_style(1, static_cast<int>(i));
            if (shares_the_previous(static_cast<int>(i))) {
                share_the_previous(static_cast<int>(i));
            } else {
                close_group();
                lay_out_style(static_cast<int>(i));
            }
        }
        close_group();
        std::size_t next_shared = 0;
        for (StyleLayout& style : layout_.styles) {
            begin_style(2, style.index);
            const bool first_sharing =
                next_shared < layout_.shared.size() && layout_.shared[next_shared].first == style.index;
            if (first_sharing) group_ = static_cast<int>(next_shared++);
            if (style.shares_runs_of == style.index || first_sharing) take_what_is_left(style);
            close_group();
        }
        if (!replaying()) layout_.gaps = claims_.gaps(layout_.size);
        return true;
    }

    // What a problem is about, beside its offset and code.
    struct About {
        std::int32_t subject = 0;
        std::uint16_t word = 0;
        std::uint16_t value = 0;
        std::int64_t number = 0;
        std::uint32_t reach = 0;  // see ProblemRecord
    };

    // The reach of a problem over length bytes.
    static std::uint32_t reach_of(std::int64_t length) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(length, 0, UINT32_MAX));
    }

    // The layout counts its problems; its replay hands them out. The
    // problems of a group's second style stand for those of every style of
    // the group, each its own.
    void report(std::int64_t offset, Sentence sentence, About about) {
        const ProblemCode code = sentence_code(sentence);
        const auto c = static_cast<std::size_t>(code);
        if (!replaying()) {
            ++(group_ >= 0 ? pending_ : layout_.problem_counts)[c];
            return;
        }
        ProblemRecord record;
        record.offset = offset;
        record.order = found_order(round_, style_, place_++);
        record.number = about.number;
        record.subject = about.subject;
        record.reach = about.reach;
        record.word = about.word;
        record.value = about.value;
        record.code = code;
        record.sentence = sentence;
        if (group_ >= 0) {
            group_records_.push_back(record);
        } else {
            (*sink_)(record);
        }
    }

    // The problems found for a group stand for each of its styles.
    void close_group() {
        if (group_ < 0) return;
        const FileLayout::SharedGroup& group = (replaying() ? laid_->shared : layout_.shared)[static_cast<std::size_t>(group_)];
        group_ = -1;
        if (!replaying()) {
            const auto members = static_cast<std::size_t>(group.last - group.first + 1);
            for (std::size_t c = 0; c < pending_.size(); ++c) layout_.problem_counts[c] += pending_[c] * members;
            pending_ = {};
            return;
        }
        for (int member = group.first; member <= group.last; ++member) {
            for (ProblemRecord record : group_records_) {
                record.subject = member;
                record.order = order_for_style(record.order, member);
                (*sink_)(record);
            }
        }
        group_records_.clear();
    }

    void begin_style(int round, int style) {
        round_ = round;
        style_ = style;
        place_ = 0;
    }

    // A style of len 0 behind one of len 0 starts where it does, so it reads
    // the same block and the same runs; a table of such entries would
    // otherwise multiply them.
    bool shares_the_previous(int index) const {
        if (index == 0) return false;
        const StyleLayout& previous = layout_.styles.back();
        return previous.len == 0 && previous.start >= 0 &&
               layout_.entries[static_cast<std::size_t>(index)].value.len == 0;
    }

    // The second of the styles that share is laid out as any style, and its
    // problems stand for those of every later one.
    void share_the_previous(int index) {
        const StyleLayout& previous = layout_.styles.back();
        const int first = previous.shares_runs_of;
        if (previous.index == first) {
            close_group();
            layout_.shared.push_back({index, index});
            group_ = static_cast<int>(layout_.shared.size() - 1);
            lay_out_style(index);
            layout_.styles.back().shares_runs_of = first;
            return;
        }
        layout_.shared.back().last = index;
        StyleLayout style;
        style.index = index;
        style.shares_runs_of = first;
        style.start = previous.start;
        style.len = previous.len;
        style.block_span = previous.block_span;
        style.block = style.block_span.length > 0 ? Holding::view : Holding::missing;
        style.has_offsets = previous.has_offsets;
        layout_.styles.push_back(style);
    }

    void check_directories() {
        const StyleFileHeaderValue& h = layout_.header;
        layout_.name_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(h.name_list_size / 10));
        layout_.style_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(h.style_table_size / 6));
        if (h.name_list_size % static_cast<std::int32_t>(StyleNameEntry::size) != 0) {
            report(StyleFileHeader::name_list_size, Sentence::name_list_size,
                   {.number = h.name_list_size});
        }
        if (h.style_table_size % static_cast<std::int32_t>(StyleTableEntry::size) != 0) {
            report(StyleFileHeader::style_table_size, Sentence::table_size,
                   {.number = h.style_table_size});
        }
        if (layout_.name_count != layout_.style_count) {
            report(StyleFileHeader::name_list_size, Sentence::name_count, {});
        }
        if (h.name_list_offset < 0 && layout_.name_count > 0) {
            report(StyleFileHeader::name_list_offset, Sentence::names_negative,
                   {.number = h.name_list_offset});
        }
    }

    // The holding the layout kept for a structure, when this is its replay.
    static Holding kept(const auto& list, std::size_t i) { return i < list.size() ? list[i].holding : Holding::missing; }

    void lay_out_entries() {
        const StyleFileHeaderValue& h = layout_.header;
        for (int i = 0; i < layout_.style_count; ++i) {
            EntryLayout entry;
            entry.index = i;
            entry.span = {entry_position(h, i), static_cast<std::int64_t>(StyleTableEntry::size)};
            if (entry.span.offset < 0) {
                report(StyleFileHeader::style_table_offset, Sentence::entry_negative,
                       {.subject = i, .number = entry.span.offset});
                return;
            }
            std::uint8_t bytes[StyleTableEntry::size];
            if (!bytes_.read(entry.span.offset, sizeof bytes, bytes)) {
                report(std::min(entry.span.offset, layout_.size), Sentence::table_cut,
                       {.subject = i});
                return;
            }
            entry.value = decode_table_entry(bytes);
            const auto place = static_cast<std::size_t>(i);
            entry.holding = hold(entry.span, Sentence::entry_overlap, {.subject = i},
                                 replaying() ? kept(laid_->entries, place) : Holding::missing);
            layout_.entries.push_back(entry);
        }
    }

    void lay_out_names() {
        for (int i = 0; i < layout_.name_count; ++i) {
            NameLayout name;
            name.index = i;
            name.span = {name_position(layout_.header, i), static_cast<std::int64_t>(StyleNameEntry::size)};
            if (name.span.offset < 0) return;
            const Holding stored =
                replaying() ? kept(laid_->names, static_cast<std::size_t>(i)) : Holding::missing;
            if (name.span.end() > layout_.size) {
                report(std::min(name.span.offset, layout_.size), Sentence::names_past_end,
                       {.subject = i, .reach = reach_of(name.span.length)});
                if (name.span.offset < layout_.size) {
                    name.span.length = layout_.size - name.span.offset;
                    name.holding = take(name.span, Sentence::cut_name_overlap, {.subject = i}, stored);
                    read_name(name);
                    layout_.names.push_back(name);
                }
                return;
            }
            name.holding = hold(name.span, Sentence::name_overlap, {.subject = i}, stored);
            read_name(name);
            layout_.names.push_back(name);
        }
    }

    void read_name(NameLayout& name) {
        bytes_.read(name.span.offset, static_cast<std::size_t>(name.span.length), name.value.bytes.data());
    }

    // Claims a structure wholly in the file: decoded when its bytes are
    // free. A replay takes the holding the layout kept (stored).
    Holding hold(const Span& span, Sentence overlap, About what, Holding stored) {
        const bool free = replaying() ? stored == Holding::decoded : claims_.claim(span);
        return free ? Holding::decoded : view_of(span, overlap, what);
    }

    // Claims what is left of a cut or damaged structure: raw when its bytes
    // are free.
    Holding take(const Span& span, Sentence overlap, About what, Holding stored) {
        const bool free = replaying() ? stored == Holding::raw : claims_.claim(span);
        return free ? Holding::raw : view_of(span, overlap, what);
    }

    Holding view_of(const Span& span, Sentence overlap, About what) {
        what.reach = reach_of(span.length);
        report(span.offset, overlap, what);
        return Holding::view;
    }

    // The style as the layout kept it, when this is its replay.
    const StyleLayout* kept_style(int index) const {
        return replaying() ? &laid_->styles[static_cast<std::size_t>(index)] : nullptr;
    }

    void lay_out_style(int index) {
        StyleLayout style;
        style.index = index;
        style.shares_runs_of = index;
        style.start = index == 0 ? first_style_start(layout_.header)
                                 : next_style_start(next_start_, layout_.styles.back().len);
        next_start_ = style.start;
        style.len = layout_.entries[static_cast<std::size_t>(index)].value.len;
        if (style.start < 0) {
            report(entry_offset(index), Sentence::style_negative,
                   {.subject = index, .number = style.start});
            layout_.styles.push_back(style);
            return;
        }
        const std::int64_t data_end = style.start + style.len;
        if (data_end > layout_.size) {
            report(style.start, Sentence::style_past_end,
                   {.subject = index, .number = data_end - std::max(style.start, layout_.size), .reach = style.len});
        }
        runs_.clear();
        bool runs_whole = true;
        lay_out_block(style);
        if (style.has_offsets) runs_whole = lay_out_runs(style);
        check_walk_end(style);
        style.well_formed = layout_.entries[static_cast<std::size_t>(index)].holding == Holding::decoded &&
                            style.block == Holding::decoded && walk_end_ == data_end && data_end <= layout_.size &&
                            runs_whole;
        layout_.styles.push_back(style);
    }

    std::int64_t entry_offset(int index) const {
        return std::max<std::int64_t>(0, layout_.entries[static_cast<std::size_t>(index)].span.offset);
    }

    void lay_out_block(StyleLayout& style) {
        const auto block_size = static_cast<std::int64_t>(StyleBlock::size);
        style.block_span = {style.start, block_size};
        if (style.start + block_size > layout_.size) {
            const std::int64_t held = std::max<std::int64_t>(0, layout_.size - style.start);
            report(std::min(style.start, layout_.size), held > 0 ? Sentence::block_cut : Sentence::block_past_end,
                   {.subject = style.index, .number = held, .reach = reach_of(held)});
            style.block_span.length = held;
            style.block = Holding::missing;  // raw or view once the well-formed structures hold theirs
            return;
        }
        style.has_offsets = true;
        block_ = read_block(bytes_, style.start);
        const StyleLayout* stored = kept_style(style.index);
        style.block = hold(style.block_span, Sentence::block_overlap, {.subject = style.index},
                           stored != nullptr ? stored->block : Holding::missing);
        if (style.block == Holding::decoded) check_values(style);
    }

    // Its runs, with the holdings of its own; true when they are all its
    // own and of whole events.
    bool lay_out_runs(StyleLayout& style) {
        const OffsetWords& offsets = block_.offsets;
        const StyleLayout* stored = kept_style(style.index);
        if (stored != nullptr) {
            style.holdings = stored->holdings;
        } else {
            style.holdings = static_cast<std::int32_t>(layout_.run_holdings.size() / holding_bytes);
            layout_.run_holdings.resize(layout_.run_holdings.size() + holding_bytes, 0);
        }
        const std::int64_t table_at = style.start + static_cast<std::int64_t>(StyleBlock::offset_table);
        for (std::size_t k = 1; k < OffsetTable::word_count; ++k) {
            if (!offset_out_of_order(offsets, k)) continue;
            report(table_at + 2 * static_cast<std::int64_t>(k), Sentence::offset_order,
                   {.subject = style.index, .word = static_cast<std::uint16_t>(k), .reach = 2});
        }
        bool whole = true;
        const std::int64_t data_end = style.start + style.len;
        for (std::size_t k = 0; k < OffsetTable::run_count; ++k) {
            const std::uint16_t length = run_length(offsets, k);
            if (length == 0) continue;
            RunLayout run = run_at(style, offsets, k, layout_.size);
            // The problems of a run touch its bytes; one that lies nowhere, its word.
            const About what = {.subject = style.index, .word = static_cast<std::uint16_t>(k), .reach = length};
            if (run.span.offset < 0) {
                About word = what;
                word.reach = 2;
                report(table_at + 2 * static_cast<std::int64_t>(k), Sentence::run_negative, word);
                runs_.push_back(run);
                whole = false;
                continue;
            }
            if (length % event_size != 0) {
                report(run.span.offset, Sentence::run_length, with_number(what, length));
                whole = false;
            }
            if (offsets.words[k] < StyleBlock::size) {
                report(run.span.offset, Sentence::run_in_block, what);
            }
            if (run.span.end() > data_end) {
                report(run.span.offset, Sentence::run_past_style,
                       with_number(what, run.span.end() - std::max(data_end, run.span.offset)));
            }
            if (run.span.end() > layout_.size) {
                report(run.span.offset, Sentence::run_past_end, what);
            }
            // Damaged runs wait until every well-formed structure holds its bytes.
            const bool damaged = run.damage != RunDamage::none;
            run.holding = damaged ? Holding::missing
                                  : hold(run.span, Sentence::run_overlap, what,
                                         stored != nullptr ? stored_holding(laid_->run_holdings, *stored, k)
                                                           : Holding::missing);
            if (!replaying()) store_holding(layout_.run_holdings, style, k, run.holding);
            if (run.holding == Holding::view) run.damage = RunDamage::held;
            if (run.holding == Holding::decoded) {
                check_events(style, run);
            } else {
                whole = false;
            }
            runs_.push_back(run);
        }
        return whole;
    }

    static About with_number(About about, std::int64_t number) {
        about.number = number;
        return about;
    }

    // Where the dump's stream stands after the style's walk: behind the last
    // record read, or where a failed read left it.
    void check_walk_end(const StyleLayout& style) {
        const std::int64_t size = layout_.size;
        walk_end_ = style.start;
        if (!style.has_offsets) {
            walk_end_ = style.start >= size ? style.start : size;
        } else {
            walk_end_ = style.start + static_cast<std::int64_t>(StyleBlock::size);
            for (const RunLayout& run : runs_) {
                if (run.span.offset < 0) return;  // a failed seek: the dump goes on from elsewhere
                const std::int64_t whole = (run.span.length + event_size - 1) / event_size * event_size;
                walk_end_ = run.span.offset >= size ? run.span.offset : std::min(run.span.offset + whole, size);
            }
        }
        const std::int64_t data_end = style.start + style.len;
        if (walk_end_ == data_end) return;
        const bool stops_before = walk_end_ < data_end;
        // It touches the bytes the dump leaves unread, or reads past its data.
        const std::int64_t between = stops_before ? data_end - walk_end_ : walk_end_ - data_end;
        report(std::min(walk_end_, data_end), stops_before ? Sentence::stops_before : Sentence::reads_past,
               {.subject = style.index, .number = between, .reach = reach_of(between)});
    }

    void check_values(const StyleLayout& style) {
        const StyleParameters& p = block_.parameters;
        const std::int64_t at = style.start;
        const std::int32_t index = style.index;
        if (p.author > highest_author) {
            report(at + StyleBlock::author, Sentence::author, {.subject = index, .value = p.author});
        }
        if (!names_time_signature(p.tact)) {
            report(at + StyleBlock::tact, Sentence::style_tact, {.subject = index, .value = p.tact});
        }
        for (int part = 0; part < parts; ++part) {
            const TrackSoundValue& sound = p.sounds[static_cast<std::size_t>(part)];
            const std::int64_t sound_at = at + StyleBlock::track_sounds + TrackSound::size * static_cast<std::size_t>(part);
            const auto word = static_cast<std::uint16_t>(part);
            if (!names_bank(sound.instr)) {
                report(sound_at + TrackSound::instr, Sentence::program,
                       {.subject = index, .word = word, .value = sound.instr, .reach = 2});
            }
            if (sound.volume > highest_volume) {
                report(sound_at + TrackSound::volume, Sentence::volume,
                       {.subject = index, .word = word, .value = sound.volume});
            }
            if (!names_pan_position(sound.pan)) {
                report(sound_at + TrackSound::pan, Sentence::pan,
                       {.subject = index, .word = word, .value = sound.pan});
            }
        }
        for (std::size_t v = 0; v < p.chord_variations.size(); ++v) {
            const std::uint8_t key = p.chord_variations[v].key;
            if (key < key_count) continue;
            report(at + StyleBlock::chordvar_params + ChordVarParam::size * v + ChordVarParam::key,
                   Sentence::key, {.subject = index, .word = static_cast<std::uint16_t>(v), .value = key});
        }
    }

    // The time signatures a run plays in: its pattern's, and its measure
    // markers'.
    void check_events(const StyleLayout& style, const RunLayout& run) {
        if (style.block != Holding::decoded) return;
        const auto word = static_cast<std::uint16_t>(run.word());
        if (run.kind == RunKind::pattern) {
            const std::uint8_t tact = block_.parameters.patterns[static_cast<std::size_t>(run.index)].tact;
            if (!names_time_signature(tact)) {
                report(style.start + StyleBlock::pattern_params + PatternParam::size * static_cast<std::size_t>(run.index),
                       Sentence::pattern_tact, {.subject = style.index, .word = word, .value = tact});
            }
        }
        run_bytes_.resize(static_cast<std::size_t>(run.span.length));
        bytes_.read(run.span.offset, run_bytes_.size(), run_bytes_.data());
        // Only a measure marker holds a value to check, its time signature:
        // its kind byte and its flags byte say so without decoding the
        // event, which is decoded only for a report.
        const std::uint8_t* const events = run_bytes_.data();
        const std::size_t length = run_bytes_.size();
        for (std::size_t at = 0; at + SeqEvent::size <= length; at += SeqEvent::size) {
            const std::uint8_t* bytes = events + at;
            if (event_kind(bytes[SeqEvent::kind_byte]) != EventKind::measure ||
                names_time_signature(measure_tact(bytes[SeqEvent::data2]))) {
                continue;
            }
            const SeqEventValue e = decode_event(bytes);
            report(run.span.offset + static_cast<std::int64_t>(at) + 3, Sentence::measure_tact,
                   {.subject = style.index, .word = word, .value = e.tact, .number = e.measure + 1});
        }
    }

    // Cut blocks and damaged runs hold what no well-formed structure holds; the rest
    // of them are views.
    void take_what_is_left(StyleLayout& style) {
        const StyleLayout* stored = kept_style(style.index);
        if (style.block == Holding::missing && style.block_span.length > 0) {
            style.block = take(style.block_span, Sentence::block_overlap, {.subject = style.index},
                               stored != nullptr ? stored->block : Holding::missing);
        }
        if (style.holdings < 0) return;
        const OffsetWords offsets = read_block(bytes_, style.start).offsets;
        const std::vector<std::uint8_t>& holdings = replaying() ? laid_->run_holdings : layout_.run_holdings;
        runs_of(bytes_, layout_.size, holdings, style, offsets, runs_);
        for (const RunLayout& run : runs_) {
            // Damaged in the first round, and with bytes in the file.
            if (run.damage == RunDamage::none || run.damage == RunDamage::held || run.in_file <= 0) continue;
            const Span in_file = {run.span.offset, run.in_file};
            const Holding holding = take(in_file, Sentence::run_overlap,
                                         {.subject = style.index, .word = static_cast<std::uint16_t>(run.word())},
                                         run.holding);
            if (!replaying()) store_holding(layout_.run_holdings, style, run.word(), holding);
        }
    }

    const FileBytes& bytes_;
    FileLayout& layout_;
    const FileLayout* laid_ = nullptr;  // the layout this replays
    const RecordSink* sink_ = nullptr;  // where a replay's problems go
    int round_ = 0;
    int style_ = -1;
    std::uint64_t place_ = 0;
    int group_ = -1;                    // the group whose second style's problems are being found
    ProblemCounts pending_{};           // the layout's count of them
    std::vector<ProblemRecord> group_records_;  // the replay's
    Claims claims_;
    std::int64_t next_start_ = 0;
    std::int64_t walk_end_ = 0;
    StyleBlockValue block_;             // of the style being laid out
    std::vector<RunLayout> runs_;       // of the style being laid out
    std::vector<std::uint8_t> run_bytes_;
};
// The word for a count of things: one, or any other number.
const char* plural(std::int64_t count, const char* one, const char* other) {
    return count == 1 ? one : other;
}
const char* bytes_word(std::int64_t count) { return plural(count, "byte", "bytes"); }
int number32(const ProblemRecord& r) { return static_cast<int>(r.number); }
constexpr const char* overlap = " covers bytes that another structure holds";

// The sentence of a problem, for the style, entry or name subject: each
// form of it is an entry of sentence_forms, which this writes with the
// words it makes of the layout.
class SentenceWriter {
public:
    explicit SentenceWriter(const FileLayout& layout) : layout_(layout) {}

    void write(const ProblemRecord& r, std::string& out);

    const FileLayout& layout() const { return layout_; }

    void print(const char* pattern, auto... values) {
        char text[sentence_room];
        std::snprintf(text, sizeof text, pattern, values...);
        out_->assign(text);
    }

    // The offset table of a style, read again for the sentences about it.
    const OffsetWords& offsets_of(int subject) {
        if (block_of_ != subject) {
            block_ = style_block(layout_, layout_.styles[static_cast<std::size_t>(subject)]);
            block_of_ = subject;
        }
        return block_.offsets;
    }

    const char* style(int subject) {
        style_ = style_label(subject);
        return style_.c_str();
    }

    // "Var1 CV1 DRUM of style U1"
    const char* run(const ProblemRecord& r, int subject) {
        run_ = word_label(r.word) + " of " + style_label(subject);
        return run_.c_str();
    }

    static const char* part(const ProblemRecord& r) { return part_text(static_cast<std::int16_t>(r.word)); }

private:
    const FileLayout& layout_;
    std::string* out_ = nullptr;
    std::string style_;
    std::string run_;
    int block_of_ = -1;
    StyleBlockValue block_;
};

// One form of a problem's sentence: its code (and through it its kind,
// see report_codes), and how its sentence is written from the problem's
// numbers (its parameters: subject, word, value, number) and the layout.
struct SentenceForm {
    Sentence sentence;
    ProblemCode code;
    void (*write)(SentenceWriter& w, const ProblemRecord& r);
};

// Every form, in the order of Sentence.
constexpr SentenceForm sentence_forms[] = {
    {Sentence::header_cut, ProblemCode::header_cut,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the file holds %" PRId64 " %s, fewer than the %zu of a header", r.number,
                 bytes_word(r.number), StyleFileHeader::size);
     }},
    {Sentence::not_a_style_file, ProblemCode::not_a_style_file,
     [](SentenceWriter& w, const ProblemRecord&) {
         w.print("the file %s: it does not begin with the letters KORG", not_a_style_file_text);
     }},
    {Sentence::name_list_size, ProblemCode::name_list_size,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the name list's size, %d, is no multiple of %zu", number32(r), StyleNameEntry::size);
     }},
    {Sentence::table_size, ProblemCode::table_size,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the style table's size, %d, is no multiple of %zu", number32(r), StyleTableEntry::size);
     }},
    {Sentence::name_count, ProblemCode::name_count,
     [](SentenceWriter& w, const ProblemRecord&) {
         w.print("the name list counts %d %s, the style table %d", w.layout().name_count,
                 plural(w.layout().name_count, "style", "styles"), w.layout().style_count);
     }},
    {Sentence::names_negative, ProblemCode::negative_position,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the name list lies at %d, before the start of the file", number32(r));
     }},
    {Sentence::entry_negative, ProblemCode::negative_position,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("entry %d of the style table would lie at %" PRId64 ", before the start of the file",
                 r.subject + 1, r.number);
     }},
    {Sentence::table_cut, ProblemCode::table_cut,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the style table ends with the file after %d of its %d %s", r.subject,
                 w.layout().style_count, plural(w.layout().style_count, "entry", "entries"));
     }},
    {Sentence::names_past_end, ProblemCode::names_past_end,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("name %d of the list reaches past the end of the file", r.subject + 1);
     }},
    {Sentence::entry_overlap, ProblemCode::overlap,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("entry %d of the style table%s", r.subject + 1, overlap);
     }},
    {Sentence::name_overlap, ProblemCode::overlap,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("name %d of the list%s", r.subject + 1, overlap);
     }},
    {Sentence::cut_name_overlap, ProblemCode::overlap,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("name %d%s", r.subject + 1, overlap);
     }},
    {Sentence::block_overlap, ProblemCode::overlap,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the parameter block of %s%s", w.style(r.subject), overlap);
     }},
    {Sentence::run_overlap, ProblemCode::overlap,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("%s%s", w.run(r, r.subject), overlap);
     }},
    {Sentence::style_negative, ProblemCode::negative_position,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("%s would start at %" PRId64 ", before the start of the file", w.style(r.subject), r.number);
     }},
    {Sentence::style_past_end, ProblemCode::style_past_end,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the data of %s reach %" PRId64 " %s past the end of the file", w.style(r.subject), r.number,
                 bytes_word(r.number));
     }},
    {Sentence::block_cut, ProblemCode::block_cut,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the parameter block of %s is cut by the end of the file after %" PRId64 " of its %zu bytes",
                 w.style(r.subject), r.number, StyleBlock::size);
     }},
    {Sentence::block_past_end, ProblemCode::block_cut,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the parameter block of %s lies past the end of the file", w.style(r.subject));
     }},
    {Sentence::offset_order, ProblemCode::offset_order,
     [](SentenceWriter& w, const ProblemRecord& r) {
         const OffsetWords& offsets = w.offsets_of(r.subject);
         const unsigned wrapped = run_length(offsets, r.word - 1u);
         w.print("offset %04X (%s) of %s is smaller than the one before it, %04X: the run before it "
                 "wraps to %u %s",
                 offsets.words[r.word], word_label(r.word).c_str(), w.style(r.subject), offsets.words[r.word - 1],
                 wrapped, bytes_word(wrapped));
     }},
    {Sentence::run_negative, ProblemCode::negative_position,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("%s would start before the start of the file", w.run(r, r.subject));
     }},
    {Sentence::run_length, ProblemCode::run_length,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("%s is %u %s long, no multiple of 4: its last event is read across its end",
                 w.run(r, r.subject), static_cast<unsigned>(r.number), bytes_word(r.number));
     }},
    {Sentence::run_in_block, ProblemCode::run_in_block,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("%s starts inside the parameter block, at offset %04X", w.run(r, r.subject),
                 w.offsets_of(r.subject).words[r.word]);
     }},
    {Sentence::run_past_style, ProblemCode::run_past_style,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("%s reaches %" PRId64 " %s past the end of the style's data", w.run(r, r.subject), r.number,
                 bytes_word(r.number));
     }},
    {Sentence::run_past_end, ProblemCode::run_past_end,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("%s reaches past the end of the file", w.run(r, r.subject));
     }},
    {Sentence::stops_before, ProblemCode::style_end,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the dump of %s stops %" PRId64 " %s before the end of its data", w.style(r.subject), r.number,
                 bytes_word(r.number));
     }},
    {Sentence::reads_past, ProblemCode::style_end,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the dump of %s reads %" PRId64 " %s past the end of its data", w.style(r.subject), r.number,
                 bytes_word(r.number));
     }},
    {Sentence::author, ProblemCode::author,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the author code %d of %s names no author", r.value, w.style(r.subject));
     }},
    {Sentence::style_tact, ProblemCode::tact,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the time-signature code %d of %s names no signature", r.value, w.style(r.subject));
     }},
    {Sentence::program, ProblemCode::program,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the program word %04X of %s in %s names no bank", r.value, w.part(r), w.style(r.subject));
     }},
    {Sentence::volume, ProblemCode::volume,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the volume of %s in %s is %d, above %d", w.part(r), w.style(r.subject), r.value, highest_volume);
     }},
    {Sentence::pan, ProblemCode::pan,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the pan value %d of %s in %s names no position", r.value, w.part(r), w.style(r.subject));
     }},
    {Sentence::key, ProblemCode::key,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the key byte %d of %s in %s is past the %d keys", r.value,
                 chord_variation_label(r.word).c_str(), w.style(r.subject), key_count);
     }},
    {Sentence::pattern_tact, ProblemCode::tact,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the time-signature code %d of %s names no signature", r.value, w.run(r, r.subject));
     }},
    {Sentence::measure_tact, ProblemCode::tact,
     [](SentenceWriter& w, const ProblemRecord& r) {
         w.print("the time-signature code %d of measure %d in %s names no signature", r.value,
                 static_cast<int>(r.number), w.run(r, r.subject));
     }},
};

constexpr bool forms_in_order() {
    for (std::size_t i = 0; i < std::size(sentence_forms); ++i) {
        if (static_cast<std::size_t>(sentence_forms[i].sentence) != i) return false;
    }
    return std::size(sentence_forms) == static_cast<std::size_t>(Sentence::measure_tact) + 1;
}
static_assert(forms_in_order(), "one form of sentence_forms for each Sentence, in its order");

constexpr ProblemCode sentence_code(Sentence sentence) {
    return sentence_forms[static_cast<std::size_t>(sentence)].code;
}

void SentenceWriter::write(const ProblemRecord& r, std::string& out) {
    out_ = &out;
    sentence_forms[static_cast<std::size_t>(r.sentence)].write(*this, r);
}

// Makes the problems of a layout again, each as it is found.
void replay_problems(const FileLayout& layout, const RecordSink& sink) {
    FileLayout scratch;
    LayoutBuilder(layout, scratch, sink).run();
}

// Problems held at once while they are put in file order: past this many,
// they are made again in passes over ranges of offsets.
constexpr std::size_t problems_held = std::size_t{1} << 19;

// A range of offsets [from, to) cut into the buckets of a histogram of
// the problems in it, each of width bytes but the last; offsets before or
// past the file's furthest problem count as its first or last.
constexpr std::size_t histogram_buckets = std::size_t{1} << 16;

struct OffsetRange {
    std::int64_t from = 0;
    std::int64_t to = 1;
    std::int64_t width = 1;

    OffsetRange(std::int64_t begin, std::int64_t end)
        : from(begin), to(end), width(std::max<std::int64_t>(1, (end - begin + static_cast<std::int64_t>(histogram_buckets) - 1) /
                                                              static_cast<std::int64_t>(histogram_buckets))) {}
    static std::int64_t clamped(std::int64_t offset, std::int64_t end) { return std::clamp<std::int64_t>(offset, 0, end - 1); }
    bool holds(std::int64_t offset, std::int64_t end) const {
        const std::int64_t at = clamped(offset, end);
        return at >= from && at < to;
    }
    std::size_t bucket(std::int64_t offset) const {
        return static_cast<std::size_t>((clamped(offset, to) - from) / width);
    }
};

// Every offset a problem can have: none lies further than a style's data
// or runs reach, nor than the end of the file.
OffsetRange whole_range(const FileLayout& layout) {
    std::int64_t furthest = layout.size;
    for (const StyleLayout& style : layout.styles) {
        furthest = std::max(furthest, style.start + (std::int64_t{1} << 16));
    }
    return {0, furthest + 1};
}

// Hands out the problems of range in file order, given their histogram:
// one pass for each stretch of buckets that holds at most problems_held,
// and, for a bucket that holds more, a finer histogram of its own, down to
// a single offset however many it holds.
void hand_out_range(const FileLayout& layout, const OffsetRange& range, const std::vector<std::size_t>& histogram,
                    const std::function<bool(const ProblemRecord&)>& kept,
                    const std::function<void(std::vector<ProblemRecord>&)>& hand_out,
                    std::vector<ProblemRecord>& records) {
    const std::int64_t end = whole_range(layout).to;
    for (std::size_t begin = 0; begin < histogram.size();) {
        const std::int64_t from = range.from + static_cast<std::int64_t>(begin) * range.width;
        if (from >= range.to) break;
        if (histogram[begin] > problems_held && range.width > 1) {
            const OffsetRange finer(from, std::min(range.to, from + range.width));
            std::vector<std::size_t> counts(histogram_buckets, 0);
            replay_problems(layout, [&](const ProblemRecord& r) {
                if (finer.holds(r.offset, end) && kept(r)) ++counts[finer.bucket(r.offset)];
            });
            hand_out_range(layout, finer, counts, kept, hand_out, records);
            ++begin;
            continue;
        }
        std::size_t stop = begin;
        std::size_t held = 0;
        while (stop < histogram.size() && (stop == begin || (held + histogram[stop] <= problems_held &&
                                                              histogram[stop] <= problems_held))) {
            held += histogram[stop++];
        }
        if (held > 0) {
            const OffsetRange stretch(from, std::min(range.to, range.from + static_cast<std::int64_t>(stop) * range.width));
            replay_problems(layout, [&](const ProblemRecord& r) {
                if (stretch.holds(r.offset, end) && kept(r)) records.push_back(r);
            });
            hand_out(records);
            records.clear();
        }
        begin = stop;
    }
}

// The style whose structure a problem names, or -1 for the file's own: the
// header's, the directories' as a whole (their sizes and counts, a table
// cut or placed before the file) and a name's that no table entry has.
int named_style(const FileLayout& layout, const ProblemRecord& r) {
    switch (r.sentence) {
        case Sentence::header_cut:
        case Sentence::not_a_style_file:
        case Sentence::name_list_size:
        case Sentence::table_size:
        case Sentence::name_count:
        case Sentence::names_negative:
        case Sentence::entry_negative:
        case Sentence::table_cut: return -1;
        case Sentence::names_past_end:
        case Sentence::name_overlap:
        case Sentence::cut_name_overlap:
            return static_cast<std::size_t>(r.subject) < layout.entries.size() ? r.subject : -1;
        case Sentence::entry_overlap:
        case Sentence::block_overlap:
        case Sentence::run_overlap:
        case Sentence::style_negative:
        case Sentence::style_past_end:
        case Sentence::block_cut:
        case Sentence::block_past_end:
        case Sentence::offset_order:
        case Sentence::run_negative:
        case Sentence::run_length:
        case Sentence::run_in_block:
        case Sentence::run_past_style:
        case Sentence::run_past_end:
        case Sentence::stops_before:
        case Sentence::reads_past:
        case Sentence::author:
        case Sentence::style_tact:
        case Sentence::program:
        case Sentence::volume:
        case Sentence::pan:
        case Sentence::key:
        case Sentence::pattern_tact:
        case Sentence::measure_tact: return r.subject;
    }
    return r.subject;
}

// The bytes in the file of the chosen styles (their data, table entries and
// names) as disjoint stretches in file order, each with a chosen style
// whose bytes it is: the first by index where the bytes of two meet. A
// table of thousands of chosen styles costs its spans sorted once, and
// each problem a search.
class ChosenBytes {
public:
    ChosenBytes(const FileLayout& layout, const std::vector<bool>& chosen) : size_(layout.size) {
        struct Edge {
            std::int64_t at;
            int style;
            bool opens;
        };
        std::vector<Edge> edges;
        const auto add = [this, &edges](const Span& span, int style) {
            const std::int64_t from = std::max<std::int64_t>(span.offset, 0);
            const std::int64_t to = std::min(span.end(), size_);
            if (from >= to) return;
            edges.push_back({from, style, true});
            edges.push_back({to, style, false});
        };
        for (const StyleLayout& style : layout.styles) {
            const auto i = static_cast<std::size_t>(style.index);
            if (i >= chosen.size() || !chosen[i]) continue;
            if (style.start >= 0) add({style.start, style.len}, style.index);
            if (i < layout.entries.size()) add(layout.entries[i].span, style.index);
            if (i < layout.names.size()) add(layout.names[i].span, style.index);
        }
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
        std::multiset<int> open;
        for (std::size_t next = 0; next < edges.size();) {
            const std::int64_t at = edges[next].at;
            for (; next < edges.size() && edges[next].at == at; ++next) {
                if (edges[next].opens) {
                    open.insert(edges[next].style);
                } else {
                    open.erase(open.find(edges[next].style));
                }
            }
            if (open.empty() || next == edges.size()) continue;
            const int style = *open.begin();
            const std::int64_t to = edges[next].at;
            if (!stretches_.empty() && stretches_.back().to == at && stretches_.back().style == style) {
                stretches_.back().to = to;
            } else {
                stretches_.push_back({at, to, style});
            }
        }
    }

    // The chosen style of the first of the bytes from offset over reach
    // (at least the one at offset) that are a chosen style's; none past
    // the end of the file.
    struct Touch {
        int style = -1;          // -1: no chosen style's
        bool at_offset = false;  // its byte at offset is that style's
    };
    Touch touched(std::int64_t offset, std::uint32_t reach) const {
        const std::int64_t from = std::max<std::int64_t>(offset, 0);
        const std::int64_t to = std::min(offset + std::max<std::int64_t>(reach, 1), size_);
        if (from >= to) return {};
        const auto first = std::partition_point(stretches_.begin(), stretches_.end(),
                                                [from](const Stretch& s) { return s.to <= from; });
        if (first == stretches_.end() || first->from >= to) return {};
        return {first->style, first->from <= from};
    }

private:
    struct Stretch {
        std::int64_t from;
        std::int64_t to;
        int style;
    };
    std::int64_t size_;
    std::vector<Stretch> stretches_;
};

// A selection of problems by style (see ProblemSelection::styles): those
// of the chosen styles, by name or by bytes, and the file's own.
class ChosenProblems {
public:
    ChosenProblems(const FileLayout& layout, const std::vector<bool>* chosen) : layout_(layout), chosen_(chosen) {
        if (chosen != nullptr) bytes_.emplace(layout, *chosen);
    }

    bool keeps(const ProblemRecord& r) const {
        if (chosen_ == nullptr) return true;
        const int style = named_style(layout_, r);
        return style < 0 || is_chosen(style) || bytes_->touched(r.offset, r.reach).style >= 0;
    }

    // A kept problem that a chosen style has only by its bytes says whose
    // they are.
    void explain(const ProblemRecord& r, std::string& sentence) const {
        if (chosen_ == nullptr) return;
        const int style = named_style(layout_, r);
        if (style < 0 || is_chosen(style)) return;
        const ChosenBytes::Touch touch = bytes_->touched(r.offset, r.reach);
        if (touch.style < 0) return;
        sentence.append(touch.at_offset ? "; it lies in the bytes of " : "; it reaches into the bytes of ")
            .append(style_label(touch.style));
    }

private:
    bool is_chosen(int style) const {
        const auto i = static_cast<std::size_t>(style);
        return i < chosen_->size() && (*chosen_)[i];
    }

    const FileLayout& layout_;
    const std::vector<bool>* chosen_;
    std::optional<ChosenBytes> bytes_;
};

}  // namespace

std::uint64_t view_budget(std::int64_t size) {
    constexpr std::uint64_t least = std::uint64_t{64} << 20;
    return std::max(least, 64 * static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)));
}

// A quarter of the views' budget, at the length of a long problem's line.
std::size_t problem_budget(std::int64_t size) {
    constexpr std::uint64_t longest_line = 256;
    return static_cast<std::size_t>(view_budget(size) / 4 / longest_line);
}

std::size_t problem_count(const FileLayout& layout) {
    std::size_t count = 0;
    for (const std::size_t n : layout.problem_counts) count += n;
    return count;
}

ProblemCounts visit_problems(const FileLayout& layout, const ProblemSelection& selection,
                             const std::function<void(const Problem&)>& visit) {
    if (selection.styles == nullptr && !visit) return layout.problem_counts;
    ProblemCounts counts{};
    const ChosenProblems chosen(layout, selection.styles);
    const auto kept = [&chosen](const ProblemRecord& r) { return chosen.keeps(r); };
    if (!visit) {
        replay_problems(layout, [&](const ProblemRecord& r) {
            if (kept(r)) ++counts[static_cast<std::size_t>(r.code)];
        });
        return counts;
    }
    SentenceWriter sentences(layout);
    Problem problem;
    const auto hand_out = [&](std::vector<ProblemRecord>& records) {
        std::sort(records.begin(), records.end(), earlier);
        for (const ProblemRecord& r : records) {
            problem.offset = r.offset;
            problem.code = r.code;
            sentences.write(r, problem.sentence);
            chosen.explain(r, problem.sentence);
            visit(problem);
        }
    };
    if (selection.per_code > 0) {
        // Of each code the earliest per_code, on a heap whose top is the
        // latest of them.
        std::array<std::vector<ProblemRecord>, report_code_count> first;
        replay_problems(layout, [&](const ProblemRecord& r) {
            if (!kept(r)) return;
            const auto c = static_cast<std::size_t>(r.code);
            ++counts[c];
            std::vector<ProblemRecord>& heap = first[c];
            if (heap.size() < selection.per_code) {
                heap.push_back(r);
                std::push_heap(heap.begin(), heap.end(), earlier);
            } else if (earlier(r, heap.front())) {
                std::pop_heap(heap.begin(), heap.end(), earlier);
                heap.back() = r;
                std::push_heap(heap.begin(), heap.end(), earlier);
            }
        });
        std::vector<ProblemRecord> records;
        for (std::vector<ProblemRecord>& heap : first) {
            records.insert(records.end(), heap.begin(), heap.end());
            std::vector<ProblemRecord>().swap(heap);
        }
        hand_out(records);
        return counts;
    }
    // Every problem: held at once when they are few, else made again once
    // per range of offsets that holds at most problems_held of them (or one
    // bucket, however many it holds).
    std::vector<ProblemRecord> records;
    if (problem_count(layout) <= problems_held) {
        records.reserve(problem_count(layout));
        replay_problems(layout, [&](const ProblemRecord& r) {
            if (!kept(r)) return;
            ++counts[static_cast<std::size_t>(r.code)];
            records.push_back(r);
        });
        hand_out(records);
        return counts;
    }
    const OffsetRange whole = whole_range(layout);
    std::vector<std::size_t> histogram(histogram_buckets, 0);
    replay_problems(layout, [&](const ProblemRecord& r) {
        if (!kept(r)) return;
        ++counts[static_cast<std::size_t>(r.code)];
        ++histogram[whole.bucket(r.offset)];
    });
    // One store for every pass, made once: stores made and let go in turn
    // would leave the heap with room for two.
    records.reserve(problems_held);
    hand_out_range(layout, whole, histogram, kept, hand_out, records);
    return counts;
}

void visit_problems(const FileLayout& layout, const std::function<void(const Problem&)>& visit) {
    visit_problems(layout, ProblemSelection{}, visit);
}

StyleBlockValue style_block(const FileLayout& layout, const StyleLayout& style) {
    if (!style.has_offsets) return {};
    return read_block(layout.bytes, style.start);
}

std::vector<RunLayout> style_runs(const FileLayout& layout, const StyleLayout& style) {
    const StyleLayout& owner = layout.styles[static_cast<std::size_t>(style.shares_runs_of)];
    std::vector<RunLayout> runs;
    if (!owner.has_offsets) return runs;
    runs.reserve(OffsetTable::run_count);
    runs_of(layout.bytes, layout.size, layout.run_holdings, owner, style_block(layout, owner).offsets, runs);
    return runs;
}

// The last few blocks of a stream that were read, each at a multiple of the
// block size: a walk forward through the file reads each block once, and the
// header and a style's parameter block stay at hand while its runs are read.
// The least recently used block makes room for the next one.
class FileBytes::BlockCache {
public:
    BlockCache(std::FILE* stream, std::int64_t size) : stream_(stream), descriptor_(fileno(stream)), size_(size) {}

    std::int64_t size() const { return size_; }

    // False when the n bytes at offset, which lie inside the file, could not
    // all be read; errno then says why, or is 0 for a file that ended early.
    bool read(std::int64_t offset, std::size_t n, std::uint8_t* out) {
        for (std::size_t done = 0; done < n;) {
            const std::int64_t at = offset + static_cast<std::int64_t>(done);
            const std::int64_t start = at / block_size * block_size;
            const Block* block = block_from(start);
            // A block that cannot be read whole, as when the file was cut
            // short after it was opened or a read fails further on: only the
            // bytes asked for are read, so that they are not lost with it.
            if (block == nullptr) return read_from_file(at, n - done, out + done);
            const auto from = static_cast<std::size_t>(at - start);
            const std::size_t count = std::min(n - done, block->bytes.size() - from);
            std::copy_n(block->bytes.data() + from, count, out + done);
            done += count;
        }
        return true;
    }

private:
    // 256 KiB in all: few enough for any input to stay small, and a block of
    // 64 KiB holds a whole style's runs in one or two reads.
    static constexpr std::int64_t block_size = std::int64_t{1} << 16;
    static constexpr std::size_t block_count = 4;

    struct Block {
        std::int64_t start = -1;  // the file position of its first byte; -1 while it holds none
        std::uint64_t used = 0;   // when it was last asked for, by the count of lookups
        std::vector<std::uint8_t> bytes;
    };

    // The block that starts at start, read if it is not held; null when
    // reading it failed.
    const Block* block_from(std::int64_t start) {
        ++lookups_;
        Block* oldest = blocks_.data();
        for (Block& block : blocks_) {
            if (block.start == start) {
                block.used = lookups_;
                return &block;
            }
            if (block.used < oldest->used) oldest = &block;
        }
        oldest->start = -1;
        oldest->bytes.resize(static_cast<std::size_t>(std::min(block_size, size_ - start)));
        if (!read_from_file(start, oldest->bytes.size(), oldest->bytes.data())) return nullptr;
        oldest->start = start;
        oldest->used = lookups_;
        return oldest;
    }

    bool read_from_file(std::int64_t offset, std::size_t n, std::uint8_t* out) {
        errno = 0;
        if (descriptor_ < 0) return read_through_stream(offset, n, out);
        for (std::size_t done = 0; done < n;) {
            const ssize_t got = pread(descriptor_, out + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (got > 0) {
                done += static_cast<std::size_t>(got);
            } else if (got == 0 || errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    // A stream with no descriptor of its own, such as one of fopencookie.
    bool read_through_stream(std::int64_t offset, std::size_t n, std::uint8_t* out) {
        if (std::fseek(stream_, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, stream_) == n) {
            return true;
        }
        std::clearerr(stream_);
        return false;
    }

    std::FILE* stream_;
    int descriptor_;
    std::int64_t size_;
    std::array<Block, block_count> blocks_;
    std::uint64_t lookups_ = 0;
};

namespace {

// The size of the file open in stream: a regular file's from its status,
// which reads nothing, any other's from a seek to its end. Bytes written to
// the stream and still in its buffer, as in a temporary file that is handed
// on, go to the file first, where the reads around the buffer find them.
std::int64_t stream_size(std::FILE* stream) {
    std::fflush(stream);
    struct stat status {};
    if (const int descriptor = fileno(stream);
        descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        return std::max<std::int64_t>(0, status.st_size);
    }
    if (std::fseek(stream, 0, SEEK_END) != 0) return 0;
    return std::max<long>(0, std::ftell(stream));
}

}  // namespace

FileBytes::FileBytes(std::FILE* stream) : cache_(std::make_shared<BlockCache>(stream, stream_size(stream))) {
    size_ = cache_->size();
}

FileBytes::FileBytes(std::span<const std::uint8_t> bytes)
    : memory_(bytes.data()), size_(static_cast<std::int64_t>(bytes.size())) {}

bool FileBytes::read(std::int64_t offset, std::size_t n, std::uint8_t* out) const {
    if (offset < 0 || offset + static_cast<std::int64_t>(n) > size_) return false;
    if (cache_ == nullptr) {
        if (n != 0) std::copy_n(memory_ + offset, n, out);
        return true;
    }
    if (cache_->read(offset, n, out)) return true;
    // The bytes lie inside the file, so a short read is a failure, not its end.
    if (*error_ == 0) *error_ = errno != 0 ? errno : EIO;
    return false;
}

bool is_value_problem(ProblemCode code) {
    return report_code_info(code).kind == ReportKind::value;
}

bool lay_out(const FileBytes& bytes, FileLayout& layout) {
    const bool is_style_file = LayoutBuilder(bytes, layout).run();
    layout.bytes = bytes;
    return is_style_file;
}

void visit_run_events(const FileLayout& layout, const RunLayout& run,
                      const std::function<void(std::span<const RunEvent>)>& visit) {
    if (run.span.offset < 0) return;
    constexpr std::size_t piece_events = 256;
    std::array<std::uint8_t, piece_events * SeqEvent::size> bytes;
    std::array<RunEvent, piece_events> events;
    const std::int64_t whole = run.in_file / event_size * event_size;
    for (std::int64_t at = 0; at < whole;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(piece_events, (whole - at) / event_size));
        if (!layout.bytes.read(run.span.offset + at, count * SeqEvent::size, bytes.data())) return;
        for (std::size_t i = 0; i < count; ++i) {
            RunEvent& event = events[i];
            event.offset = run.span.offset + at + static_cast<std::int64_t>(i * SeqEvent::size);
            std::copy_n(bytes.data() + i * SeqEvent::size, SeqEvent::size, event.bytes.data());
            event.value = decode_event(event.bytes.data());
        }
        visit(std::span<const RunEvent>(events.data(), count));
        at += static_cast<std::int64_t>(count * SeqEvent::size);
    }
}

bool visit_bytes(const FileLayout& layout, const Span& span,
                 const std::function<bool(const std::uint8_t*, std::size_t)>& visit) {
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::clamp<std::int64_t>(span.length, 0, 1 << 16)));
    for (std::int64_t at = span.offset; at < span.end();) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(piece.size(), span.end() - at));
        if (!layout.bytes.read(at, count, piece.data())) return false;
        if (!visit(piece.data(), count)) return true;
        at += static_cast<std::int64_t>(count);
    }
    return true;
}

std::string run_label(RunKind kind, int index) {
    return run_name(kind, index).text;
}

std::string chord_variation_label(int variation) {
    return chord_variation_name(variation).text;
}

std::string style_label(int index) {
    return printed("style U%d", index + 1);
}

std::int64_t name_position(const StyleFileHeaderValue& header, int index) {
    if (header.name_list_offset < 0) return -1;
    return static_cast<std::int64_t>(header.name_list_offset) + static_cast<std::int64_t>(StyleNameEntry::size) * index;
}

std::int64_t entry_position(const StyleFileHeaderValue& header, int index) {
    // The entry's distance is a 16-bit product, added as an unsigned value.
    const auto distance = static_cast<std::uint16_t>(index * static_cast<int>(StyleTableEntry::size));
    return add_position(header.style_table_offset, distance);
}

std::int64_t first_style_start(const StyleFileHeaderValue& header) {
    return add_position(header.style_table_offset, static_cast<std::uint32_t>(header.style_table_size));
}

std::int64_t next_style_start(std::int64_t start, std::uint16_t len) {
    return add_position(static_cast<std::int32_t>(start), len);
}

std::int64_t run_position(std::int64_t start, std::uint16_t offset) {
    return add_position(static_cast<std::int32_t>(start), offset);
}

}  // namespace sty
