#include "json/json.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include <sty/format/format.h>
#include <sty/record/record.h>

#include "format/inert_text.h"
#include "format/printed.h"
#include "json/check.h"
#include "json/event_text.h"
#include "json/fields.h"
#include "json/writer.h"
#include "model/model.h"
#include "model/selection.h"

namespace sty {

namespace {

// Writes ", " before every field but the first of an object.
class FieldWriter {
public:
    FieldWriter(JsonWriter& out, bool first) : out_(out), first_(first) {}
    JsonWriter& key(Key key) {
        if (!first_) out_.text(", ");
        first_ = false;
        out_.character('"');
        out_.text(key_name(key));
        out_.text("\": ");
        return out_;
    }

private:
    JsonWriter& out_;
    bool first_;
};

// A record's fields from its table: each shown value, and its "_text"
// word where the value has one.
template <typename Value, std::size_t N>
void write_fields(FieldWriter& fields, const std::array<Field<Value>, N>& table, const Value& value,
                  NoteNaming naming) {
    for (const Field<Value>& field : table) {
        JsonWriter& out = fields.key(field.key);
        if (field.boolean) {
            out.boolean(field.get(value) != 0);
        } else {
            out.integer(field.shown(value));
        }
        if (field.text == nullptr) continue;
        if (const char* word = field.text(field.get(value), naming)) fields.key(field.text_key).string(word);
    }
}

// An array of numbers, each shown as its items show it.
template <typename Array>
void write_items(JsonWriter& out, const Array& values, const Items& items) {
    out.character('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.text(", ");
        out.integer(static_cast<std::int64_t>(values[i]) + items.offset);
    }
    out.character(']');
}

std::size_t text_length(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i < size && bytes[i] != 0) ++i;
    return i;
}

// A name's text: its bytes up to the first zero, each taken as the code
// point of its number. Bytes after that zero that are not all zero, or a
// name cut by the end of the file, keep their hex beside it, from which the
// name is built.
void name_fields(JsonObject& object, const std::uint8_t* bytes, std::size_t size, bool cut) {
    const std::size_t length = text_length(bytes, size);
    object.key(key_name(Key::name)).code_points(bytes, length);
    const bool zero_rest = std::all_of(bytes + length, bytes + size, [](std::uint8_t b) { return b == 0; });
    if (cut || !zero_rest) object.hex(key_name(Key::hex), bytes, size);
}

// What holds bytes, for the "held_by" path of a view: its kind and its
// places in the document's arrays.
enum class HolderKind : std::uint8_t { header, name, entry, block, chord_sequence, pattern, gap };

struct Holder {
    std::int64_t offset = 0;
    std::int64_t end = 0;
    HolderKind kind = HolderKind::header;
    int place = 0;        // in names[], table[], gaps[], or in the style's runs of its kind
    int style_place = 0;  // in styles[]
};

// A key and the item of its array at place: "names[3]".
std::string item_path(Key key, int place) {
    const std::string_view name = key_name(key);
    return printed("%.*s[%d]", static_cast<int>(name.size()), name.data(), place);
}

// A style's member: "styles[2].block"; with the item at place of an array.
std::string style_path(int style_place, Key key, int place = -1) {
    std::string path = item_path(Key::styles, style_place) + "." + std::string(key_name(key));
    return place < 0 ? path : path + printed("[%d]", place);
}

std::string holder_path(const Holder& holder) {
    switch (holder.kind) {
        case HolderKind::header: return std::string(key_name(Key::header));
        case HolderKind::name: return item_path(Key::names, holder.place);
        case HolderKind::entry: return item_path(Key::table, holder.place);
        case HolderKind::block: return style_path(holder.style_place, Key::block);
        case HolderKind::chord_sequence: return style_path(holder.style_place, Key::chord_sequences, holder.place);
        case HolderKind::pattern: return style_path(holder.style_place, Key::patterns, holder.place);
        case HolderKind::gap: return item_path(Key::gaps, holder.place);
    }
    return {};
}

bool holds_bytes(Holding holding) {
    return holding == Holding::decoded || holding == Holding::raw;
}

// How a structure that is not decoded holds its bytes.
void holding_fields(JsonObject& object, Holding holding) {
    if (holding == Holding::view) object.flag(key_name(Key::view), true);
    if (holding == Holding::missing) object.flag(key_name(Key::missing), true);
}

void span_fields(JsonObject& object, const Span& span) {
    object.number(key_name(Key::offset), span.offset);
    object.number(key_name(Key::length), span.length);
}

class DocumentWriter {
public:
    DocumentWriter(const FileLayout& layout, std::FILE* out, const DocumentChoice& choice)
        : layout_(layout), out_(out), choice_(choice) {}

