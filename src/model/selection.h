// A choice of styles by the user: each wish is a style's 1-based place in the
// style table ("9", "U9", or "U09" as the MIDI files are named: any leading
// zeros name the same place) or a style's name
// without its trailing blanks, which picks every style of that name. A wish
// that reads as a number, with or without the U, always names a place: a
// style whose name is such a number is picked by its place alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"

namespace sty {

// One flag per style of the table, by 0-based index.
struct StyleSelection {
    std::vector<bool> chosen;
    bool has(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < chosen.size() && chosen[static_cast<std::size_t>(index)];
    }
    // Every style of the table is chosen.
    bool whole() const;
};

// Whether an output of the styles a choice flags (null: every style)
// shows the style of index: the one rule of --json, --html and --midi.
// (The page's byte map and a partial document's list of the styles left
// out still show the whole file.)
inline bool is_shown(const std::vector<bool>* chosen, int index) {
    return chosen == nullptr ||
           (index >= 0 && static_cast<std::size_t>(index) < chosen->size() && (*chosen)[static_cast<std::size_t>(index)]);
}

// A name's bytes (size of them, those in the file) as text when they are
// plain: printable ASCII, then nothing but zero bytes; none otherwise. The
// page shows such a name as its text and any other by all its bytes; the
// MIDI files are named by a whole one, without its trailing blanks.
std::optional<std::string_view> plain_name_text(const std::uint8_t* bytes, std::size_t size);

// The text without its trailing blanks.
std::string_view without_trailing_blanks(std::string_view text);

// A style's name as the name list holds it: the one reading of it from
// which every output makes the name it shows. A wish, a message and --check
// take its text (made inert in messages); a document its bytes up to the
// first zero byte as its "name", and its list of the styles left out the
// text with "?" for each byte that is not printable ASCII; the MIDI export
// names files and tracks by the text of a plain name; the page shows a name
// whose bytes are its own by name_bytes.
struct StyleName {
    std::string_view bytes;              // what of the entry's ten bytes the file holds; none when it holds none
    Holding holding = Holding::missing;  // the entry's

    // All ten bytes are in the file, the name's own or another structure's.
    bool whole() const;
    // Printable ASCII, then nothing but zero bytes.
    bool plain() const;
    // A whole name's bytes up to the first zero byte, without trailing
    // blanks, as a wish names it; empty for a name that is not whole.
    std::string_view text() const;
    // The bytes the page shows: up to the first zero byte when the name is
    // plain (where the document gives it as text), otherwise all of them
    // (where the document gives hex).
    std::string_view name_bytes() const;
};

// The name of style index; none when the name list holds no entry for it.
StyleName style_name_of(const FileLayout& layout, int index);

// The name of style index as a wish names it: StyleName::text.
std::string style_name(const FileLayout& layout, int index);

// The name as a document shows it: every byte of its text that is not
// printable ASCII as "?", so that it can drive no terminal and is valid text.
std::string shown_style_name(const FileLayout& layout, int index);

// Marks the styles the wishes name. The wishes that name no style of the
// file are returned, in the order given; none when every wish was met.
std::vector<std::string> select_styles(const FileLayout& layout,
                                       const std::vector<std::string>& wishes, StyleSelection& selection);

// The file's styles for a message: "U1 Pop, U2 Ballad", or "none"; the
// names are inert (see <sty/format/inert.h>).
std::string listed_styles(const FileLayout& layout);

}  // namespace sty
