#include "model/model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <map>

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

// A problem as the layout holds it: what it is about and its numbers, from
// which its sentence is made when it is printed.
struct ProblemRecord {
    std::int64_t offset = 0;
    std::uint64_t order = 0;   // when it was found (see found_order)
    std::int64_t number = 0;   // a count, a size or a position the sentence shows
    std::int32_t subject = 0;  // the style, entry or name it is about, counted from 0
    std::uint16_t word = 0;    // a run's word of the offset table, a part, a chord variation
    std::uint16_t value = 0;   // a value of the file the sentence shows
    ProblemCode code = ProblemCode::overlap;
    Sentence sentence = Sentence::block_overlap;
};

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

int round_of(std::uint64_t order) {
    return static_cast<int>(order >> round_shift);
}

// The problems of styles that share the runs of one before them: each of
// them has the problems of the first, but for the style they name.
struct SharedProblems {
    int first = 0;  // the styles, counted from 0
    int last = 0;
    std::vector<ProblemRecord> records;  // those of the first, in file order
};

}  // namespace

class ProblemStore {
public:
    std::vector<ProblemRecord> records;  // of one style or none, in file order
    std::vector<SharedProblems> shared;
};

namespace {

// What word k of the offset table starts.
std::string word_label(std::size_t k) {
    if (k == OffsetTable::end_offset) return "the end offset";
    return run_label(run_kind_of(static_cast<int>(k)), run_number_of(static_cast<int>(k)));
}


class LayoutBuilder {
public:
    LayoutBuilder(const FileBytes& bytes, FileLayout& layout) : bytes_(bytes), layout_(layout) {}

    bool run() {
        layout_ = FileLayout{};
        auto store = std::make_shared<ProblemStore>();
        store_ = store.get();
        layout_.problems = store;
        found_ = &store_->records;
        layout_.size = bytes_.size();
        const bool is_style_file = lay_out_file();
        for (SharedProblems& shared : store_->shared) in_file_order(shared.records);
        in_file_order(store_->records);
        return is_style_file;
    }

private:
    bool lay_out_file() {
        std::uint8_t header[StyleFileHeader::size];
        if (!bytes_.read(0, sizeof header, header)) {
            report(0, ProblemCode::header_cut, Sentence::header_cut, {.number = layout_.size});
            return false;
        }
        layout_.header = decode_file_header(header);
        if (!has_file_magic(layout_.header)) {
            report(0, ProblemCode::not_a_style_file, Sentence::not_a_style_file, {});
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
                lay_out_style(static_cast<int>(i));
            }
        }
        std::size_t next_shared = 0;
        for (StyleLayout& style : layout_.styles) {
            begin_style(2, style.index);
            const bool first_sharing =
                next_shared < store_->shared.size() && store_->shared[next_shared].first == style.index;
            if (first_sharing) found_ = &store_->shared[next_shared++].records;
            if (style.shares_runs_of == style.index || first_sharing) take_what_is_left(style);
            found_ = &store_->records;
        }
        // The runs of a style that shares them are held by the first of it.
        for (StyleLayout& style : layout_.styles) {
            if (style.shares_runs_of != style.index) std::vector<RunLayout>().swap(style.runs);
        }
        layout_.gaps = claims_.gaps(layout_.size);
        return true;
    }

    static void in_file_order(std::vector<ProblemRecord>& records) {
        std::stable_sort(records.begin(), records.end(),
                         [](const ProblemRecord& a, const ProblemRecord& b) { return a.offset < b.offset; });
    }

    // What a problem is about, beside its offset and code.
    struct About {
        std::int32_t subject = 0;
        std::uint16_t word = 0;
        std::uint16_t value = 0;
        std::int64_t number = 0;
    };