    void write(const char* file_name) {
        member("{\n  ", Key::format);
        out_.string(json_format);
        member(",\n  ", Key::version);
        out_.integer(json_version);
        // English note and key names are said so; a document without the
        // key names them in German.
        if (choice_.naming == NoteNaming::english) {
            member(",\n  ", Key::notation);
            out_.string("english");
        }
        member(",\n  ", Key::file);
        out_.string(file_name);
        member(",\n  ", Key::size);
        out_.integer(layout_.size);
        if (partial()) write_partial();
        member(",\n  ", Key::header);
        write_header();
        write_list(Key::names, layout_.names, [this](const NameLayout& name) { write_name(name); });
        write_list(Key::table, layout_.entries, [this](const EntryLayout& entry) { write_entry(entry); });
        write_styles();
        // The gaps and the problems are the whole file's: a partial document
        // leaves them to the file it was made of.
        if (!partial()) {
            write_list(Key::gaps, layout_.gaps, [this](const Span& gap) { write_gap(gap); });
            write_problems();
        }
        out_.text("\n}\n");
    }

private:
    // The separator, and the key of a member whose value follows.
    void member(std::string_view separator, Key key) {
        out_.text(separator);
        out_.character('"');
        out_.text(key_name(key));
        out_.text("\": ");
    }

    bool partial() const { return choice_.chosen != nullptr; }
    bool shown(const StyleLayout& style) const { return is_shown(choice_.chosen, style.index); }

    // ",\n  \"partial\": {...}": the styles left out, by index and name, and
    // the CRC-32 of the file the document was made of, whose size is the
    // document's.
    void write_partial() {
        member(",\n  ", Key::partial);
        JsonObject object(out_);
        object.key(key_name(Key::left_out)).character('[');
        const char* separator = "";
        for (const StyleLayout& style : layout_.styles) {
            if (shown(style)) continue;
            out_.text(separator);
            separator = ", ";
            JsonObject left_out(out_);
            left_out.number(key_name(Key::index), style.index);
            left_out.text(key_name(Key::name), shown_style_name(layout_, style.index));
        }
        out_.character(']');
        object.number("crc32", choice_.crc32);
    }

    // ",\n  \"name\": [" and one item a line, at the top level.
    template <typename List, typename Write>
    void write_list(Key key, const List& items, Write write_item) {
        member(",\n  ", key);
        out_.character('[');
        const char* separator = "\n    ";
        for (const auto& item : items) {
            out_.text(separator);
            separator = ",\n    ";
            write_item(item);
        }
        out_.text(items.empty() ? "]" : "\n  ]");
    }

    void write_header() {
        const StyleFileHeaderValue& h = layout_.header;
        JsonObject object(out_);
        span_fields(object, {0, static_cast<std::int64_t>(StyleFileHeader::size)});
        object.text(key_name(Key::magic), std::string_view(reinterpret_cast<const char*>(h.magic.data()), h.magic.size()));
        object.hex(key_name(Key::reserved), h.reserved.data(), h.reserved.size());
        FieldWriter fields(out_, false);
        write_fields(fields, header_fields, h, choice_.naming);
    }

    void write_name(const NameLayout& name) {
        JsonObject object(out_);
        object.number(key_name(Key::index), name.index);
        span_fields(object, name.span);
        holding_fields(object, name.holding);
        if (name.holding == Holding::missing) return;
        if (name.holding == Holding::view) held_by(object, name.span);
        if (!shows_content(name.holding)) return;
        const ViewContent content(*this, name.holding);
        const auto size = static_cast<std::size_t>(name.span.length);
        name_fields(object, name.value.bytes.data(), size, size < StyleNameEntry::size);
    }

