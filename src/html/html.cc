#include "html/html.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

#include <sty/format/format.h>
#include <sty/format/words.h>
#include <sty/record/record.h>

#include "format/printed.h"
#include "format/writers.h"
#include "html/page.h"
#include "json/writer.h"
#include "midi/run_file.h"
#include "midi/smf.h"
#include "model/model.h"
#include "model/selection.h"
#include "output/output.h"
#include "text/fragments.h"
#include "text/text.h"

namespace sty {

namespace {

// The kinds of range on the byte map, in the order of the script's names.
enum class RangeKind : int { header, name, entry, block, chord_sequence, pattern, gap };

// The holdings as the script numbers them.
int holding_code(Holding holding) {
    switch (holding) {
        case Holding::decoded: return 0;
        case Holding::raw: return 1;
        case Holding::view: return 2;
        case Holding::missing: break;
    }
    return 3;
}

struct MapRange {
    Span span;          // what of it lies in the file
    RangeKind kind = RangeKind::gap;
    int style = -1;     // the style it belongs to, or -1
    std::string label;
    Holding holding = Holding::decoded;
};

// Where the structures of the map come from, in the order in which the map
// lists those at one position.
enum class UnitSource : std::uint8_t { header, name, entry, style, gap };

// A structure of the map, or one element of a group of styles (see
// index_ranges), with the number of its first range.
struct MapUnit {
    std::int64_t offset = 0;
    UnitSource source = UnitSource::header;
    std::int32_t position = 0;  // in the layout's names, entries, gaps, or its group's first style
    std::int32_t element = 0;   // of a style: -1 its block, else the position of its run
    std::int64_t first = 0;     // the number of the first member's range
    std::int64_t stride = 1;    // from one member's range to the next one's
};

// Consecutive styles whose blocks and runs lie at the same positions.
struct StyleGroup {
    std::int32_t first = 0;     // the position of its first style
    std::int32_t members = 1;
    std::int32_t listed = 1;    // the first members, whose ranges the map lists
    std::int32_t elements = 0;  // its block and runs
};

// A whole line written by the dump's writers, without its line break, as
// the page shows it.
std::string_view without_line_break(const char* line, const char* end) {
    std::string_view text(line, static_cast<std::size_t>(end - line));
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

constexpr int drum_part = 0;

// The controllers the player follows: volume, pan and the sustain pedal.
constexpr std::array<std::uint8_t, 3> played_controllers = {7, 10, 64};

bool is_played_controller(std::uint8_t controller) {
    return std::find(played_controllers.begin(), played_controllers.end(), controller) != played_controllers.end();
}

// The problems of one code the overview and the byte map list at most,
// past the page's budget of problems; the rest are counted.
constexpr std::size_t problems_listed_per_code = problems_kept_per_code;

class PageWriter {
public:
    PageWriter(const FileLayout& layout, std::FILE* out, const PageChoice& choice)
        : layout_(layout), out_(out, JsonEscaping::script_data), choice_(choice) {}

    void write(const char* file_name) {
        index_ranges();
        read_names();
        read_problems();
        const std::string shown_name = shown_text(file_name);
        raw(page::head_start);
        text(shown_name);
        raw(page::head_end);
        write_overview(shown_name);
        raw(page::body);
        write_map_data(shown_name);
        for (std::size_t p = 0; p < layout_.styles.size(); ++p) {
            if (shows(layout_.styles[p])) write_style_data(p);
        }
        raw(page::script);
    }

private:
    // The styles whose sections and rolls the page shows: every one, or the
    // chosen ones; the byte map shows the whole file all the same.
    bool shows(const StyleLayout& style) const { return is_shown(choice_.chosen, style.index); }

    // Everything goes through the one JSON writer, markup and data alike,
    // so that both keep their order; its strings are escaped for script data.
    void raw(std::string_view s) { out_.text(s); }
    void text(std::string_view shown) { raw(html_escaped(shown)); }
    void string(std::string_view shown) { out_.string(shown); }
    void number(std::int64_t n) { out_.integer(n); }

    // The six numbers of a note for the rolls, most of a page's bytes:
    // "tick,measure,position,note,velocity,duration".
    void note_numbers(std::uint32_t tick, int measure, const SeqEventValue& e) {
        // Six numbers of at most 10 digits, a sign and a comma each.
        char line[6 * 12];
        char* out = write_decimal(line, static_cast<std::int32_t>(tick));
        for (const int value : {measure, static_cast<int>(e.tick), static_cast<int>(e.note),
                                static_cast<int>(e.velocity), static_cast<int>(e.duration)}) {
            *out++ = ',';
            out = write_decimal(out, value);
        }
        raw({line, static_cast<std::size_t>(out - line)});
    }

    // count items, each written by item(i), between commas.
    template <typename Item>
    void list(std::size_t count, Item item) {
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) raw(",");
            item(i);
        }
    }