    void report(std::int64_t offset, ProblemCode code, Sentence sentence, About about) {
        ProblemRecord record;
        record.offset = offset;
        record.order = found_order(round_, style_, place_++);
        record.number = about.number;
        record.subject = about.subject;
        record.word = about.word;
        record.value = about.value;
        record.code = code;
        record.sentence = sentence;
        found_->push_back(record);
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
    // problems stand for those of every later one; those are copies.
    void share_the_previous(int index) {
        const StyleLayout& previous = layout_.styles.back();
        const int first = previous.shares_runs_of;
        if (previous.index == first) {
            store_->shared.push_back({index, index, {}});
            found_ = &store_->shared.back().records;
            lay_out_style(index);
            found_ = &store_->records;
            layout_.styles.back().shares_runs_of = first;
            return;
        }
        store_->shared.back().last = index;
        StyleLayout style;
        style.index = index;
        style.shares_runs_of = first;
        style.start = previous.start;
        style.len = previous.len;
        style.block_span = previous.block_span;
        style.block = style.block_span.length > 0 ? Holding::view : Holding::missing;
        style.has_offsets = previous.has_offsets;
        style.block_value = previous.block_value;
        layout_.styles.push_back(std::move(style));
    }

    void check_directories() {
        const StyleFileHeaderValue& h = layout_.header;
        layout_.name_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(h.name_list_size / 10));
        layout_.style_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(h.style_table_size / 6));
        if (h.name_list_size % static_cast<std::int32_t>(StyleNameEntry::size) != 0) {
            report(StyleFileHeader::name_list_size, ProblemCode::name_list_size, Sentence::name_list_size,
                   {.number = h.name_list_size});
        }
        if (h.style_table_size % static_cast<std::int32_t>(StyleTableEntry::size) != 0) {
            report(StyleFileHeader::style_table_size, ProblemCode::table_size, Sentence::table_size,
                   {.number = h.style_table_size});
        }
        if (layout_.name_count != layout_.style_count) {
            report(StyleFileHeader::name_list_size, ProblemCode::name_count, Sentence::name_count, {});
        }
        if (h.name_list_offset < 0 && layout_.name_count > 0) {
            report(StyleFileHeader::name_list_offset, ProblemCode::negative_position, Sentence::names_negative,
                   {.number = h.name_list_offset});
        }
    }

    void lay_out_entries() {
        const StyleFileHeaderValue& h = layout_.header;
        for (int i = 0; i < layout_.style_count; ++i) {
            EntryLayout entry;
            entry.index = i;
            entry.span = {entry_position(h, i), static_cast<std::int64_t>(StyleTableEntry::size)};
            if (entry.span.offset < 0) {
                report(StyleFileHeader::style_table_offset, ProblemCode::negative_position, Sentence::entry_negative,
                       {.subject = i, .number = entry.span.offset});
                return;
            }
            std::uint8_t bytes[StyleTableEntry::size];
            if (!bytes_.read(entry.span.offset, sizeof bytes, bytes)) {
                report(std::min(entry.span.offset, layout_.size), ProblemCode::table_cut, Sentence::table_cut,
                       {.subject = i});
                return;
            }
            entry.value = decode_table_entry(bytes);
            entry.holding = hold(entry.span, Sentence::entry_overlap, {.subject = i});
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
                report(std::min(name.span.offset, layout_.size), ProblemCode::names_past_end, Sentence::names_past_end,
                       {.subject = i});
                if (name.span.offset < layout_.size) {
                    name.span.length = layout_.size - name.span.offset;
                    name.holding = claims_.claim(name.span) ? Holding::raw
                                                            : view_of(name.span, Sentence::cut_name_overlap, {.subject = i});
                    read_name(name);
                    layout_.names.push_back(name);
                }
                return;
            }
            name.holding = hold(name.span, Sentence::name_overlap, {.subject = i});
            read_name(name);
            layout_.names.push_back(name);
        }
    }

    void read_name(NameLayout& name) {
        bytes_.read(name.span.offset, static_cast<std::size_t>(name.span.length), name.value.bytes.data());
    }

    // Claims a structure wholly in the file: decoded when its bytes are free.
    Holding hold(const Span& span, Sentence overlap, About what) {
        return claims_.claim(span) ? Holding::decoded : view_of(span, overlap, what);
    }

    Holding view_of(const Span& span, Sentence overlap, About what) {
        report(span.offset, ProblemCode::overlap, overlap, what);
        return Holding::view;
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
            report(entry_offset(index), ProblemCode::negative_position, Sentence::style_negative,
                   {.subject = index, .number = style.start});
            layout_.styles.push_back(std::move(style));
            return;
        }
        const std::int64_t data_end = style.start + style.len;
        if (data_end > layout_.size) {
            report(style.start, ProblemCode::style_past_end, Sentence::style_past_end,
                   {.subject = index, .number = data_end - std::max(style.start, layout_.size)});
        }
        lay_out_block(style);
        if (style.has_offsets) lay_out_runs(style);
        check_walk_end(style);
        style.well_formed = layout_.entries[static_cast<std::size_t>(index)].holding == Holding::decoded &&
                      style.block == Holding::decoded && walk_end_ == data_end && data_end <= layout_.size &&
                      std::all_of(style.runs.begin(), style.runs.end(), [](const RunLayout& run) {
                          return run.holding == Holding::decoded && run.span.length % event_size == 0;
                      });
        layout_.styles.push_back(std::move(style));
    }

    std::int64_t entry_offset(int index) const {
        return std::max<std::int64_t>(0, layout_.entries[static_cast<std::size_t>(index)].span.offset);
    }

    void lay_out_block(StyleLayout& style) {
        const auto block_size = static_cast<std::int64_t>(StyleBlock::size);
        style.block_span = {style.start, block_size};
        if (style.start + block_size > layout_.size) {
            const std::int64_t held = std::max<std::int64_t>(0, layout_.size - style.start);
            report(std::min(style.start, layout_.size), ProblemCode::block_cut,
                   held > 0 ? Sentence::block_cut : Sentence::block_past_end, {.subject = style.index, .number = held});
            style.block_span.length = held;
            style.block = Holding::missing;  // raw or view once the well-formed structures hold theirs
            return;
        }
        style.has_offsets = true;
        style.block_value = block_at(style.start);
        style.block = hold(style.block_span, Sentence::block_overlap, {.subject = style.index});
        if (style.block == Holding::decoded) check_values(style);
    }

    // The values of the block at start, decoded once for every style that
    // reads it.
    std::shared_ptr<const StyleBlockValue> block_at(std::int64_t start) {
        std::shared_ptr<const StyleBlockValue>& kept = blocks_[start];
        if (kept == nullptr) {
            std::uint8_t block[StyleBlock::size] = {};
            bytes_.read(start, sizeof block, block);
            kept = std::make_shared<const StyleBlockValue>(decode_style_block(block));
        }
        return kept;
    }

    void lay_out_runs(StyleLayout& style) {
        const OffsetWords& offsets = style.offsets();
        const std::int64_t table_at = style.start + static_cast<std::int64_t>(StyleBlock::offset_table);
        for (std::size_t k = 1; k < OffsetTable::word_count; ++k) {
            if (!offset_out_of_order(offsets, k)) continue;
            report(table_at + 2 * static_cast<std::int64_t>(k), ProblemCode::offset_order, Sentence::offset_order,
                   {.subject = style.index, .word = static_cast<std::uint16_t>(k)});
        }
        const std::int64_t data_end = style.start + style.len;
        for (std::size_t k = 0; k < OffsetTable::run_count; ++k) {
            const std::uint16_t length = run_length(offsets, k);
            if (length == 0) continue;
            RunLayout run;
            run.kind = run_kind_of(static_cast<int>(k));
            run.index = run_number_of(static_cast<int>(k));
            run.span = {run_position(style.start, offsets.words[k]), length};
            run.out_of_order = offsets.words[k + 1] < offsets.words[k];
            run.in_file = std::clamp<std::int64_t>(layout_.size - run.span.offset, 0, run.span.length);
            const About what = {.subject = style.index, .word = static_cast<std::uint16_t>(k)};
            if (run.span.offset < 0) {
                report(table_at + 2 * static_cast<std::int64_t>(k), ProblemCode::negative_position,
                       Sentence::run_negative, what);
                run.damage = RunDamage::negative_position;
                style.runs.push_back(run);
                continue;
            }
            const auto damage = [&run](RunDamage reason) {
                if (run.damage == RunDamage::none) run.damage = reason;
            };
            if (run.out_of_order) damage(RunDamage::wrapped);
            if (length % event_size != 0) {
                report(run.span.offset, ProblemCode::run_length, Sentence::run_length, with_number(what, length));
            }
            if (offsets.words[k] < StyleBlock::size) {
                report(run.span.offset, ProblemCode::run_in_block, Sentence::run_in_block, what);
                damage(RunDamage::in_block);
            }
            if (run.span.end() > data_end) {
                report(run.span.offset, ProblemCode::run_past_style, Sentence::run_past_style,
                       with_number(what, run.span.end() - std::max(data_end, run.span.offset)));
                damage(RunDamage::past_style);
            }
            if (run.span.end() > layout_.size) {
                report(run.span.offset, ProblemCode::run_past_end, Sentence::run_past_end, what);
                damage(RunDamage::past_end);
            }
            // Damaged runs wait until every well-formed structure holds its bytes.
            const bool damaged = run.damage != RunDamage::none;
            run.holding = damaged ? Holding::missing : hold(run.span, Sentence::run_overlap, what);
            if (run.holding == Holding::view) run.damage = RunDamage::held;
            if (run.holding == Holding::decoded) {
                keep_tail(run);
                check_events(style, run);
            }
            style.runs.push_back(run);
        }
    }

    // The bytes behind the last whole event of a run of its own.
    void keep_tail(RunLayout& run) {
        const std::int64_t whole = run.span.length / event_size * event_size;
        run.tail_length = static_cast<std::uint8_t>(run.span.length - whole);
        if (run.tail_length > 0) bytes_.read(run.span.offset + whole, run.tail_length, run.tail.data());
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
            for (const RunLayout& run : style.runs) {
                if (run.span.offset < 0) return;  // a failed seek: the dump goes on from elsewhere
                const std::int64_t whole = (run.span.length + event_size - 1) / event_size * event_size;
                walk_end_ = run.span.offset >= size ? run.span.offset : std::min(run.span.offset + whole, size);
            }
        }
        const std::int64_t data_end = style.start + style.len;
        if (walk_end_ == data_end) return;
        const bool stops_before = walk_end_ < data_end;
        report(std::min(walk_end_, data_end), ProblemCode::style_end,
               stops_before ? Sentence::stops_before : Sentence::reads_past,
               {.subject = style.index, .number = stops_before ? data_end - walk_end_ : walk_end_ - data_end});
    }

    void check_values(const StyleLayout& style) {
        const StyleParameters& p = style.parameters();
        const std::int64_t at = style.start;
        const std::int32_t index = style.index;
        if (p.author > highest_author) {
            report(at + StyleBlock::author, ProblemCode::author, Sentence::author, {.subject = index, .value = p.author});
        }
        if (!names_time_signature(p.tact)) {
            report(at + StyleBlock::tact, ProblemCode::tact, Sentence::style_tact, {.subject = index, .value = p.tact});
        }
        for (int part = 0; part < parts; ++part) {
            const TrackSoundValue& sound = p.sounds[static_cast<std::size_t>(part)];
            const std::int64_t sound_at = at + StyleBlock::track_sounds + TrackSound::size * static_cast<std::size_t>(part);
            const auto word = static_cast<std::uint16_t>(part);
            if (!names_bank(sound.instr)) {
                report(sound_at + TrackSound::instr, ProblemCode::program, Sentence::program,
                       {.subject = index, .word = word, .value = sound.instr});
            }
            if (sound.volume > highest_volume) {
                report(sound_at + TrackSound::volume, ProblemCode::volume, Sentence::volume,
                       {.subject = index, .word = word, .value = sound.volume});
            }
            if (!names_pan_position(sound.pan)) {
                report(sound_at + TrackSound::pan, ProblemCode::pan, Sentence::pan,
                       {.subject = index, .word = word, .value = sound.pan});
            }
        }
        for (std::size_t v = 0; v < p.chord_variations.size(); ++v) {
            const std::uint8_t key = p.chord_variations[v].key;
            if (key < key_count) continue;
            report(at + StyleBlock::chordvar_params + ChordVarParam::size * v + ChordVarParam::key, ProblemCode::key,
                   Sentence::key, {.subject = index, .word = static_cast<std::uint16_t>(v), .value = key});
        }
    }

    // The time signatures a run plays in: its pattern's, and its measure
    // markers'.
    void check_events(const StyleLayout& style, const RunLayout& run) {
        if (style.block != Holding::decoded) return;
        const auto word = static_cast<std::uint16_t>(run.word());
        if (run.kind == RunKind::pattern) {
            const std::uint8_t tact = style.parameters().patterns[static_cast<std::size_t>(run.index)].tact;
            if (!names_time_signature(tact)) {
                report(style.start + StyleBlock::pattern_params + PatternParam::size * static_cast<std::size_t>(run.index),
                       ProblemCode::tact, Sentence::pattern_tact, {.subject = style.index, .word = word, .value = tact});
            }
        }
        run_bytes_.resize(static_cast<std::size_t>(run.span.length));
        bytes_.read(run.span.offset, run_bytes_.size(), run_bytes_.data());
        for (std::size_t at = 0; at + SeqEvent::size <= run_bytes_.size(); at += SeqEvent::size) {
            const SeqEventValue e = decode_event(run_bytes_.data() + at);
            if (e.kind == EventKind::measure && !names_time_signature(e.tact)) {
                report(run.span.offset + static_cast<std::int64_t>(at) + 3, ProblemCode::tact, Sentence::measure_tact,
                       {.subject = style.index, .word = word, .value = e.tact, .number = e.measure + 1});
            }
        }
    }

    // Cut blocks and damaged runs hold what no well-formed structure holds; the rest
    // of them are views.
    void take_what_is_left(StyleLayout& style) {
        if (style.block == Holding::missing && style.block_span.length > 0) {
            style.block = claims_.claim(style.block_span)
                              ? Holding::raw
                              : view_of(style.block_span, Sentence::block_overlap, {.subject = style.index});
        }
        for (RunLayout& run : style.runs) {
            if (run.holding != Holding::missing || run.in_file <= 0) continue;
            const Span in_file = {run.span.offset, run.in_file};
            run.holding = claims_.claim(in_file)
                               ? Holding::raw
                               : view_of(in_file, Sentence::run_overlap,
                                         {.subject = style.index, .word = static_cast<std::uint16_t>(run.word())});
        }
    }

    const FileBytes& bytes_;
    FileLayout& layout_;
    ProblemStore* store_ = nullptr;
    std::vector<ProblemRecord>* found_ = nullptr;  // where problems found now go
    int round_ = 0;
    int style_ = -1;
    std::uint64_t place_ = 0;
    Claims claims_;
    std::int64_t next_start_ = 0;
    std::int64_t walk_end_ = 0;
    std::vector<std::uint8_t> run_bytes_;
    std::map<std::int64_t, std::shared_ptr<const StyleBlockValue>> blocks_;  // by their first byte
};


