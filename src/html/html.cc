#include "html/html.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <sty/format/format.h>
#include <sty/record/record.h>

#include "format/printed.h"
#include "format/writers.h"
#include "html/page.h"
#include "midi/run_file.h"
#include "model/model.h"
#include "text/fragments.h"
#include "text/text.h"

namespace sty {

namespace {

constexpr int position_values = 512;  // 9-bit positions and durations
constexpr int note_values = 128;
constexpr int velocity_values = 64;   // half velocities, as stored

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

// The bytes of a name that the page shows: up to its first zero byte when it
// is printable ASCII padded with zeros (where the JSON gives it as text),
// otherwise all of them (where the JSON gives hex).
std::string_view name_bytes(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i < size && bytes[i] >= 0x20 && bytes[i] <= 0x7E) ++i;
    std::size_t text = i;
    while (i < size && bytes[i] == 0) ++i;
    return {reinterpret_cast<const char*>(bytes), i == size ? text : size};
}

// Trims the blanks around a piece of the dump's lines.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

// The problems of one code the overview lists at most; the rest are counted.
constexpr std::size_t problems_listed_per_code = 1000;

class PageWriter {
public:
    PageWriter(const FileLayout& layout, std::FILE* out, const PageChoice& choice)
        : layout_(layout), out_(out), choice_(choice) {}

    void write(const char* file_name) {
        collect_ranges();
        read_names();
        const std::string shown_name = shown_text(file_name);
        raw(page::head_start);
        text(shown_name);
        raw(page::head_end);
        write_overview(shown_name);
        raw(page::body);
        write_map_data(shown_name);
        for (const StyleLayout& style : layout_.styles) {
            if (shows(style)) write_style_data(style);
        }
        raw(page::script);
    }

private:
    // The styles whose sections and rolls the page shows: every one, or the
    // chosen ones; the byte map shows the whole file all the same.
    bool shows(const StyleLayout& style) const {
        const auto index = static_cast<std::size_t>(style.index);
        return choice_.chosen == nullptr || (index < choice_.chosen->size() && (*choice_.chosen)[index]);
    }