    // The map's ranges are listed in file order, those of one position in the
    // order of the layout: header, names, entries, styles (each its block,
    // then its runs), gaps. Styles that read the same block and runs would
    // multiply the list's index by their number, so it is held by unit: one
    // structure, or one element (block or run) of a group of styles, whose
    // ranges the list gives member by member. Each range is made when
    // written and its number worked out from its unit.
    void index_ranges() {
        units_.push_back({0, UnitSource::header, 0, 0});
        for (std::size_t p = 0; p < layout_.names.size(); ++p) {
            units_.push_back({layout_.names[p].span.offset, UnitSource::name, static_cast<std::int32_t>(p), 0});
        }
        for (std::size_t p = 0; p < layout_.entries.size(); ++p) {
            units_.push_back({layout_.entries[p].span.offset, UnitSource::entry, static_cast<std::int32_t>(p), 0});
        }
        // Views are listed until they are view_ranges_most of them; past it
        // the map leaves them out, and counts them.
        std::size_t views = 0;
        const auto listed = [this, &views](Holding holding) {
            if (holding != Holding::view) return true;
            if (views >= view_ranges_most_) {
                ++views_cut_;
                return false;
            }
            ++views;
            return true;
        };
        group_of_.resize(layout_.styles.size());
        for (std::size_t p = 0; p < layout_.styles.size(); ++p) {
            const StyleLayout& style = layout_.styles[p];
            if (p > 0 && reads_as_one_before(p)) {
                // Every range of a later member is a view of the first one's bytes.
                StyleGroup& group = groups_.back();
                const auto elements = static_cast<std::size_t>(group.elements);
                if (group.listed == group.members && views + elements <= view_ranges_most_) {
                    ++group.listed;
                    views += elements;
                } else {
                    views_cut_ += elements;
                }
                ++group.members;
                group_of_[p] = static_cast<std::int32_t>(groups_.size() - 1);
                continue;
            }
            group_of_[p] = static_cast<std::int32_t>(groups_.size());
            const std::vector<RunLayout> runs = style_runs(layout_, style);
            groups_.push_back({static_cast<std::int32_t>(p), 1, 1, static_cast<std::int32_t>(1 + runs.size())});
            if (listed(style.block)) {
                units_.push_back({style.block_span.offset, UnitSource::style, static_cast<std::int32_t>(p), -1});
            }
            for (std::size_t k = 0; k < runs.size(); ++k) {
                if (!listed(run_holding(layout_, style, runs[k]))) continue;
                units_.push_back({runs[k].span.offset, UnitSource::style, static_cast<std::int32_t>(p),
                                  static_cast<std::int32_t>(k)});
            }
        }
        for (std::size_t p = 0; p < layout_.gaps.size(); ++p) {
            units_.push_back({layout_.gaps[p].offset, UnitSource::gap, static_cast<std::int32_t>(p), 0});
        }
        // The rolls' data take what the map left of the budget.
        rolls_views_left_ = view_ranges_most_ - views;
        std::size_t rolls_views = 0;
        for (const StyleLayout& style : layout_.styles) {
            if (!shows(style) || shown_holder(style) != nullptr) continue;
            for (const RunLayout& run : style_runs(layout_, style)) {
                if (run_holding(layout_, style, run) == Holding::view) ++rolls_views;
            }
        }
        if (rolls_views > rolls_views_left_) views_cut_ += rolls_views - rolls_views_left_;
        std::sort(units_.begin(), units_.end(), [](const MapUnit& a, const MapUnit& b) {
            return std::tie(a.offset, a.source, a.position, a.element) <
                   std::tie(b.offset, b.source, b.position, b.element);
        });
        // The units of one group at one position are listed member by
        // member: member j's range of the unit ranked r is first + j * count.
        std::int64_t next = 0;
        for_each_unit_run([&](std::size_t a, std::size_t b, std::int64_t members) {
            for (std::size_t u = a; u < b; ++u) {
                MapUnit& unit = units_[u];
                unit.first = next + static_cast<std::int64_t>(u - a);
                unit.stride = static_cast<std::int64_t>(b - a);
            }
            next += members * static_cast<std::int64_t>(b - a);
        });
    }