// The sentence of a problem, for the style, entry or name subject.
class SentenceWriter {
public:
    explicit SentenceWriter(const FileLayout& layout) : layout_(layout) {}

    void write(const ProblemRecord& r, int subject, std::string& out) {
        out_ = &out;
        switch (r.sentence) {
            case Sentence::header_cut:
                return print("the file holds %" PRId64 " %s, fewer than the %zu of a header", r.number,
                             bytes_word(r.number), StyleFileHeader::size);
            case Sentence::not_a_style_file:
                return print("the file %s: it does not begin with the letters KORG", not_a_style_file_text);
            case Sentence::name_list_size:
                return print("the name list's size, %d, is no multiple of %zu", number32(r), StyleNameEntry::size);
            case Sentence::table_size:
                return print("the style table's size, %d, is no multiple of %zu", number32(r), StyleTableEntry::size);
            case Sentence::name_count:
                return print("the name list counts %d %s, the style table %d", layout_.name_count,
                             plural(layout_.name_count, "style", "styles"), layout_.style_count);
            case Sentence::names_negative:
                return print("the name list lies at %d, before the start of the file", number32(r));
            case Sentence::entry_negative:
                return print("entry %d of the style table would lie at %" PRId64 ", before the start of the file",
                             subject + 1, r.number);
            case Sentence::table_cut:
                return print("the style table ends with the file after %d of its %d %s", subject,
                             layout_.style_count, plural(layout_.style_count, "entry", "entries"));
            case Sentence::names_past_end:
                return print("name %d of the list reaches past the end of the file", subject + 1);
            case Sentence::entry_overlap: return print("entry %d of the style table%s", subject + 1, overlap);
            case Sentence::name_overlap: return print("name %d of the list%s", subject + 1, overlap);
            case Sentence::cut_name_overlap: return print("name %d%s", subject + 1, overlap);
            case Sentence::block_overlap: return print("the parameter block of %s%s", style(subject), overlap);
            case Sentence::run_overlap: return print("%s%s", run(r, subject), overlap);
            case Sentence::style_negative:
                return print("%s would start at %" PRId64 ", before the start of the file", style(subject), r.number);
            case Sentence::style_past_end:
                return print("the data of %s reach %" PRId64 " %s past the end of the file", style(subject), r.number,
                             bytes_word(r.number));
            case Sentence::block_cut:
                return print("the parameter block of %s is cut by the end of the file after %" PRId64 " of its %zu bytes",
                             style(subject), r.number, StyleBlock::size);
            case Sentence::block_past_end:
                return print("the parameter block of %s lies past the end of the file", style(subject));
            case Sentence::offset_order: {
                const OffsetWords& offsets = layout_.styles[static_cast<std::size_t>(subject)].offsets();
                const unsigned wrapped = run_length(offsets, r.word - 1u);
                return print("offset %04X (%s) of %s is smaller than the one before it, %04X: the run before it "
                             "wraps to %u %s",
                             offsets.words[r.word], word_label(r.word).c_str(), style(subject), offsets.words[r.word - 1],
                             wrapped, bytes_word(wrapped));
            }
            case Sentence::run_negative: return print("%s would start before the start of the file", run(r, subject));
            case Sentence::run_length:
                return print("%s is %u %s long, no multiple of 4: its last event is read across its end",
                             run(r, subject), static_cast<unsigned>(r.number), bytes_word(r.number));
            case Sentence::run_in_block:
                return print("%s starts inside the parameter block, at offset %04X", run(r, subject),
                             layout_.styles[static_cast<std::size_t>(subject)].offsets().words[r.word]);
            case Sentence::run_past_style:
                return print("%s reaches %" PRId64 " %s past the end of the style's data", run(r, subject), r.number,
                             bytes_word(r.number));
            case Sentence::run_past_end: return print("%s reaches past the end of the file", run(r, subject));
            case Sentence::stops_before:
                return print("the dump of %s stops %" PRId64 " %s before the end of its data", style(subject), r.number,
                             bytes_word(r.number));
            case Sentence::reads_past:
                return print("the dump of %s reads %" PRId64 " %s past the end of its data", style(subject), r.number,
                             bytes_word(r.number));
            case Sentence::author:
                return print("the author code %d of %s names no author", r.value, style(subject));
            case Sentence::style_tact:
                return print("the time-signature code %d of %s names no signature", r.value, style(subject));
            case Sentence::program:
                return print("the program word %04X of %s in %s names no bank", r.value, part(r), style(subject));
            case Sentence::volume:
                return print("the volume of %s in %s is %d, above %d", part(r), style(subject), r.value, highest_volume);
            case Sentence::pan:
                return print("the pan value %d of %s in %s names no position", r.value, part(r), style(subject));
            case Sentence::key:
                return print("the key byte %d of %s in %s is past the %d keys", r.value,
                             chord_variation_label(r.word).c_str(), style(subject), key_count);
            case Sentence::pattern_tact:
                return print("the time-signature code %d of %s names no signature", r.value, run(r, subject));
            case Sentence::measure_tact:
                return print("the time-signature code %d of measure %d in %s names no signature", r.value,
                             static_cast<int>(r.number), run(r, subject));
        }
    }

private:
    static constexpr const char* overlap = " covers bytes that another structure holds";