    // Whether a structure shows its content: a view only while the content
    // of the views written so far is within the budget; one past it is
    // counted as cut.
    bool shows_content(Holding holding) {
        if (holding != Holding::view || view_content_ < view_budget_) return true;
        ++views_cut_;
        return false;
    }

    // Counts what a view writes of its content, while it lives.
    class ViewContent {
    public:
        ViewContent(DocumentWriter& writer, Holding holding)
            : writer_(writer), view_(holding == Holding::view), start_(writer.out_.written()) {}
        ViewContent(const ViewContent&) = delete;
        ViewContent& operator=(const ViewContent&) = delete;
        ~ViewContent() {
            if (view_) writer_.view_content_ += writer_.out_.written() - start_;
        }

    private:
        DocumentWriter& writer_;
        bool view_;
        std::uint64_t start_;
    };

    // ", \"name\": ..." of a style, from the name list, when it has one.
    void write_style_name(int index) {
        const StyleName name = style_name_of(layout_, index);
        if (name.holding == Holding::missing) return;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.bytes.data());
        member(", ", Key::name);
        out_.code_points(bytes, text_length(bytes, name.bytes.size()));
    }

    // "held_by": the path of the structure that holds the first byte of a
    // view, in the document of the whole file, so that a style reads the
    // same in a document of some styles.
    void held_by(JsonObject& object, const Span& span) {
        const std::vector<Holder>& list = holders();
        const auto after = std::upper_bound(list.begin(), list.end(), span.offset,
                                            [](std::int64_t at, const Holder& h) { return at < h.offset; });
        if (after == list.begin() || std::prev(after)->end <= span.offset) return;
        object.text(key_name(Key::held_by), holder_path(*std::prev(after)));
    }

    // The structures that hold bytes, in file order; made at the first view.
    const std::vector<Holder>& holders() {
        if (holders_made_) return holders_;
        holders_made_ = true;
        const auto add = [this](const Span& span, HolderKind kind, int place, int style_place) {
            if (span.length > 0) holders_.push_back({span.offset, span.end(), kind, place, style_place});
        };
        add({0, static_cast<std::int64_t>(StyleFileHeader::size)}, HolderKind::header, 0, 0);
        for (std::size_t i = 0; i < layout_.names.size(); ++i) {
            const NameLayout& name = layout_.names[i];
            if (holds_bytes(name.holding)) add(name.span, HolderKind::name, static_cast<int>(i), 0);
        }
        for (std::size_t i = 0; i < layout_.entries.size(); ++i) {
            const EntryLayout& entry = layout_.entries[i];
            if (holds_bytes(entry.holding)) add(entry.span, HolderKind::entry, static_cast<int>(i), 0);
        }
        int style_place = 0;
        for (const StyleLayout& style : layout_.styles) {
            if (holds_bytes(style.block)) add(style.block_span, HolderKind::block, 0, style_place);
            int places[2] = {0, 0};
            for (const RunLayout& run : style_runs(layout_, style)) {
                int& place = places[run.kind == RunKind::pattern ? 1 : 0];
                const Holding holding = run_holding(layout_, style, run);
                const Span span = {run.span.offset, holding == Holding::raw ? run.in_file : run.span.length};
                if (holds_bytes(holding)) {
                    add(span, run.kind == RunKind::pattern ? HolderKind::pattern : HolderKind::chord_sequence, place,
                        style_place);
                }
                ++place;
            }
            ++style_place;
        }
        for (std::size_t i = 0; i < layout_.gaps.size(); ++i) add(layout_.gaps[i], HolderKind::gap, static_cast<int>(i), 0);
        std::sort(holders_.begin(), holders_.end(), [](const Holder& a, const Holder& b) { return a.offset < b.offset; });
        return holders_;
    }

    void write_entry(const EntryLayout& entry) {
        JsonObject object(out_);
        object.number(key_name(Key::index), entry.index);
        span_fields(object, entry.span);
        holding_fields(object, entry.holding);
        if (entry.holding == Holding::missing) return;
        if (entry.holding == Holding::view) held_by(object, entry.span);
        if (!shows_content(entry.holding)) return;
        const ViewContent content(*this, entry.holding);
        const StyleTableEntryValue& e = entry.value;
        write_items(object.key(key_name(Key::ramadr)), e.ramadr, ramadr_items);
        object.text(key_name(ramadr_word.key), ramadr_word.text(e.ramadr[0], e.ramadr[1], e.ramadr[2]));
        FieldWriter fields(out_, false);
        write_fields(fields, entry_fields, e, choice_.naming);
    }

