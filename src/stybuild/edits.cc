// The rules of edits.h: labels held to identities, styles deleted and added
// with their table entries and names, and the file's other bytes moved with
// what they lay beside.
#include "stybuild/edits.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "json/fields.h"
#include "json/json.h"


namespace sty {

namespace {

bool refuse(std::string& error, const DocPlace& place, const std::string& path, const std::string& what) {
    error = std::to_string(place.line) + ":" + std::to_string(place.column) + ": " + path + ": " + what;
    return false;
}

std::string style_path(std::size_t at) { return "styles[" + std::to_string(at) + "]"; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// "Var2 CV3": a chord variation in plain words.
std::string chord_variation_words(int variation) {
    const ChordVariationPlace place = chord_variation_place(variation);
    return std::string(element_names[static_cast<std::size_t>(place.element)]) + " CV" + std::to_string(place.number + 1);
}

// The runs' names, by their words of the offset table.
constexpr std::array<RunName, OffsetTable::run_count> run_name_texts = [] {
    std::array<RunName, OffsetTable::run_count> names{};
    for (std::size_t word = 0; word < names.size(); ++word) {
        const int w = static_cast<int>(word);
        names[word] = run_name(run_kind_of(w), run_number_of(w));
    }
    return names;
}();

// The texts a run's labels are compared with, their lengths known: the
// runs' names by their words, and the elements' and the parts' names.
template <std::size_t N, class Names, class Text>
constexpr std::array<std::string_view, N> views_of(const Names& names, Text text) {
    std::array<std::string_view, N> views{};
    for (std::size_t i = 0; i < N; ++i) views[i] = text(names[i]);
    return views;
}
constexpr auto run_name_views =
    views_of<OffsetTable::run_count>(run_name_texts, [](const RunName& name) { return std::string_view(name.text); });
constexpr auto element_name_views =
    views_of<element_count>(element_names, [](const char* name) { return std::string_view(name); });
constexpr auto part_name_views = views_of<part_count>(part_names, [](const char* name) { return std::string_view(name); });

}  // namespace

bool run_label_agrees(RunKind kind, int index, Key key, std::string_view text, std::int64_t number) {
    if (index < 0 || index >= runs_of_kind(kind)) return false;
    if (key == Key::label) return text == run_name_views[static_cast<std::size_t>(run_word(kind, index))];
    if (kind == RunKind::pattern) return false;
    const ChordVariationPlace place = chord_variation_place(chord_sequence_variation(index));
    switch (key) {
        case Key::cv: return number == place.number + 1;
        case Key::element: return text == element_name_views[static_cast<std::size_t>(place.element)];
        case Key::part: return text == part_name_views[static_cast<std::size_t>(chord_sequence_part(index))];
        default: return false;
    }
}

std::string run_label_fault(RunKind kind, int index, std::string_view key, const std::string& text,
                            std::int64_t number) {
    const std::string what = kind == RunKind::pattern ? "pattern " + std::to_string(index)
                                                      : "chord sequence " + std::to_string(index);
    if (key == "label") {
        const std::string wanted = run_name(kind, index).text;
        if (text == wanted) return {};
        return "the label of " + what + " is " + quoted(wanted) + ": a run's label must agree with its index";
    }
    if (kind == RunKind::pattern) return "a pattern has no " + std::string(key);
    const ChordVariationPlace place = chord_variation_place(chord_sequence_variation(index));
    if (key == "cv") {
        if (number == place.number + 1) return {};
        return what + " plays CV " + std::to_string(place.number + 1) +
               " of its element: a run's cv must agree with its index";
    }
    const std::string wanted = key == "element" ? element_names[static_cast<std::size_t>(place.element)]
                                                : part_name(chord_sequence_part(index));
    if (text == wanted) return {};
    return "the " + std::string(key) + " of " + what + " is " + quoted(wanted) + ": a run's " + std::string(key) +
           " must agree with its index";
}

std::string place_label_fault(LabelOf of, int at, const std::string& text) {
    std::string wanted;
    const char* what = "";
    switch (of) {
        case LabelOf::sound:
            wanted = part_names[static_cast<std::size_t>(std::clamp(at, 0, part_count - 1))];
            what = "a part sound's part must agree with its place in sounds[]";
            break;
        case LabelOf::element_table:
            wanted = element_names[static_cast<std::size_t>(std::clamp(at, 0, element_count - 1))];
            what = "an element table's element must agree with its place in element_tables[]";
            break;
        case LabelOf::chord_variation:
            wanted = chord_variation_words(std::clamp(at, 0, chord_variation_count - 1));
            what = "a chord variation's label must agree with its place in chord_variations[]";
            break;
    }
    if (text == wanted) return {};
    return quoted(wanted) + " belongs here: " + what;
}

namespace {

// How many styles the file holds: one per table entry wholly in it, as the
// file's layout counts them.
int styles_in_file(const StyleDocument& document) {
    const StyleFileHeaderValue& h = document.header;
    const int count = static_cast<std::int16_t>(static_cast<std::uint16_t>(h.style_table_size / 6));
    int styles = 0;
    for (; styles < count; ++styles) {
        const std::int64_t at = entry_position(h, styles);
        if (at < 0 || at + static_cast<std::int64_t>(StyleTableEntry::size) > document.size) break;
    }
    return styles;
}

// The names and entries of the document by their indices (0 to 32767).
class ByIndex {
public:
    explicit ByIndex(const StyleDocument& document) {
        fill(document.names, names_);
        fill(document.entries, entries_);
    }
    const DocName* name(const StyleDocument& d, int index) const { return find(d.names, names_, index); }
    const DocEntry* entry(const StyleDocument& d, int index) const { return find(d.entries, entries_, index); }

private:
    template <class List>
    static void fill(const List& items, std::vector<int>& at) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto index = static_cast<std::size_t>(items[i].index);
            if (index >= at.size()) at.resize(index + 1, -1);
            at[index] = static_cast<int>(i);
        }
    }
    template <class List>
    static auto find(const List& items, const std::vector<int>& at, int index) -> decltype(&items[0]) {
        if (index < 0 || static_cast<std::size_t>(index) >= at.size() || at[static_cast<std::size_t>(index)] < 0) {
            return nullptr;
        }
        return &items[static_cast<std::size_t>(at[static_cast<std::size_t>(index)])];
    }
    std::vector<int> names_, entries_;
};

// A kept style's own name and table fields against names[] and table[],
// which decide.
bool check_kept_style(const StyleDocument& document, const ByIndex& by_index, const DocStyle& style, std::size_t at,
                      std::string& error) {
    const std::string path = style_path(at);
    const DocEntry* entry = by_index.entry(document, style.index);
    if (entry == nullptr) {
        return refuse(error, style.place, path + ".index",
                      "style " + std::to_string(style.index) + " has no entry in table[]; delete a style by leaving "
                      "it out of styles[]");
    }
    const DocName* name = by_index.name(document, style.index);
    // A name's text ends at its first zero byte: bytes behind it, which
    // only names[] keeps (as hex), are no disagreement.
    const auto text_of = [](std::span<const std::uint8_t> bytes) {
        return std::vector<std::uint8_t>(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    };
    if (style.name && name != nullptr && name->holding != Holding::view) {
        if (text_of(name->bytes()) != text_of(style.name->bytes)) {
            return refuse(error, style.name_place, path + ".name",
                          "it disagrees with names[" + std::to_string(style.index) + "], which decides");
        }
    }
    if (entry->holding != Holding::decoded) return true;
    if (style.ramadr && *style.ramadr != entry->value.ramadr) {
        return refuse(error, style.ramadr_place, path + ".ramadr",
                      "it disagrees with table[" + std::to_string(style.index) + "], which decides");
    }
    if (style.type && *style.type != entry->value.type) {
        return refuse(error, style.type_place, path + ".type",
                      "it disagrees with table[" + std::to_string(style.index) + "], which decides");
    }
    return true;
}

// Why styles cannot be deleted from or added to the file, or nothing: the
// file must be laid out as a sound one is, so that taking a style's bytes
// away or adding them harms no other structure.
//
// The styles lie back to back from the end of the table; what follows them
// (a gap, the name list or the end of the file) marks their end, so that
// the length of a deleted style whose entry the document no longer lists is
// what the others leave of them. styles_end is set to that end.
std::string not_sound(const StyleDocument& document, const ByIndex& by_index, int count, const std::vector<bool>& kept,
                      std::int64_t& styles_end) {
    const StyleFileHeaderValue& h = document.header;
    if (h.style_table_size != 6 * count || styles_in_file(document) != count) return "its style table is cut or damaged";
    if (h.name_list_size != 10 * count) return "its name list does not count its styles";
    if (count >= 10923) return "its table reaches past where entries can be found";
    if (h.name_list_offset < static_cast<std::int32_t>(StyleFileHeader::size) ||
        h.style_table_offset < static_cast<std::int32_t>(StyleFileHeader::size)) {
        return "its directories lie in its header";
    }
    const std::int64_t styles_start = first_style_start(h);
    styles_end = document.size;
    if (h.name_list_offset >= styles_start) styles_end = std::min<std::int64_t>(styles_end, h.name_list_offset);
    for (const DocGap& gap : document.gaps) {
        if (gap.offset >= styles_start) styles_end = std::min(styles_end, gap.offset);
    }
    std::int64_t listed = 0;
    bool all_listed = true;
    for (int i = 0; i < count; ++i) {
        const DocEntry* entry = by_index.entry(document, i);
        const bool is_kept = kept[static_cast<std::size_t>(i)];
        if (entry == nullptr && !is_kept) {
            all_listed = false;
            continue;
        }
        if (entry == nullptr || entry->holding != Holding::decoded) return "a table entry is no entry of its own";
        listed += entry->value.len;
    }
    if (all_listed ? styles_start + listed != styles_end : styles_start + listed > styles_end) {
        return "its styles do not lie back to back up to what follows them";
    }
    const std::int64_t names_end = h.name_list_offset + 10 * static_cast<std::int64_t>(count);
    if (h.name_list_offset < styles_end && names_end > h.style_table_offset) return "its names lie over its styles";
    for (const DocName& name : document.names) {
        if (name.holding == Holding::view) return "a name is no name of its own";
    }
    for (const DocStyle& style : document.styles) {
        if (!style.has_index) continue;  // a style to add, held to its own rule
        if (style.block != Holding::decoded) return "a style's block is damaged or not its own";
        for (const DocRun& run : style.runs) {
            if (run.holding != Holding::decoded) return run.path + " is damaged or not its own";
        }
    }
    return {};
}

// The document of the file with the styles deleted and added: the header,
// names and table counting what styles[] holds, every other byte moved.
bool lay_out_edited(StyleDocument& document, const ByIndex& by_index, int count, std::string& error) {
    std::vector<bool> kept(static_cast<std::size_t>(count), false);
    for (const DocStyle& style : document.styles) {
        if (style.has_index) kept[static_cast<std::size_t>(style.index)] = true;
    }
    // A style to add brings its block and its runs as values and events of
    // their own: no repair makes them.
    for (std::size_t at = 0; at < document.styles.size(); ++at) {
        const DocStyle& style = document.styles[at];
        if (style.has_index) continue;
        if (style.block != Holding::decoded) {
            return refuse(error, style.place, style_path(at) + ".block",
                          "a style added brings a parameter block of its own, given by its values");
        }
        for (const DocRun& run : style.runs) {
            if (run.holding != Holding::decoded) {
                return refuse(error, run.place, run.path, "a style added brings runs of its own, given by their events");
            }
        }
    }
    std::int64_t styles_end = 0;
    if (const std::string why = not_sound(document, by_index, count, kept, styles_end); !why.empty()) {
        // stybuild --repair mends the file, then deletes and adds.
        for (std::size_t at = 0; at < document.styles.size(); ++at) {
            if (!document.styles[at].has_index) {
                return refuse(error, document.styles[at].place, style_path(at),
                              "a style without an index is added only to a sound file, and " + why +
                                  "; stybuild --repair mends the file and adds the style in the same pass");
            }
        }
        return refuse(error, document.styles.empty() ? DocPlace{1, 1} : document.styles.front().place, "styles",
                      "a style left out of styles[] is deleted only from a sound file, and " + why +
                          "; stybuild --repair mends the file and deletes the style in the same pass");
    }
    const StyleFileHeaderValue h = document.header;
    const std::int64_t names_end = h.name_list_offset + 10 * static_cast<std::int64_t>(count);
    const std::int64_t table_end = h.style_table_offset + 6 * static_cast<std::int64_t>(count);
    // Names, entries and styles go and come inside their runs of bytes:
    // what lies behind a run moves by their lengths, whatever their places
    // in it, as nothing else lies inside it.
    // In the order a file lays them out: names, table, styles.
    enum Run : std::size_t { names_run, table_run, styles_run };
    std::vector<Shift> moves = {{names_end, 0}, {table_end, 0}, {styles_end, 0}};
    // Every byte of the run of styles that no kept style holds was a
    // deleted style's.
    std::int64_t styles_left = styles_end - first_style_start(h);
    for (int i = 0; i < count; ++i) {
        if (kept[static_cast<std::size_t>(i)]) {
            styles_left -= by_index.entry(document, i)->value.len;
            continue;
        }
        moves[names_run].delta -= 10;
        moves[table_run].delta -= 6;
    }
    moves[styles_run].delta -= styles_left;
    std::vector<DocName> names;
    std::vector<DocEntry> entries;
    for (std::size_t at = 0; at < document.styles.size(); ++at) {
        DocStyle& style = document.styles[at];
        const int index = static_cast<int>(names.size());
        DocName name;
        DocEntry entry;
        if (style.has_index && by_index.name(document, style.index) == nullptr) {
            return refuse(error, style.place, style_path(at), "a style kept has no name in names[]");
        }
        if (style.has_index) {
            name = *by_index.name(document, style.index);
            entry = *by_index.entry(document, style.index);
        } else {
            const std::string path = style_path(at);
            const char* lacking = !style.name ? "name" : !style.ramadr ? "ramadr" : !style.type ? "type" : nullptr;
            if (lacking != nullptr) {
                return refuse(error, style.place, path, std::string("a style added without an index brings its \"") +
                                                            lacking + "\", which is missing");
            }
            name.value = *style.name;
            entry.value.ramadr = *style.ramadr;
            entry.value.type = *style.type;
            entry.value.len = style.offsets().words[OffsetTable::end_offset];
            entry.place = name.place = style.place;
            moves[names_run].delta += 10;
            moves[table_run].delta += 6;
            moves[styles_run].delta += entry.value.len;
        }
        name.length = StyleNameEntry::size;  // the bytes past a cut name's are 0
        name.index = entry.index = style.index = index;
        style.has_index = true;
        names.push_back(std::move(name));
        entries.push_back(entry);
    }
    const auto n = static_cast<std::int32_t>(names.size());
    StyleFileHeaderValue& header = document.header;
    // A list's start moves with what lies before it. Empty lists and no
    // styles all at one place lie as a file lays them out: names, table,
    // styles.
    const auto moved_start = [&moves, count](std::int64_t start, Run own) {
        std::int64_t result = start;
        for (std::size_t run = 0; run < moves.size(); ++run) {
            const Shift& move = moves[run];
            const bool before = move.old_end < start || (move.old_end == start && (count > 0 || run < own));
            if (run != own && before) result += move.delta;
        }
        return result;
    };
    header.name_list_offset = static_cast<std::int32_t>(moved_start(h.name_list_offset, names_run));
    header.style_table_offset = static_cast<std::int32_t>(moved_start(h.style_table_offset, table_run));
    header.name_list_size = 10 * n;
    header.style_table_size = 6 * n;
    for (DocGap& gap : document.gaps) gap.offset = moved(gap.offset, moves);
    std::int64_t size = document.size;
    for (const Shift& move : moves) size += move.delta;
    document.size = size;
    document.names = std::move(names);
    document.entries = std::move(entries);
    return true;
}

}  // namespace

namespace {

// How many styles the file holds: as the file's layout counts them, or more
// where the document's table says so.
int table_count(const StyleDocument& document) {
    int count = styles_in_file(document);
    for (const DocEntry& entry : document.entries) count = std::max(count, entry.index + 1);
    return count;
}

// Holds the indices of styles[] to the rules: in table order, within the
// table, each kept style agreeing with names[] and table[]. edited is set
// when a style is added or one of the table is left out.
bool check_style_indices(const StyleDocument& document, const ByIndex& by_index, int count, bool& edited,
                         std::string& error) {
    int before = -1;
    int kept = 0;
    edited = false;
    for (std::size_t at = 0; at < document.styles.size(); ++at) {
        const DocStyle& style = document.styles[at];
        if (!style.has_index) {
            edited = true;
            continue;
        }
        if (style.index <= before) {
            return refuse(error, style.place, style_path(at) + ".index",
                          "style " + std::to_string(style.index) + " after style " + std::to_string(before) +
                              ": styles go in table order");
        }
        if (style.index >= count) {
            return refuse(error, style.place, style_path(at) + ".index",
                          "style " + std::to_string(style.index) + ", where the table holds " + std::to_string(count) +
                              (count == 1 ? " style" : " styles") + "; add a style by leaving out its index");
        }
        if (!check_kept_style(document, by_index, style, at, error)) return false;
        before = style.index;
        ++kept;
    }
    if (kept != count) edited = true;
    return true;
}

std::vector<bool> kept_flags(const StyleDocument& document, int count) {
    std::vector<bool> kept(static_cast<std::size_t>(count), false);
    for (const DocStyle& style : document.styles) {
        if (style.has_index && style.index >= 0 && style.index < count) kept[static_cast<std::size_t>(style.index)] = true;
    }
    return kept;
}

}  // namespace

bool apply_edits(StyleDocument& document, std::string& error) {
    if (document.partial) return true;
    const int count = table_count(document);
    const ByIndex by_index(document);
    bool edited = false;
    if (!check_style_indices(document, by_index, count, edited, error)) return false;
    return !edited || lay_out_edited(document, by_index, count, error);
}

bool edits_wait_for_repair(const StyleDocument& document) {
    if (document.partial) return false;
    const int count = table_count(document);
    const ByIndex by_index(document);
    bool edited = false;
    std::string error;
    // A document that breaks the rules is refused as build_file refuses it.
    if (!check_style_indices(document, by_index, count, edited, error) || !edited) return false;
    std::int64_t styles_end = 0;
    return !not_sound(document, by_index, count, kept_flags(document, count), styles_end).empty();
}

namespace {

// A style of the document to add, and the index of the last style with an
// index that stands before it in styles[] (-1 for none).
struct AddedStyle {
    DocStyle style;
    std::size_t at = 0;  // in styles[]
    int after = -1;
};

// The JSON document of a file held in memory, read back; false with a
// message in error.
bool document_of_bytes(const std::vector<std::uint8_t>& file, StyleDocument& document, std::string& error) {
    std::vector<std::uint8_t> bytes = file;
    std::FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    bool written = in != nullptr && out != nullptr && write_json(in, "repaired", out, stderr);
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) written = std::fclose(out) == 0 && written;
    std::FILE* again = written ? fmemopen(text, length, "r") : nullptr;
    const bool read = again != nullptr && read_document(again, "repaired", document, error);
    if (again != nullptr) std::fclose(again);
    std::free(text);
    if (!read && error.empty()) error = "the repaired file could not be read back";
    return read;
}

}  // namespace