    void raw(std::string_view s) { std::fwrite(s.data(), 1, s.size(), out_); }
    void text(std::string_view shown) { raw(html_escaped(shown)); }
    void string(std::string_view shown) { raw(script_string(shown)); }
    void number(std::int64_t n) {
        char digits[24];
        raw({digits, static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n)))});
    }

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

    // Every structure of the layout, and the gaps, in file order.
    void collect_ranges() {
        ranges_.push_back({{0, static_cast<std::int64_t>(StyleFileHeader::size)}, RangeKind::header, -1, "header",
                           Holding::decoded});
        for (const NameLayout& name : layout_.names) {
            ranges_.push_back({name.span, RangeKind::name, name.index, printed("name %d", name.index + 1),
                               name.holding});
        }
        for (const EntryLayout& entry : layout_.entries) {
            ranges_.push_back({entry.span, RangeKind::entry, entry.index,
                               printed("table entry %d", entry.index + 1), entry.holding});
        }
        for (const StyleLayout& style : layout_.styles) {
            ranges_.push_back({style.block_span, RangeKind::block, style.index, "parameter block", style.block});
            for (const RunLayout& run : style_runs(layout_, style)) {
                const Holding holding = run_holding(layout_, style, run);
                const Span in_file{run.span.offset, holding == Holding::missing ? 0 : run.in_file};
                ranges_.push_back({in_file,
                                   run.kind == RunKind::pattern ? RangeKind::pattern : RangeKind::chord_sequence,
                                   style.index, run_label(run.kind, run.index), holding});
            }
        }
        for (const Span& gap : layout_.gaps) ranges_.push_back({gap, RangeKind::gap, -1, "gap", Holding::raw});
        std::stable_sort(ranges_.begin(), ranges_.end(),
                         [](const MapRange& a, const MapRange& b) { return a.span.offset < b.span.offset; });
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            const MapRange& range = ranges_[i];
            if (range.kind == RangeKind::block) block_range_[range.style] = static_cast<int>(i);
            if (range.kind == RangeKind::chord_sequence || range.kind == RangeKind::pattern) {
                run_range_[{range.style, range.label}] = static_cast<int>(i);
            }
        }
    }

    void read_names() {
        for (const NameLayout& name : layout_.names) {
            std::string shown;
            if (name.holding == Holding::decoded || name.holding == Holding::raw) {
                shown = shown_text(name_bytes(name.value.bytes.data(), static_cast<std::size_t>(name.span.length)));
            }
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
        parameters = style.parameters();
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
        for (const StyleLayout& style : layout_.styles) {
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
            raw("<td><a href=\"#map\" data-range=\"");
            const auto block = block_range_.find(style.index);
            number(block == block_range_.end() ? -1 : block->second);
            raw("\">");
            text(printed("%lld", static_cast<long long>(style.start)));
            raw("</a></td></tr>\n");
        }
        raw("</tbody></table>\n<h2>Problems</h2>\n");
        write_problem_counts();
        raw("</section>\n");
    }

    void write_problem_counts() {
        if (problem_count(layout_) == 0) {
            raw("<p>None.</p>\n");
            return;
        }
        // Counted first, then listed code by code in passes of their own:
        // the layout makes each problem as it is visited, so none is held,
        // and a file of millions of problems costs no more memory.
        std::map<std::string, std::size_t> by_code;
        for_each_problem(layout_, [&](const Problem& problem) { ++by_code[report_code_text(problem.code)]; });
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
            for_each_problem(layout_, [&](const Problem& problem) {
                if (code != report_code_text(problem.code) || listed++ >= problems_listed_per_code) return;
                raw("<li><a href=\"#map\" data-offset=\"");
                number(problem.offset);
                raw("\">");
                text(offset_text(problem.offset).c_str());
                raw("</a> ");
                text(shown_text(problem.sentence));
                raw("</li>\n");
            });
            if (count > problems_listed_per_code) {
                raw("<li>");
                number(static_cast<std::int64_t>(count - problems_listed_per_code));
                raw(" more, listed by stydump --check --all</li>\n");
            }
            raw("</ol></details></li>\n");
        }
        raw("</ul>\n");
    }

    // The texts the script shows for values, made once by the dump's own
    // formatters and pieces.
    void write_vocabulary() {
        const EventFragments& pieces = event_fragments(choice_.naming);
        raw("\"positions\":[");
        list(position_values, [&](std::size_t t) { string(trimmed({pieces.positions[t], fragment_width})); });
        raw("],\n\"durations\":[");
        list(position_values, [&](std::size_t t) {
            string(trimmed({pieces.durations.text[t], pieces.durations.length[t]}));
        });
        raw("],\n\"notes\":[");
        list(note_values, [&](std::size_t n) {
            // The piece is the note's text, left-aligned to three columns,
            // and the velocity's "   V", which is no part of the name.
            const std::string_view piece(pieces.notes.text[n], pieces.notes.length[n]);
            string(trimmed(piece.substr(0, piece.size() - (sizeof "   V" - 1))));
        });
        raw("],\n\"velocities\":[");
        list(velocity_values, [&](std::size_t v) {
            string(trimmed(std::string_view(pieces.velocities[v], fragment_width).substr(0, 3)));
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
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            const MapRange& range = ranges_[i];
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
        }
        raw("],\n\"hex\":{");
        const char* separator = "";
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            const MapRange& range = ranges_[i];
            if (range.holding != Holding::raw || range.span.length <= 0) continue;
            raw(separator);
            separator = ",\n";
            raw("\"");
            number(static_cast<std::int64_t>(i));
            raw("\":\"");
            const std::int64_t shown = std::min<std::int64_t>(range.span.length, html_hex_limit);
            visit_bytes(layout_, {range.span.offset, shown}, [this](const std::uint8_t* bytes, std::size_t count) {
                static constexpr char digits[] = "0123456789ABCDEF";
                for (std::size_t k = 0; k < count; ++k) {
                    const char pair[2] = {digits[bytes[k] >> 4], digits[bytes[k] & 0xF]};
                    raw({pair, 2});
                }
                return true;
            });
            raw("\"");
        }
        raw("},\n\"problems\":[");
        separator = "\n";
        for_each_problem(layout_, [&](const Problem& problem) {
            raw(separator);
            separator = ",\n";
            raw("[");
            number(problem.offset);
            raw(",");
            string(report_code_text(problem.code));
            raw(",");
            string(shown_text(problem.sentence));
            raw("]");
        });
        raw("],\n\"names\":[");
        list(names_.size(), [&](std::size_t i) { string(names_[i]); });
        raw("],\n\"entries\":[");
        list(layout_.entries.size(), [&](std::size_t i) {
            const StyleTableEntryValue& e = layout_.entries[i].value;
            string(printed("RAM address %02X%02X%02X, type %d, length %u", e.ramadr[1], e.ramadr[2], e.ramadr[0],
                           e.type, e.len));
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
            raw(",\"tempo\":");
            number(shown_tempo(p.tempo));
            raw(",\"tact\":");
            string(tact_text(p.tact));
            raw(",\"resolution\":");
            string(resolution_text(p.low_resolution ? 1 : 0));
            raw(",\"sounds\":[");
            list(p.sounds.size(), [&](std::size_t i) {
                const TrackSoundValue& sound = p.sounds[i];
                string(printed("%s: instr=%s volume=%03d PAN=%s", part_text(static_cast<std::int16_t>(i)),
                               program_text(static_cast<std::int16_t>(sound.instr)), sound.volume,
                               pan_text(sound.pan)));
            });
            raw("]");
        }
        raw("}");
    }

    void write_style_data(const StyleLayout& style) {
        raw("<script type=\"application/json\" id=\"sty-s");
        number(style.index);
        raw("\">{\"variations\":[");
        StyleParameters p;
        const bool has_parameters = decoded_block(style, p);
        const std::uint8_t style_tact = has_parameters ? p.tact : 0;
        std::array<std::uint8_t, StyleBlock::pattern_count> pattern_tacts{};
        if (has_parameters) {
            for (std::size_t n = 0; n < p.patterns.size(); ++n) pattern_tacts[n] = p.patterns[n].tact;
        }
        const std::vector<RunLayout>& runs = style_runs(layout_, style);
        // The chord variations, each with the runs of its parts.
        int open_variation = -1;
        for (const RunLayout& run : runs) {
            if (run.kind != RunKind::chord_sequence) continue;
            const int variation = run.index / parts_per_chord_variation;
            if (variation != open_variation) {
                raw(open_variation < 0 ? "\n[" : "]],\n[");
                open_variation = variation;
                number(variation);
                raw(",");
                string(trimmed_label(cv_label(static_cast<std::int16_t>(variation))));
                raw(",[");
            } else {
                raw(",");
            }
            write_run(style, run, style_tact);
        }
        if (open_variation >= 0) raw("]]");
        raw("],\n\"patterns\":[");
        bool first = true;
        for (const RunLayout& run : runs) {
            if (run.kind != RunKind::pattern) continue;
            raw(first ? "\n" : ",\n");
            first = false;
            write_run(style, run, pattern_tacts[static_cast<std::size_t>(run.index)]);
        }
        raw("]}</script>\n");
    }

    // "Var1    CV1" with its blanks run together.
    static std::string trimmed_label(const char* label) {
        std::string out;
        for (const char* c = label; *c != '\0'; ++c) {
            if (*c == ' ' && !out.empty() && out.back() == ' ') continue;
            out.push_back(*c);
        }
        return out;
    }

    // One run for the rolls: its notes in time, its other events on a lane,
    // its measures and their signatures, timed as the MIDI export times them.
    void write_run(const StyleLayout& style, const RunLayout& run, std::uint8_t tact) {
        raw("{\"part\":");
        number(run.kind == RunKind::chord_sequence ? run.index % parts_per_chord_variation : -1);
        raw(",\"label\":");
        string(run_label(run.kind, run.index));
        raw(",\"range\":");
        const auto range = run_range_.find({style.index, run_label(run.kind, run.index)});
        number(range == run_range_.end() ? -1 : range->second);
        const Holding holding = run_holding(layout_, style, run);
        raw(",\"holding\":");
        number(holding_code(holding));
        if (holding != Holding::decoded) {
            raw("}");
            return;
        }
        // A run starts in 4/4 where its code names no signature, as its MIDI
        // file does.
        TimeSignature signature{4, 4};
        if (const TimeSignature start = time_signature_of(tact); start.numerator != 0) signature = start;
        std::uint32_t measure_start = 0;
        int measure = 0;
        bool marked = false;
        std::uint32_t end = 0;
        std::string marks;
        std::string bars = printed("[0,%u,%u]", midi::measure_ticks(signature),
                                   midi::measure_ticks(signature) / static_cast<unsigned>(std::max(1, signature.numerator)));
        raw(",\"notes\":[");
        const char* separator = "";
        for_each_event(layout_, run, [&](const RunEvent& event) {
            const SeqEventValue& e = event.value;
            if (e.kind == EventKind::note) {
                const std::uint32_t tick = measure_start + e.tick;
                end = std::max(end, tick + e.duration);
                raw(separator);
                separator = ",";
                note_numbers(tick, measure + 1, e);
                return;
            }
            std::uint32_t tick = measure_start;
            if (e.kind == EventKind::measure) {
                // Only a marker for a later measure starts one; the first
                // may also be the one of measure 0, where the run starts.
                if (e.measure > measure || (e.measure == measure && !marked)) {
                    measure_start += static_cast<std::uint32_t>(e.measure - measure) * midi::measure_ticks(signature);
                    measure = e.measure;
                    marked = true;
                    tick = measure_start;
                    if (const TimeSignature next = time_signature_of(e.tact); next.numerator != 0) {
                        signature = next;
                        bars += printed(",[%u,%u,%u]", measure_start, midi::measure_ticks(signature),
                                        midi::measure_ticks(signature) / static_cast<unsigned>(std::max(1, signature.numerator)));
                    }
                }
            } else if (e.kind != EventKind::end_track && e.kind != EventKind::other) {
                tick += e.tick;
            }
            end = std::max(end, tick);
            char line[event_line_room];
            const char* line_end = write_event_line(line, event_fragments(choice_.naming), event.bytes.data());
            marks += marks.empty() ? "[" : ",[";
            marks += std::to_string(tick);
            marks += ",";
            marks += script_string(shown_text(trimmed({line, static_cast<std::size_t>(line_end - line)})));
            marks += "]";
        });
        end = std::max(end, measure_start + midi::measure_ticks(signature));
        raw("],\"marks\":[");
        raw(marks);
        raw("],\"bars\":[");
        raw(bars);
        raw("],\"end\":");
        number(end);
        raw("}");
    }

    const FileLayout& layout_;
    std::FILE* out_;
    const PageChoice& choice_;
    std::vector<MapRange> ranges_;
    std::map<int, int> block_range_;                       // style index to its block's range
    std::map<std::pair<int, std::string>, int> run_range_;  // style index and run label to its range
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
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : shown) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&' || byte >= 0x7F) {
            out += "\\u00";
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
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