    void write_styles() {
        member(",\n  ", Key::styles);
        out_.character('[');
        const char* separator = "\n    ";
        for (const StyleLayout& style : layout_.styles) {
            if (!shown(style)) continue;
            out_.text(separator);
            separator = ",\n    ";
            write_style(style);
        }
        out_.text(*separator == '\n' ? "]" : "\n  ]");
    }

    void write_style(const StyleLayout& style) {
        member("{\n      ", Key::index);
        out_.integer(style.index);
        write_style_name(style.index);
        // Its table entry's address and type, beside the name.
        const StyleTableEntryValue& entry = layout_.entries[static_cast<std::size_t>(style.index)].value;
        member(", ", Key::ramadr);
        write_items(out_, entry.ramadr, ramadr_items);
        member(", ", Key::type);
        out_.integer(entry.type);
        member(", ", Key::offset);
        out_.integer(style.start);
        member(", ", Key::length);
        out_.integer(style.len);
        member(",\n      ", Key::block);
        {
            JsonObject block(out_);
            span_fields(block, style.block_span);
            holding_fields(block, style.block);
            if (style.block == Holding::view) held_by(block, style.block_span);
            if (style.block == Holding::raw) write_hex(block, Key::hex, style.block_span);
        }
        // A view of a whole block shows the parameters of the bytes it reads.
        const bool whole = style.block_span.length == static_cast<std::int64_t>(StyleBlock::size);
        if (style.block == Holding::decoded || (style.block == Holding::view && whole && shows_content(style.block))) {
            const ViewContent content(*this, style.block);
            write_parameters(style);
        }
        write_runs(Key::chord_sequences, style, RunKind::chord_sequence);
        write_runs(Key::patterns, style, RunKind::pattern);
        out_.text("\n    }");
    }

    void write_parameters(const StyleLayout& style) {
        const StyleBlockValue block = style_block(layout_, style);
        const StyleParameters& p = block.parameters;
        out_.text(",\n      ");
        {
            // The object's fields continue the style's own.
            member("", Key::head);
            out_.hex(p.head.data(), p.head.size());
            FieldWriter fields(out_, false);
            write_fields(fields, parameter_fields, p, choice_.naming);
        }
        member(",\n      ", Key::note_retrigger);
        write_switches(p.note_retrigger, true);
        member(", ", Key::tension);
        write_switches(p.tension, false);
        member(",\n      ", Key::wrap_around);
        {
            out_.character('{');
            FieldWriter fields(out_, true);
            write_fields(fields, wrap_around_fields, p.wrap_around, choice_.naming);
            out_.character('}');
        }
        member(", ", Key::middle);
        out_.hex(p.middle.data(), p.middle.size());
        member(",\n      ", Key::sounds);
        out_.character('[');
        for (std::size_t i = 0; i < p.sounds.size(); ++i) {
            out_.text(i == 0 ? "\n        " : ",\n        ");
            const TrackSoundValue& sound = p.sounds[i];
            JsonObject object(out_);
            object.text(key_name(Key::part), part_names[i]);
            FieldWriter fields(out_, false);
            write_fields(fields, sound_fields, sound, choice_.naming);
        }
        member("\n      ],\n      ", Key::chord_variations);
        out_.character('[');
        for (std::size_t v = 0; v < p.chord_variations.size(); ++v) {
            out_.text(v == 0 ? "\n        " : ",\n        ");
            const ChordVarParamValue& cv = p.chord_variations[v];
            JsonObject object(out_);
            object.number(key_name(Key::index), static_cast<std::int64_t>(v));
            object.text(key_name(Key::label), chord_variation_label(static_cast<int>(v)));
            FieldWriter fields(out_, false);
            write_fields(fields, chord_variation_fields, cv, choice_.naming);
        }
        member("\n      ],\n      ", Key::element_tables);
        out_.character('[');
        for (std::size_t e = 0; e < p.element_tables.size(); ++e) {
            out_.text(e == 0 ? "\n        " : ",\n        ");
            JsonObject object(out_);
            object.text(key_name(Key::element), element_names[e]);
            write_items(object.key(key_name(Key::values)), p.element_tables[e], element_value_items);
        }
        member("\n      ],\n      ", Key::pattern_settings);
        out_.character('[');
        for (std::size_t n = 0; n < p.patterns.size(); ++n) {
            out_.text(n == 0 ? "\n        " : ",\n        ");
            JsonObject object(out_);
            object.number(key_name(Key::index), static_cast<std::int64_t>(n));
            FieldWriter fields(out_, false);
            write_fields(fields, pattern_setting_fields, p.patterns[n], choice_.naming);
        }
        member("\n      ],\n      ", Key::offsets);
        write_items(out_, block.offsets.words, offset_items);
    }