bool repair_and_edit(StyleDocument&& document, std::vector<std::uint8_t>& file, std::vector<Change>& changes,
                     std::string& error) {
    const int count = table_count(document);
    const std::vector<bool> kept = kept_flags(document, count);
    std::vector<bool> deleted(kept.size());
    const ByIndex by_index(document);
    // The file as it stands: the styles to add set aside, and those left
    // out back in place, their bytes unknown.
    std::vector<AddedStyle> added;
    std::vector<DocStyle> styles;
    int last_index = -1;
    const DocPlace styles_place = document.styles.empty() ? DocPlace{1, 1} : document.styles.front().place;
    const auto put_left_out = [&](int up_to) {
        for (int i = last_index + 1; i < up_to; ++i) {
            const DocEntry* entry = by_index.entry(document, i);
            if (entry == nullptr || entry->holding != Holding::decoded) {
                return refuse(error, styles_place, "styles",
                              "styles[] leaves out style " + std::to_string(i) + ", whose entry table[] does not give "
                              "as an entry of its own: its length places the styles behind it; keep table[" +
                                  std::to_string(i) + "] for stybuild --repair to delete the style with it");
            }
            DocStyle left_out;
            left_out.index = i;
            left_out.block = Holding::missing;
            left_out.place = styles_place;
            styles.push_back(std::move(left_out));
            deleted[static_cast<std::size_t>(i)] = true;
        }
        return true;
    };
    for (std::size_t at = 0; at < document.styles.size(); ++at) {
        DocStyle& style = document.styles[at];
        if (!style.has_index) {
            added.push_back({std::move(style), at, last_index});
            continue;
        }
        if (!put_left_out(style.index)) return false;
        last_index = style.index;
        styles.push_back(std::move(style));
    }
    if (!put_left_out(count)) return false;
    document.styles = std::move(styles);
    // Built twice, the unknown bytes 0 and then 255: the repair must give the
    // same file and changes from both, or it read a byte the document does
    // not hold, and a byte would be made up.
    StyleDocument copy = document;
    std::vector<std::uint8_t> zeros;
    std::vector<std::uint8_t> ones;
    if (!place_document(std::move(document), 0x00, zeros, error) || !place_document(std::move(copy), 0xFF, ones, error)) {
        return false;
    }
    std::vector<int> kept_indices;
    std::vector<int> kept_again;
    std::vector<Change> changes_again;
    std::vector<std::uint8_t> repaired = repaired_file(zeros, deleted, changes, kept_indices);
    const std::vector<std::uint8_t> repaired_again = repaired_file(ones, deleted, changes_again, kept_again);
    const auto same_changes = [&changes, &changes_again] {
        return std::equal(changes.begin(), changes.end(), changes_again.begin(), changes_again.end(),
                          [](const Change& a, const Change& b) {
                              return a.offset == b.offset && a.code == b.code && a.sentence == b.sentence;
                          });
    };
    if (repaired != repaired_again || !same_changes()) {
        return refuse(error, styles_place, "styles",
                      "the repair of the styles kept reads bytes of a style that styles[] leaves out, which the "
                      "document does not hold; build the document with that style kept, with --repair, and delete "
                      "it from the repaired file's document");
    }
    if (added.empty()) {
        file = std::move(repaired);
        return true;
    }
    // The additions, into the repaired file's document: each behind the
    // styles kept that stood before it.
    StyleDocument edited;
    if (!document_of_bytes(repaired, edited, error)) return false;
    if (edited.styles.size() != kept_indices.size()) {
        return refuse(error, styles_place, "styles", "the repaired file's document does not hold its styles");
    }
    std::vector<DocStyle> with_added;
    std::vector<std::pair<std::size_t, std::size_t>> placed;  // (at in styles[], new index)
    std::size_t next = 0;
    for (std::size_t k = 0; k <= kept_indices.size(); ++k) {
        const int before = k < kept_indices.size() ? kept_indices[k] : count;
        for (; next < added.size() && added[next].after < before; ++next) {
            placed.emplace_back(added[next].at, with_added.size());
            with_added.push_back(std::move(added[next].style));
        }
        if (k < kept_indices.size()) with_added.push_back(std::move(edited.styles[k]));
    }
    edited.styles = std::move(with_added);
    if (!build_file(std::move(edited), file, error)) return false;
    // Each addition listed at its table entry in the built file, behind the
    // repair's changes of the original.
    FileLayout layout;
    if (!lay_out_bytes(file, layout)) return true;
    for (const auto& [at, index] : placed) {
        if (index >= layout.entries.size()) continue;
        changes.push_back({layout.entries[index].span.offset, ReportCode::moved,
                           "added " + style_path(at) + " of the document as " + style_label(static_cast<int>(index)) +
                               " with its name and table entry, at this offset of the built file"});
    }
    return true;
}