    // The group of the style at a position.
    const StyleGroup& group_at(std::size_t position) const {
        return groups_[static_cast<std::size_t>(group_of_[position])];
    }

    // A style that shares the runs of the one before it and starts its
    // block where that one does has ranges where that one has them.
    bool reads_as_one_before(std::size_t p) const {
        const StyleLayout& style = layout_.styles[p];
        const StyleLayout& before = layout_.styles[p - 1];
        return style.shares_runs_of == before.shares_runs_of && style.shares_runs_of != style.index &&
               style.block_span.offset == before.block_span.offset;
    }

    // Calls f(a, b, members) for each stretch [a, b) of sorted units of one
    // structure or group at one position.
    template <typename F>
    void for_each_unit_run(F&& f) const {
        for (std::size_t a = 0; a < units_.size();) {
            std::size_t b = a + 1;
            while (b < units_.size() && units_[b].offset == units_[a].offset && units_[b].source == units_[a].source &&
                   units_[b].position == units_[a].position) {
                ++b;
            }
            const MapUnit& unit = units_[a];
            const bool style = unit.source == UnitSource::style;
            f(a, b, style ? std::int64_t{group_at(static_cast<std::size_t>(unit.position)).listed} : 1);
            a = b;
        }
    }

    // The number of the range of an element of the style at position p:
    // its block (element -1) or its run at position element.
    std::int64_t range_number(std::size_t p, int element, std::int64_t offset) const {
        const StyleGroup& group = group_at(p);
        const std::int64_t member = static_cast<std::int64_t>(p) - group.first;
        if (member >= group.listed) return -1;
        const auto key = std::make_tuple(offset, UnitSource::style, group.first, static_cast<std::int32_t>(element));
        const auto unit = std::lower_bound(units_.begin(), units_.end(), key, [](const MapUnit& u, const auto& k) {
            return std::tie(u.offset, u.source, u.position, u.element) < k;
        });
        if (unit == units_.end() || std::tie(unit->offset, unit->source, unit->position, unit->element) != key) return -1;
        return unit->first + member * unit->stride;
    }

    // Every range in file order, each made as it is given to f.
    template <typename F>
    void for_each_range(F&& f) const {
        std::int64_t number = 0;
        for_each_unit_run([&](std::size_t a, std::size_t b, std::int64_t members) {
            for (std::int64_t j = 0; j < members; ++j) {
                for (std::size_t u = a; u < b; ++u) f(number++, range_of(units_[u], j));
            }
        });
    }

    MapRange range_of(const MapUnit& unit, std::int64_t member) const {
        const auto p = static_cast<std::size_t>(unit.position);
        switch (unit.source) {
            case UnitSource::header:
                return {{0, static_cast<std::int64_t>(StyleFileHeader::size)}, RangeKind::header, -1, "header",
                        Holding::decoded};
            case UnitSource::name: {
                const NameLayout& name = layout_.names[p];
                return {name.span, RangeKind::name, name.index, printed("name %d", name.index + 1), name.holding};
            }
            case UnitSource::entry: {
                const EntryLayout& entry = layout_.entries[p];
                return {entry.span, RangeKind::entry, entry.index, printed("table entry %d", entry.index + 1),
                        entry.holding};
            }
            case UnitSource::style: break;
            case UnitSource::gap: return {layout_.gaps[p], RangeKind::gap, -1, "gap", Holding::raw};
        }
        const StyleLayout& style = layout_.styles[p + static_cast<std::size_t>(member)];
        if (unit.element < 0) return {style.block_span, RangeKind::block, style.index, "parameter block", style.block};
        const RunLayout& run = runs_of(style)[static_cast<std::size_t>(unit.element)];
        const Holding holding = run_holding(layout_, style, run);
        const Span in_file{run.span.offset, holding == Holding::missing ? 0 : run.in_file};
        return {in_file, run.kind == RunKind::pattern ? RangeKind::pattern : RangeKind::chord_sequence, style.index,
                run_label(run.kind, run.index), holding};
    }

    // The runs of a style, made again for the ranges of its last one asked.
    const std::vector<RunLayout>& runs_of(const StyleLayout& style) const {
        if (runs_of_ != style.shares_runs_of) {
            runs_ = style_runs(layout_, style);
            runs_of_ = style.shares_runs_of;
        }
        return runs_;
    }