    void write_switches(const PartSwitches& switches, bool has_bass) {
        out_.character('{');
        FieldWriter fields(out_, true);
        if (has_bass) {
            write_fields(fields, note_retrigger_fields, switches, choice_.naming);
        } else {
            write_fields(fields, tension_fields, switches, choice_.naming);
        }
        out_.character('}');
    }

    void write_runs(Key key, const StyleLayout& style, RunKind kind) {
        member(",\n      ", key);
        out_.character('[');
        bool first = true;
        // Past the budget, a style whose block is a view lists only its runs
        // that give bytes: those that are views are given by their holders,
        // and those past the end give none, and an object for each would
        // still be more than the bound allows (a file of half a megabyte can
        // make ten million of them). The views left out are counted as cut.
        const bool lists_only_givers = style.block == Holding::view && view_content_ >= view_budget_;
        for (const RunLayout& run : style_runs(layout_, style)) {
            if (run.kind != kind) continue;
            if (lists_only_givers && run.span.offset >= 0) {
                const Holding holding = run_holding(layout_, style, run);
                if (holding == Holding::missing) continue;
                if (!shows_content(holding)) {
                    ++views_left_out_;
                    continue;
                }
            }
            out_.text(first ? "\n        " : ",\n        ");
            first = false;
            write_run(run, run_holding(layout_, style, run));
        }
        out_.text(first ? "]" : "\n      ]");
    }

    void write_run(const RunLayout& run, Holding holding) {
        JsonObject object(out_);
        object.number(key_name(Key::index), run.index);
        // A run at a negative position names no place in the file: nothing
        // of it is shown. A view past the budget names its holder only.
        const bool placed = run.span.offset >= 0;
        if (placed && !shows_content(holding)) {
            span_fields(object, run.span);
            holding_fields(object, holding);
            held_by(object, {run.span.offset, run.in_file});
            object.key(key_name(Key::events)).text("[]");
            return;
        }
        object.text(key_name(Key::label), run_label(run.kind, run.index));
        if (run.kind == RunKind::chord_sequence) {
            const ChordVariationPlace place = chord_variation_place(chord_sequence_variation(run.index));
            object.text(key_name(Key::element), element_names[static_cast<std::size_t>(place.element)]);
            object.number(key_name(Key::cv), place.number + 1);
            object.text(key_name(Key::part), part_name(chord_sequence_part(run.index)));
        }
        span_fields(object, run.span);
        holding_fields(object, holding);
        const Span in_file = {run.span.offset, run.in_file};
        if (holding == Holding::view && placed) held_by(object, in_file);
        if (holding == Holding::raw) write_hex(object, Key::hex, in_file);
        const ViewContent content(*this, holding);
        object.key(key_name(Key::events)).character('[');
        if (holding == Holding::missing || !placed) {
            out_.character(']');
            return;
        }
        // A raw run or a view shows, for reading, the events of its whole
        // records in the file; its bytes are its hex or its holder's.
        bool first = true;
        for_each_event(layout_, run, [this, &first](const RunEvent& event) {
            out_.text(first ? "\n          " : ",\n          ");
            first = false;
            write_event(event);
        });
        out_.text(first ? "]" : "\n        ]");
        // A length that is no multiple of 4 leaves bytes for no whole event.
        if (holding == Holding::decoded && run.tail_length > 0) object.hex(key_name(Key::tail), run.tail.data(), run.tail_length);
    }