bool lay_out_bytes(const std::vector<std::uint8_t>& file, FileLayout& layout) {
    return lay_out(FileBytes(std::span<const std::uint8_t>(file)), layout);
}

ValueSources value_sources(const StyleDocument& document) {
    // A whole document with deletions or additions describes the file in
    // the order of styles[]; one without keeps every index, also where a
    // damaged table leaves some out.
    bool edited = false;
    if (!document.partial) {
        const int count = table_count(document);
        const ByIndex by_index(document);
        std::string error;
        if (!check_style_indices(document, by_index, count, edited, error)) return {};
    }
    ValueSources sources;
    for (std::size_t at = 0; at < document.styles.size(); ++at) {
        const DocStyle& style = document.styles[at];
        const std::size_t built = edited ? at : static_cast<std::size_t>(std::max(style.index, 0));
        if (built >= sources.size()) sources.resize(built + 1);
        StyleSource& source = sources[built];
        source.path = style_path(at);
        source.values = style.block == Holding::decoded;
        std::size_t paths_length = 0;
        for (const DocRun& run : style.runs) paths_length += run.path.size();
        source.runs.reserve(source.runs.size() + style.runs.size());
        source.run_paths.reserve(source.run_paths.size() + paths_length);
        for (const DocRun& run : style.runs) {
            if (run.holding != Holding::decoded) continue;
            source.runs.push_back({run.word(), source.run_paths.size(), run.path.size()});
            source.run_paths += run.path;
        }
    }
    return sources;
}