    void print(const char* pattern, auto... values) {
        char text[sentence_room];
        std::snprintf(text, sizeof text, pattern, values...);
        out_->assign(text);
    }

    static int number32(const ProblemRecord& r) { return static_cast<int>(r.number); }

    // The word for a count of things: one, or any other number.
    static const char* plural(std::int64_t count, const char* one, const char* other) {
        return count == 1 ? one : other;
    }
    static const char* bytes_word(std::int64_t count) { return plural(count, "byte", "bytes"); }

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

    const FileLayout& layout_;
    std::string* out_ = nullptr;
    std::string style_;
    std::string run_;
};

// One source of problems in file order: the problems of single styles, or
// those of a group of styles that share their runs, each problem once per
// style of the group.
class ProblemCursor {
public:
    ProblemCursor(const std::vector<ProblemRecord>& records, const SharedProblems* shared)
        : records_(records), shared_(shared) {
        if (!done()) start_block();
    }

    bool done() const { return begin_ >= records_.size(); }
    const ProblemRecord& record() const { return records_[at_]; }
    int subject() const { return shared_ != nullptr ? member_ : record().subject; }
    std::int64_t offset() const { return record().offset; }
    std::uint64_t order() const { return shared_ != nullptr ? order_for_style(record().order, member_) : record().order; }