    // The names by name entry, as the page shows them; none for a name
    // whose bytes another structure holds.
    void read_names() {
        for (std::size_t index = 0; index < layout_.names.size(); ++index) {
            const StyleName name = style_name_of(layout_, static_cast<int>(index));
            std::string shown;
            if (name.holding == Holding::decoded || name.holding == Holding::raw) shown = shown_text(name.name_bytes());
            names_.push_back(std::move(shown));
        }
    }

    const std::string& style_name(int index) const {
        static const std::string none;
        return index >= 0 && static_cast<std::size_t>(index) < names_.size() ? names_[static_cast<std::size_t>(index)]
                                                                            : none;
    }

    bool decoded_block(const StyleLayout& style, StyleParameters& parameters) {
        if (style.block != Holding::decoded) return false;
        parameters = style_block(layout_, style).parameters;
        return true;
    }

    void write_overview(const std::string& shown_name) {
        raw("<header><h1>");
        text(shown_name);
        raw("</h1><p>");
        number(layout_.size);
        raw(" bytes, ");
        number(static_cast<std::int64_t>(layout_.styles.size()));
        raw(" styles, ");
        number(static_cast<std::int64_t>(problem_count(layout_)));
        raw(" problems</p></header>\n<section id=\"overview\"><h2>Styles</h2>\n<table class=\"styles\"><thead><tr>"
            "<th>slot</th><th>name</th><th>tempo</th><th>time signature</th><th>place</th></tr></thead><tbody>\n");
        for (std::size_t p = 0; p < layout_.styles.size(); ++p) {
            const StyleLayout& style = layout_.styles[p];
            if (!shows(style)) continue;
            raw("<tr><td><a href=\"#style-");
            number(style.index);
            raw("\" data-style=\"");
            number(style.index);
            raw("\">");
            text(style_label(style.index));
            raw("</a></td><td class=\"name\">");
            text(style_name(style.index));
            raw("</td>");
            StyleParameters parameters;
            if (decoded_block(style, parameters)) {
                raw("<td>");
                number(shown_tempo(parameters.tempo));
                raw("</td><td>");
                text(tact_text(parameters.tact));
                raw("</td>");
            } else {
                raw("<td colspan=\"2\">no parameters: the block is ");
                raw(style.block == Holding::raw ? "cut" : style.block == Holding::view ? "shared" : "missing");
                raw("</td>");
            }
            // A block left out of the map is no link.
            const std::int64_t range = range_number(p, -1, style.block_span.offset);
            if (range >= 0) {
                raw("<td><a href=\"#map\" data-range=\"");
                number(range);
                raw("\">");
                number(style.start);
                raw("</a></td></tr>\n");
            } else {
                raw("<td>");
                number(style.start);
                raw("</td></tr>\n");
            }
        }
        raw("</tbody></table>\n<h2>Problems</h2>\n");
        write_views_cut();
        write_problem_counts();
        raw("</section>\n");
    }

    // The problems the page lists, in file order: every one within the
    // budget of problems; past it, of each code the first
    // problems_listed_per_code, made in one walk from a bounded store.
    void read_problems() {
        ProblemSelection selection;
        if (problem_count(layout_) > problem_budget(layout_.size)) selection.per_code = problems_listed_per_code;
        visit_problems(layout_, selection, [this](const Problem& problem) { problems_.push_back(problem); });
        problems_left_out_ = problem_count(layout_) - problems_.size();
    }

    // Past the budget of views, the map and the rolls' data leave views out.
    void write_views_cut() {
        if (views_cut_ == 0) return;
        raw("<p><code>views-cut</code> ");
        number(static_cast<std::int64_t>(views_cut_));
        raw(views_cut_ == 1 ? " view" : " views");
        raw(" past the page's budget of ");
        number(static_cast<std::int64_t>(view_ranges_most_));
        raw(" are left out of the byte map and the rolls' data.</p>\n");
    }

