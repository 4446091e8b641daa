/*
 * Turns the user's wishes into one flag per style and reads style names out of a parsed layout.
 * select_styles asks wished_place whether a wish is a number; if not, it compares the wish with
 * each style_name. Names come through style_name_of, whose StyleName only borrows the bytes, so
 * the layout has to outlive it.
 */
#include "model/selection.h"

#include <algorithm>
#include <charconv>

#include "format/inert_text.h"

namespace sty {

namespace {

// The place a wish names, 1-based, or 0 when the wish is no number.
long wished_place(const std::string& wish) {
    const std::size_t first = !wish.empty() && (wish[0] == 'U' || wish[0] == 'u') ? 1 : 0;
    // An empty wish, or a lone "U", has no digits and is treated as a name.
    if (first == wish.size()) return 0;
    long place = 0;
    const char* end = wish.data() + wish.size();
    const auto [stop, error] = std::from_chars(wish.data() + first, end, place);
    // Digits too many for a long are still a number: -1 keeps such a wish from being tried as a
    // name. "U09" gives 9, "0" gives -1 and "9x" gives 0.
    if (error == std::errc::result_out_of_range && stop == end) return -1;
    if (error != std::errc() || stop != end) return 0;
    // A number out of any table's range still names a place, that no file has.
    return place > 0 ? place : -1;
}

}  // namespace

bool StyleSelection::whole() const {
    // True for an empty table as well.
    return std::all_of(chosen.begin(), chosen.end(), [](bool b) { return b; });
}

std::optional<std::string_view> plain_name_text(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i < size && bytes[i] >= 0x20 && bytes[i] <= 0x7E) ++i;
    const std::size_t text = i;
    while (i < size && bytes[i] == 0) ++i;
    // A byte after the zeros that is not zero makes the name not plain. Zero bytes alone give an
    // empty text, which is not the same as none.
    if (i != size) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes), text);
}

std::string_view without_trailing_blanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool StyleName::whole() const {
    return holding != Holding::missing && bytes.size() == StyleNameEntry::size;
}

bool StyleName::plain() const {
    return plain_name_text(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).has_value();
}

std::string_view StyleName::text() const {
    if (!whole()) return {};
    // A name that fills its entry has no zero byte; min then turns npos into the full size.
    return without_trailing_blanks(bytes.substr(0, std::min(bytes.find('\0'), bytes.size())));
}

std::string_view StyleName::name_bytes() const {
    return plain_name_text(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).value_or(bytes);
}

StyleName style_name_of(const FileLayout& layout, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= layout.names.size()) return {};
    const NameLayout& name = layout.names[static_cast<std::size_t>(index)];
    if (name.holding == Holding::missing) return {};
    constexpr auto entry_size = static_cast<std::int64_t>(StyleNameEntry::size);
    // The clamp keeps the view inside the entry, whatever length the span gives.
    const auto length = static_cast<std::size_t>(std::clamp<std::int64_t>(name.span.length, 0, entry_size));
    return {{reinterpret_cast<const char*>(name.value.bytes.data()), length}, name.holding};
}

std::string style_name(const FileLayout& layout, int index) {
    return std::string(style_name_of(layout, index).text());
}

std::string shown_style_name(const FileLayout& layout, int index) {
    std::string name = style_name(layout, index);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return name;
}

std::vector<std::string> select_styles(const FileLayout& layout,
                                       const std::vector<std::string>& wishes, StyleSelection& selection) {
    const std::size_t count = layout.entries.size();
    // Drops any earlier choice and sizes the flags to the table.
    selection.chosen.assign(count, false);
    std::vector<std::string> unmet;
    for (const std::string& wish : wishes) {
        bool met = false;
        if (const long place = wished_place(wish); place != 0) {
            // The sign is tested first, so -1 never reaches the cast and the wish ends up unmet.
            met = place > 0 && static_cast<std::size_t>(place) <= count;
            if (met) selection.chosen[static_cast<std::size_t>(place - 1)] = true;
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                // Without the test for an empty wish, it would match every style whose name is
                // missing or blank. The loop goes on after a match, since several styles may share
                // a name.
                if (wish.empty() || style_name(layout, static_cast<int>(i)) != wish) continue;
                selection.chosen[i] = true;
                met = true;
            }
        }
        if (!met) unmet.push_back(wish);
    }
    return unmet;
}

std::string listed_styles(const FileLayout& layout) {
    std::string list;
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        if (!list.empty()) list.append(", ");
        list.append("U").append(std::to_string(i + 1));
        const std::string name = inert_text(style_name(layout, static_cast<int>(i)));
        // A style without a readable name is listed by its place alone, as "U3".
        if (!name.empty()) list.append(" ").append(name);
    }
    return list.empty() ? "none" : list;
}

}  // namespace sty