    // In pieces, so that a gap of any length takes no more memory than one;
    // the rest is left once the output fails.
    void write_hex(JsonObject& object, Key key, const Span& span) {
        JsonWriter& out = object.key(key_name(key));
        out.character('"');
        visit_bytes(layout_, span, [&out](const std::uint8_t* piece, std::size_t count) {
            out.hex_piece(piece, count);
            return !out.failed();
        });
        out.character('"');
    }

    void write_event(const RunEvent& event) {
        out_.commit(write_event_json(out_.reserve(event_json_room), event.offset, event.value, choice_.naming));
    }

    void write_gap(const Span& gap) {
        JsonObject object(out_);
        span_fields(object, gap);
        write_hex(object, Key::hex, gap);
    }

    // Every problem while they are within their budget; past it, of each
    // code the first problems_kept_per_code and, in the place of the next
    // one, a problem that counts the rest ("left_out"). The views cut come
    // first.
    void write_problems() {
        member(",\n  ", Key::problems);
        out_.character('[');
        const char* separator = "\n    ";
        const auto next = [this, &separator] {
            out_.text(separator);
            separator = ",\n    ";
        };
        if (views_cut_ > 0) {
            next();
            std::string sentence = std::to_string(views_cut_) + (views_cut_ == 1 ? " view" : " views") +
                                   " past the budget of " + std::to_string(view_budget_) +
                                   " bytes of the views' content name their holder only";
            if (views_left_out_ > 0) {
                sentence += "; " + std::to_string(views_left_out_) + " of them, runs of styles whose block is a view, " +
                            "are left out, as are those styles' runs past the end of the file";
            }
            write_problem({0, ReportCode::views_cut, sentence}, 0);
        }
        const bool cut = problem_count(layout_) > problem_budget(layout_.size);
        ProblemSelection selection;
        if (cut) selection.per_code = problems_kept_per_code + 1;
        ReportLimiter limiter(false, "stydump --check --all", problems_kept_per_code);
        for (std::size_t c = 0; c < layout_.problem_counts.size(); ++c) {
            limiter.count(static_cast<ReportCode>(c), layout_.problem_counts[c]);
        }
        std::string rest;
        visit_problems(layout_, selection, [&](const Problem& problem) {
            if (!cut) {
                next();
                return write_problem(problem, 0);
            }
            switch (limiter.shown(problem, rest)) {
                case ReportLimiter::Shown::itself: next(); return write_problem(problem, 0);
                case ReportLimiter::Shown::rest:
                    next();
                    return write_problem({problem.offset, problem.code, rest},
                                         layout_.problem_counts[static_cast<std::size_t>(problem.code)] -
                                             problems_kept_per_code);
                case ReportLimiter::Shown::none: return;
            }
        });
        out_.text(*separator == '\n' ? "]" : "\n  ]");
    }

    // left_out: the number of problems of its code that it stands for.
    void write_problem(const Problem& problem, std::size_t left_out) {
        JsonObject object(out_);
        object.number(key_name(Key::offset), problem.offset);
        object.text(key_name(Key::code), report_code_text(problem.code));
        object.text(key_name(Key::message), problem.sentence);
        if (left_out > 0) object.number(key_name(Key::left_out), static_cast<std::int64_t>(left_out));
    }

    const FileLayout& layout_;
    JsonWriter out_;
    const DocumentChoice& choice_;
    std::vector<Holder> holders_;
    bool holders_made_ = false;
    std::uint64_t view_budget_ = choice_.view_budget != 0 ? choice_.view_budget : view_budget(layout_.size);
    std::uint64_t view_content_ = 0;  // what the views have written of their content
    std::size_t views_left_out_ = 0;  // of those, runs left out of the lists of styles whose block is a view
    std::size_t views_cut_ = 0;       // views past the budget, which name their holder only
};

}  // namespace