    void write_problem_counts() {
        if (problem_count(layout_) == 0) {
            raw("<p>None.</p>\n");
            return;
        }
        // By code in the order of their texts, each with the problems the
        // page lists.
        std::map<std::string, std::size_t> by_code;
        for (std::size_t c = 0; c < layout_.problem_counts.size(); ++c) {
            if (layout_.problem_counts[c] > 0) by_code[report_code_text(static_cast<ReportCode>(c))] = layout_.problem_counts[c];
        }
        if (problems_left_out_ > 0) {
            raw("<p>The byte map marks the first ");
            number(static_cast<std::int64_t>(problems_listed_per_code));
            raw(" problems of each code; it leaves ");
            number(static_cast<std::int64_t>(problems_left_out_));
            raw(" more out, listed by stydump --check --all.</p>\n");
        }
        raw("<ul class=\"problems\">\n");
        for (const auto& entry : by_code) {
            const std::string& code = entry.first;
            const std::size_t count = entry.second;
            raw("<li><details><summary><code>");
            text(code);
            raw("</code> ");
            number(static_cast<std::int64_t>(count));
            raw("</summary><ol>\n");
            std::size_t listed = 0;
            for (const Problem& problem : problems_) {
                if (code != report_code_text(problem.code) || listed++ >= problems_listed_per_code) continue;
                raw("<li><a href=\"#map\" data-offset=\"");
                number(problem.offset);
                raw("\">");
                text(offset_text(problem.offset).c_str());
                raw("</a> ");
                text(shown_text(problem.sentence));
                raw("</li>\n");
            }
            if (count > problems_listed_per_code) {
                raw("<li>");
                number(static_cast<std::int64_t>(count - problems_listed_per_code));
                raw(" more, listed by stydump --check --all</li>\n");
            }
            raw("</ol></details></li>\n");
        }
        raw("</ul>\n");
    }

    // The texts the script shows for a note's values, made once by the
    // texts the dump's event lines are made of: each 9-bit position and
    // duration, each note number and each stored velocity.
    void write_vocabulary() {
        raw("\"positions\":[");
        list(tick_values, [&](std::size_t t) { string(position_text(static_cast<std::uint16_t>(t))); });
        raw("],\n\"durations\":[");
        list(tick_values, [&](std::size_t t) { string(duration_text(static_cast<std::uint16_t>(t))); });
        raw("],\n\"notes\":[");
        list(note_values, [&](std::size_t n) { string(event_note_text(n, choice_.naming)); });
        raw("],\n\"velocities\":[");
        list(velocity_values, [&](std::size_t v) {
            char digits[event_velocity_length];
            string({digits, static_cast<std::size_t>(write_event_velocity(digits, static_cast<std::uint8_t>(v)) - digits)});
        });
        raw("],\n\"parts\":[");
        list(StyleBlock::part_count, [&](std::size_t p) { string(part_text(static_cast<std::int16_t>(p))); });
        raw("],\n");
    }

    void write_map_data(const std::string& shown_name) {
        raw("<script type=\"application/json\" id=\"sty-map\">{\"file\":");
        string(shown_name);
        raw(",\"size\":");
        number(layout_.size);
        raw(",\n");
        write_vocabulary();
        raw("\"ranges\":[");
        for_each_range([&](std::int64_t i, const MapRange& range) {
            raw(i == 0 ? "\n[" : ",\n[");
            number(range.span.offset);
            raw(",");
            number(range.span.length);
            raw(",");
            number(static_cast<int>(range.kind));
            raw(",");
            number(range.style);
            raw(",");
            string(range.label);
            raw(",");
            number(holding_code(range.holding));
            raw("]");
        });
        raw("],\n\"hex\":{");
        const char* separator = "";
        for_each_range([&](std::int64_t i, const MapRange& range) {
            if (range.holding != Holding::raw || range.span.length <= 0) return;
            raw(separator);
            separator = ",\n";
            raw("\"");
            number(i);
            raw("\":\"");
            const std::int64_t shown = std::min<std::int64_t>(range.span.length, html_hex_limit);
            visit_bytes(layout_, {range.span.offset, shown}, [this](const std::uint8_t* bytes, std::size_t count) {
                out_.hex_piece(bytes, count);
                return true;
            });
            raw("\"");
        });
        raw("},\n\"problems\":[");
        separator = "\n";
        for (const Problem& problem : problems_) {
            raw(separator);
            separator = ",\n";
            raw("[");
            number(problem.offset);
            raw(",");
            string(report_code_text(problem.code));
            raw(",");
            string(shown_text(problem.sentence));
            raw("]");
        }
        raw("],\n\"problems_left_out\":");
        number(static_cast<std::int64_t>(problems_left_out_));
        raw(",\n\"names\":[");
        list(names_.size(), [&](std::size_t i) { string(names_[i]); });
        raw("],\n\"entries\":[");
        list(layout_.entries.size(), [&](std::size_t i) {
            // An entry not in the file has no line, as in the dump; a view
            // has the bytes of the entry that holds them.
            const EntryLayout& entry = layout_.entries[i];
            if (entry.holding == Holding::missing) return string("");
            std::array<std::uint8_t, StyleTableEntry::size> bytes{};
            encode_table_entry(entry.value, bytes.data());
            char line[table_entry_line_room];
            const char* end = write_table_entry_line(line, static_cast<std::int16_t>(entry.index), bytes.data());
            string(shown_text(without_line_break(line, end)));
        });
        raw("],\n\"slots\":[");
        list(std::max(layout_.names.size(), layout_.entries.size()),
             [&](std::size_t i) { string(style_label(static_cast<int>(i))); });
        raw("],\n\"styles\":[");
        separator = "\n";
        for (const StyleLayout& style : layout_.styles) {
            if (!shows(style)) continue;
            raw(separator);
            separator = ",\n";
            write_style_summary(style);
        }
        raw("]}</script>\n");
    }