ValueSources kept_sources(const ValueSources& sources, const std::vector<int>& kept) {
    ValueSources result;
    for (const int index : kept) {
        const auto at = static_cast<std::size_t>(index);
        result.push_back(index >= 0 && at < sources.size() ? sources[at] : StyleSource{});
    }
    return result;
}

namespace {

// The key of the field of a part sound at offset in its record.
std::string_view sound_key(std::size_t offset) {
    if (offset == TrackSound::instr) return key_name(Key::instr);
    if (offset == TrackSound::volume) return key_name(Key::volume);
    if (offset == TrackSound::pan) return key_name(Key::pan);
    return {};
}

// The path, below its style, of the block value a problem at offset in
// the block names; empty for a byte that holds no checked value.
std::string block_value_path(std::size_t at) {
    const auto item = [](std::string_view list, std::size_t index, std::string_view key) {
        return std::string(list) + "[" + std::to_string(index) + "]." + std::string(key);
    };
    if (at == StyleBlock::author) return std::string(key_name(Key::author));
    if (at == StyleBlock::tact) return std::string(key_name(Key::tact));
    const auto in = [at](std::size_t first, std::size_t size, int count) {
        return at >= first && at < first + size * static_cast<std::size_t>(count);
    };
    if (in(StyleBlock::track_sounds, TrackSound::size, StyleBlock::part_count)) {
        const std::size_t offset = at - StyleBlock::track_sounds;
        const std::string_view key = sound_key(offset % TrackSound::size);
        return key.empty() ? std::string() : item(key_name(Key::sounds), offset / TrackSound::size, key);
    }
    if (in(StyleBlock::chordvar_params, ChordVarParam::size, StyleBlock::chordvar_count)) {
        const std::size_t offset = at - StyleBlock::chordvar_params;
        if (offset % ChordVarParam::size != ChordVarParam::key) return {};
        return item(key_name(Key::chord_variations), offset / ChordVarParam::size, key_name(Key::key));
    }
    if (in(StyleBlock::pattern_params, PatternParam::size, StyleBlock::pattern_count)) {
        const std::size_t offset = at - StyleBlock::pattern_params;
        if (offset % PatternParam::size != PatternParam::tact) return {};
        return item(key_name(Key::pattern_settings), offset / PatternParam::size, key_name(Key::tact));
    }
    return {};
}

// The document path of the value at offset of the built file, from the
// style whose own block or run of events holds that byte; empty when it
// came from no document.
std::string value_path(const FileLayout& layout, const ValueSources& sources, std::int64_t offset) {
    for (const StyleLayout& style : layout.styles) {
        const auto index = static_cast<std::size_t>(style.index);
        if (index >= sources.size() || sources[index].path.empty()) continue;
        const StyleSource& source = sources[index];
        if (style.block == Holding::decoded && offset >= style.block_span.offset && offset < style.block_span.end()) {
            if (!source.values) return {};
            const std::string field = block_value_path(static_cast<std::size_t>(offset - style.block_span.offset));
            return field.empty() ? std::string() : source.path + "." + field;
        }
        if (style.shares_runs_of != style.index || source.runs.empty()) continue;
        for (const RunLayout& run : style_runs(layout, style)) {
            if (run.holding != Holding::decoded || offset < run.span.offset || offset >= run.span.end()) continue;
            const auto found = std::find_if(source.runs.begin(), source.runs.end(),
                                            [&run](const StyleSource::Run& given) { return given.word == run.word(); });
            if (found == source.runs.end()) return {};
            const std::int64_t event = (offset - run.span.offset) / static_cast<std::int64_t>(SeqEvent::size);
            return std::string(source.run_path(*found)) + "." + std::string(key_name(Key::events)) + "[" +
                   std::to_string(event) + "]." + std::string(key_name(Key::tact));
        }
    }
    return {};
}

// Whether the layout counted a value out of its range.
bool has_value_problems(const FileLayout& layout) {
    for (std::size_t c = 0; c < layout.problem_counts.size(); ++c) {
        if (layout.problem_counts[c] != 0 && is_value_problem(static_cast<ProblemCode>(c))) return true;
    }
    return false;
}

}  // namespace