namespace {

template <std::size_t N>
void write_text(LineWriter& line, const std::array<char, N>& text) {
    char* at = line.end();
    std::memcpy(at, text.data(), N);
    line = LineWriter(at + N);
}

template <Key K>
void write_key(LineWriter& line) {
    write_text(line, KeyPrefix<K>::text);
}

// Field I of event type T, from its entry in the table.
template <std::size_t T, std::size_t I>
void write_event_field(LineWriter& line, const SeqEventValue& e, NoteNaming naming) {
    constexpr const Field<SeqEventValue>& field = event_types[T].fields[I];
    write_key<field.key>(line);
    if constexpr (field.boolean) {
        line.boolean(field.get(e) != 0);
    } else {
        line.number(field.shown(e));
    }
    if constexpr (field.has_text()) {
        write_key<field.text_key>(line);
        line.quoted(field.text(field.get(e), naming));
    }
}

template <std::size_t T, std::size_t... I>
void write_event_fields(LineWriter& line, [[maybe_unused]] const SeqEventValue& e, [[maybe_unused]] NoteNaming naming,
                        std::index_sequence<I...>) {
    (write_event_field<T, I>(line, e, naming), ...);
}

// An event of type T after its offset: its type's word, its fields, and
// its spare bits where they are not 0.
template <std::size_t T>
inline void write_event_of_type(LineWriter& line, const SeqEventValue& e, NoteNaming naming) {
    constexpr const EventType& type = event_types[T];
    write_text(line, TypeWord<T>::text);
    if constexpr (type.kind == EventKind::other) {
        // Every bit of an event without a kind is in its value.
        std::uint8_t bytes[SeqEvent::size];
        encode_event(e, bytes);
        write_key<Key::hex>(line);
        line.hex(bytes, SeqEvent::size);
    }
    write_event_fields<T>(line, e, naming, std::make_index_sequence<event_types[T].count>());
    if constexpr (type.spare_high >= 0) {
        if (e.spare != 0) {
            write_key<Key::spare>(line);
            line.number(e.spare);
        }
    }
}

// The place of each kind of event in the table.
constexpr std::size_t type_index(EventKind kind) {
    for (std::size_t t = 0; t < std::size(event_types); ++t) {
        if (event_types[t].kind == kind) return t;
    }
    return std::size(event_types);
}

}  // namespace

char* write_event_json(char* out, std::int64_t offset, const SeqEventValue& e, NoteNaming naming) {
    LineWriter line(out);
    line.character('{');
    write_text(line, OpeningKey<Key::offset>::text);
    line.number(offset);
    switch (e.kind) {
#define STY_EVENT_CASE(kind) \
    case EventKind::kind: write_event_of_type<type_index(EventKind::kind)>(line, e, naming); break;
        STY_EVENT_CASE(note)
        STY_EVENT_CASE(pitch)
        STY_EVENT_CASE(aftertouch)
        STY_EVENT_CASE(program)
        STY_EVENT_CASE(controller)
        STY_EVENT_CASE(poly)
        STY_EVENT_CASE(measure)
        STY_EVENT_CASE(end_track)
        STY_EVENT_CASE(other)
#undef STY_EVENT_CASE
    }
    line.literal("}");
    return line.end();
}

namespace {

bool reported_read_error(const FileBytes& bytes, const char* file_name, std::FILE* err) {
    if (bytes.error() == 0) return false;
    std::fprintf(err, "%s: %s\n", inert_text(file_name).c_str(), std::strerror(bytes.error()));
    return true;
}

}  // namespace

bool write_json(std::FILE* stream, const char* file_name, std::FILE* out, std::FILE* err) {
    const FileBytes bytes(stream);
    FileLayout layout;
    const bool is_style_file = lay_out(bytes, layout);
    // Nothing on standard output for a file that could not be read or is
    // no style file: a JSON consumer must not take an empty document for a
    // result.
    if (reported_read_error(bytes, file_name, err)) return false;
    if (!is_style_file) {
        print_not_a_style_file(err, file_name);
        return false;
    }
    write_json(layout, file_name, out, DocumentChoice{});
    return !reported_read_error(bytes, file_name, err);
}

void write_json(const FileLayout& layout, const char* file_name, std::FILE* out, const DocumentChoice& choice) {
    DocumentWriter(layout, out, choice).write(file_name);
}

int check_stream(std::FILE* stream, const char* file_name, std::FILE* out, bool size_known, std::FILE* err) {
    const FileBytes bytes(stream);
    FileLayout layout;
    lay_out(bytes, layout);
    if (reported_read_error(bytes, file_name, err)) return 1;
    CheckChoice choice;
    choice.all = true;
    choice.size_known = size_known;
    const std::size_t count = print_check(layout, file_name, out, choice);
    return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

}  // namespace sty