    // What selecting a style's block shows.
    void write_style_summary(const StyleLayout& style) {
        raw("{\"index\":");
        number(style.index);
        raw(",\"label\":");
        string(style_label(style.index));
        raw(",\"name\":");
        string(style_name(style.index));
        raw(",\"offset\":");
        number(style.start);
        raw(",\"length\":");
        number(style.len);
        StyleParameters p;
        if (decoded_block(style, p)) {
            // The tempo for the player; the block's lines as the dump writes them.
            raw(",\"tempo\":");
            number(shown_tempo(p.tempo));
            std::vector<std::uint8_t> block;
            visit_bytes(layout_, style.block_span, [&block](const std::uint8_t* bytes, std::size_t count) {
                block.insert(block.end(), bytes, bytes + count);
                return true;
            });
            // A block the layout decoded lies whole in the file; one that
            // could not be read again shows no lines rather than made-up bytes.
            if (block.size() == StyleBlock::size) write_block_lines(block.data());
        }
        raw("}");
    }

    // The lines of a block that the page shows, as the dump writes them: its
    // tempo, its time signature and resolution, and each part's sound.
    void write_block_lines(const std::uint8_t* block) {
        raw(",\"lines\":[");
        string(shown_text(tempo_line(block)));
        raw(",");
        string(shown_text(tact_line(block)));
        for (int part = 0; part < StyleBlock::part_count; ++part) {
            raw(",");
            string(shown_text(track_sound_line(part_text(static_cast<std::int16_t>(part)),
                                               block + StyleBlock::track_sounds + TrackSound::size * part)));
        }
        raw("]");
    }