std::size_t list_value_problems(const std::vector<std::uint8_t>& file, const std::string& name, std::FILE* out,
                                const ValueSources& sources) {
    FileLayout layout;
    if (!lay_out_bytes(file, layout)) return 0;
    // The layout counted its problems: a file with no value out of range,
    // the common case, needs no walk over them.
    if (!has_value_problems(layout)) return 0;
    // As --check lists them: the first ones of each code, then a line that
    // counts the rest. One walk over the problems keeps, of each code, the
    // first ones and the one where the line that counts the rest stands (a
    // few hundred at most, however many there are), and counts them all;
    // then the limiter, told the counts, shows the kept ones in their order.
    ReportLimiter limiter(false, "stydump --check --all");
    std::array<std::size_t, std::size_t{1} << (8 * sizeof(ReportCode))> seen{};
    std::vector<Problem> kept;
    std::size_t count = 0;
    for_each_problem(layout, [&](const Problem& problem) {
        if (!is_value_problem(problem.code)) return;
        ++count;
        limiter.count(problem.code);
        if (seen[static_cast<std::size_t>(problem.code)]++ > reports_per_code) return;
        const std::string path = value_path(layout, sources, problem.offset);
        kept.push_back(
            {problem.offset, problem.code, path.empty() ? problem.sentence : problem.sentence + " (" + path + ")"});
    });
    std::string rest;
    for (const Problem& problem : kept) {
        switch (limiter.shown(problem, rest)) {
            case ReportLimiter::Shown::itself: print_report(out, name.c_str(), problem); break;
            case ReportLimiter::Shown::rest: print_report(out, name.c_str(), problem.offset, problem.code, rest.c_str()); break;
            case ReportLimiter::Shown::none: break;
        }
    }
    return count;
}

}  // namespace sty