    // The problems of one offset and round, for one style after the other.
    void advance() {
        if (++at_ < end_) return;
        at_ = begin_;
        if (shared_ != nullptr && ++member_ <= shared_->last) return;
        begin_ = end_;
        if (!done()) start_block();
    }

private:
    void start_block() {
        at_ = begin_;
        end_ = begin_ + 1;
        if (shared_ != nullptr) {
            member_ = shared_->first;
            const ProblemRecord& head = records_[begin_];
            while (end_ < records_.size() && records_[end_].offset == head.offset &&
                   round_of(records_[end_].order) == round_of(head.order)) {
                ++end_;
            }
        }
    }

    const std::vector<ProblemRecord>& records_;
    const SharedProblems* shared_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t at_ = 0;
    int member_ = 0;
};

}  // namespace

std::size_t problem_count(const FileLayout& layout) {
    if (layout.problems == nullptr) return 0;
    std::size_t count = layout.problems->records.size();
    for (const SharedProblems& shared : layout.problems->shared) {
        count += shared.records.size() * static_cast<std::size_t>(shared.last - shared.first + 1);
    }
    return count;
}

void visit_problems(const FileLayout& layout, const std::function<void(const Problem&)>& visit) {
    if (layout.problems == nullptr) return;
    std::vector<ProblemCursor> cursors;
    cursors.emplace_back(layout.problems->records, nullptr);
    for (const SharedProblems& shared : layout.problems->shared) cursors.emplace_back(shared.records, &shared);
    // The cursor with the earliest problem on top.
    const auto later = [&cursors](std::size_t a, std::size_t b) {
        const ProblemCursor& x = cursors[a];
        const ProblemCursor& y = cursors[b];
        return x.offset() != y.offset() ? x.offset() > y.offset() : x.order() > y.order();
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < cursors.size(); ++i) {
        if (!cursors[i].done()) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    SentenceWriter sentences(layout);
    Problem problem;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        ProblemCursor& cursor = cursors[heap.back()];
        problem.offset = cursor.offset();
        problem.code = cursor.record().code;
        sentences.write(cursor.record(), cursor.subject(), problem.sentence);
        visit(problem);
        cursor.advance();
        if (cursor.done()) {
            heap.pop_back();
        } else {
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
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