    void write_style_data(std::size_t position) {
        const StyleLayout& style = layout_.styles[position];
        if (const StyleLayout* holder = shown_holder(style)) {
            // Its rolls would be views of the holder's bytes with no note:
            // the page names the style that holds them, as the JSON does.
            raw("<script type=\"application/json\" id=\"sty-s");
            number(style.index);
            raw("\">{\"held_by\":");
            number(holder->index);
            raw("}</script>\n");
            return;
        }
        raw("<script type=\"application/json\" id=\"sty-s");
        number(style.index);
        raw("\">{");
        StyleParameters p;
        const bool has_parameters = decoded_block(style, p);
        const std::uint8_t style_tact = has_parameters ? p.tact : 0;
        std::array<std::uint8_t, StyleBlock::pattern_count> pattern_tacts{};
        if (has_parameters) {
            for (std::size_t n = 0; n < p.patterns.size(); ++n) pattern_tacts[n] = p.patterns[n].tact;
        }
        if (has_parameters) write_mix(p);
        raw("\"variations\":[");
        // The views past the budget are left out.
        const std::vector<RunLayout> runs = style_runs(layout_, style);
        std::vector<bool> left_out(runs.size(), false);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            if (run_holding(layout_, style, runs[k]) != Holding::view) continue;
            if (rolls_views_left_ == 0) {
                left_out[k] = true;
            } else {
                --rolls_views_left_;
            }
        }
        // The chord variations, each with the runs of its parts.
        int open_variation = -1;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const RunLayout& run = runs[k];
            if (run.kind != RunKind::chord_sequence || left_out[k]) continue;
            const int variation = run.index / parts_per_chord_variation;
            if (variation != open_variation) {
                raw(open_variation < 0 ? "\n[" : "]],\n[");
                open_variation = variation;
                number(variation);
                raw(",");
                string(chord_variation_label(variation));
                raw(",[");
            } else {
                raw(",");
            }
            write_run(position, k, run, style_tact);
        }
        if (open_variation >= 0) raw("]]");
        raw("],\n\"patterns\":[");
        bool first = true;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const RunLayout& run = runs[k];
            if (run.kind != RunKind::pattern || left_out[k]) continue;
            raw(first ? "\n" : ",\n");
            first = false;
            write_run(position, k, run, pattern_tacts[static_cast<std::size_t>(run.index)]);
        }
        raw("]}</script>\n");
    }

    // Each part's mix as the MIDI export sends it: "mix":[[volume, pan,
    // drum, program], ...] by part, with the volume (CC 7) and pan (CC 10)
    // values, -1 where the export sends none; drum 1 for the parts it puts on
    // channel 10; the General MIDI program (from 0) that --programs gives the
    // part's sound, or -1.
    void write_mix(const StyleParameters& p) {
        raw("\"mix\":[");
        list(p.sounds.size(), [&](std::size_t part) {
            const TrackSoundValue& sound = p.sounds[part];
            int program = -1;
            if (choice_.programs != nullptr) {
                const auto found = choice_.programs->find(std::string_view(program_text(static_cast<std::int16_t>(sound.instr))));
                if (found != choice_.programs->end()) program = found->second.number;
            }
            const bool drum = part == drum_part || is_drum_kit(sound.instr);
            raw("[");
            number(sound.volume <= midi_highest_data ? sound.volume : -1);
            raw(",");
            number(sound.pan <= rightmost_pan ? midi_pan(sound.pan) : -1);
            raw(drum ? ",1," : ",0,");
            number(program);
            raw("]");
        });
        raw("],\n");
    }

    // The style on the page whose block and runs the style reads, when it
    // holds none of their bytes itself.
    const StyleLayout* shown_holder(const StyleLayout& style) const {
        if (style.shares_runs_of == style.index) return nullptr;
        const StyleLayout& holder = layout_.styles[static_cast<std::size_t>(style.shares_runs_of)];
        return shows(holder) ? &holder : nullptr;
    }

    // One run for the rolls: its notes in time, its other events on a lane,
    // its measures and their signatures, timed as the MIDI export times them.
    // Beside them, what the player plays as the MIDI export plays it: "cut"
    // lists [note, ticks] for each note that sounds shorter than it is
    // written (0: left out, as a double of one begun at its tick), "sound"
    // the volume, pan, sustain and pitch events that are in MIDI's range
    // ([tick, controller, value], controller -1 for PITCH), and "end" is the
    // bar line the run ends at.
    void write_run(std::size_t position, std::size_t k, const RunLayout& run, std::uint8_t tact) {
        const StyleLayout& style = layout_.styles[position];
        raw("{\"part\":");
        number(run.kind == RunKind::chord_sequence ? run.index % parts_per_chord_variation : -1);
        raw(",\"label\":");
        string(run_label(run.kind, run.index));
        raw(",\"range\":");
        number(range_number(position, static_cast<int>(k), run.span.offset));
        const Holding holding = run_holding(layout_, style, run);
        raw(",\"holding\":");
        number(holding_code(holding));
        if (holding != Holding::decoded) {
            raw("}");
            return;
        }
        // The run as the MIDI export takes it, and the dump's line of each
        // event that is no note, without its line break.
        midi::RunSource source;
        source.tact = tact;
        std::string lines;
        std::vector<std::size_t> line_ends;
        const EventFragments& pieces = event_fragments(choice_.naming);
        for_each_event(layout_, run, [&](const RunEvent& event) {
            source.events.push_back(event.value);
            if (event.value.kind == EventKind::note) return;
            char line[event_line_room];
            lines += shown_text(without_line_break(line, write_event_line(line, pieces, event.bytes.data())));
            line_ends.push_back(lines.size());
        });
        // Every event at its tick and in its measure, as the export times it.
        const midi::RunTrack track = midi::convert_run(source);
        std::vector<std::uint32_t> note_orders;  // each note's place among the run's events
        raw(",\"notes\":[");
        for (std::size_t order = 0; order < source.events.size(); ++order) {
            const SeqEventValue& e = source.events[order];
            if (e.kind != EventKind::note) continue;
            if (!note_orders.empty()) raw(",");
            note_numbers(track.times[order].tick, track.times[order].measure + 1, e);
            note_orders.push_back(static_cast<std::uint32_t>(order));
        }
        raw("],\"marks\":[");
        // END TRACK closes its run: it stands at the run's last bar line.
        std::size_t mark = 0;
        for (std::size_t order = 0; order < source.events.size(); ++order) {
            const SeqEventValue& e = source.events[order];
            if (e.kind == EventKind::note) continue;
            raw(mark == 0 ? "[" : ",[");
            number(e.kind == EventKind::end_track ? track.end : track.times[order].tick);
            raw(",");
            const std::size_t from = mark == 0 ? 0 : line_ends[mark - 1];
            string(std::string_view(lines).substr(from, line_ends[mark] - from));
            raw("]");
            ++mark;
        }
        // Each signature from where it takes effect: the measure's length
        // and the beat's.
        raw("],\"bars\":[");
        list(track.changes.size(), [&](std::size_t c) {
            const midi::SignatureChange& change = track.changes[c];
            raw("[");
            number(change.tick);
            raw(",");
            number(measure_ticks(change.signature));
            raw(",");
            number(beat_ticks(change.signature));
            raw("]");
        });
        raw("],\"end\":");
        number(track.end);
        write_played(track, source.events, note_orders);
        raw("}");
    }

    // How the MIDI export plays a run's notes and controls (see write_run).
    void write_played(const midi::RunTrack& track, const std::vector<SeqEventValue>& events,
                      const std::vector<std::uint32_t>& note_orders) {
        // The on and off ticks of each kept note, by its place in the run;
        // a note left out has neither.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> played(events.size());
        std::vector<std::array<std::int64_t, 3>> sound;  // [tick, controller, value]
        for (const smf::TimedEvent& event : track.events) {
            if (event.bytes.empty()) continue;
            const std::uint8_t status = event.bytes[0] & 0xF0u;
            const bool note = event.order < played.size();
            if (status == smf::note_on_status && note) {
                played[event.order].first = event.tick;
            } else if (status == smf::note_off_status && note) {
                played[event.order].second = event.tick;
            } else if (status == smf::control_change_status && event.bytes.size() == 3 &&
                       is_played_controller(event.bytes[1])) {
                sound.push_back({event.tick, event.bytes[1], event.bytes[2]});
            } else if (status == smf::pitch_bend_status && event.bytes.size() == 3) {
                sound.push_back({event.tick, -1, static_cast<int>(pitch_bend_word(event.bytes[1], event.bytes[2]))});
            }
        }
        raw(",\"cut\":[");
        const char* separator = "";
        for (std::size_t index = 0; index < note_orders.size(); ++index) {
            const auto [on, off] = played[note_orders[index]];
            const std::uint32_t ticks = off - on;
            if (ticks != events[note_orders[index]].duration) {
                raw(separator);
                separator = ",";
                raw("[");
                number(static_cast<std::int64_t>(index));
                raw(",");
                number(ticks);
                raw("]");
            }
        }
        raw("],\"sound\":[");
        list(sound.size(), [&](std::size_t i) {
            raw("[");
            number(sound[i][0]);
            raw(",");
            number(sound[i][1]);
            raw(",");
            number(sound[i][2]);
            raw("]");
        });
        raw("]");
    }

    const FileLayout& layout_;
    std::vector<Problem> problems_;             // those the page lists, in file order
    std::size_t problems_left_out_ = 0;         // past the page's budget of problems
    mutable std::vector<RunLayout> runs_;       // of the style runs_of_ shares the runs of
    mutable int runs_of_ = -1;
    JsonWriter out_;
    const PageChoice& choice_;
    std::vector<MapUnit> units_;                // in the map's order
    std::vector<StyleGroup> groups_;
    std::vector<std::int32_t> group_of_;        // by style position
    // The views the map lists at most: a range's line is some 64 bytes,
    // and the views' budget is shared by the map and the rolls' data.
    std::size_t view_ranges_most_ = static_cast<std::size_t>(view_budget(layout_.size) / 256);
    std::size_t views_cut_ = 0;                 // left out of the map and the rolls' data
    std::size_t rolls_views_left_ = 0;          // views the rolls' data may still list
    std::vector<std::string> names_;                       // the names as shown, by index
};

}  // namespace

std::string shown_text(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
    }
    return out;
}

std::string html_escaped(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    for (const char c : shown) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string script_string(std::string_view shown) {
    std::string out;
    // Shown text is printable ASCII; any other text is shown first.
    if (!append_json_string(out, shown, JsonEscaping::script_data)) {
        append_json_string(out, shown_text(shown), JsonEscaping::script_data);
    }
    return out;
}

bool write_html(std::FILE* stream, const char* file_name, std::FILE* out) {
    const FileBytes bytes(stream);
    FileLayout layout;
    if (!lay_out(bytes, layout)) return false;
    write_html(layout, file_name, out, PageChoice{});
    return true;
}

void write_html(const FileLayout& layout, const char* file_name, std::FILE* out, const PageChoice& choice) {
    PageWriter(layout, out, choice).write(file_name);
}

}  // namespace sty
