// The edits a document may make beyond changing values, and the rules that
// keep them from going wrong silently.
//
// - A style's "index" and a run's "index" are their identities. In a
//   version 2 document every label must agree with its structure's
//   identity: a run's "label", "element", "cv" and "part" with its index, a
//   part sound's "part", an element table's "element" and a chord
//   variation's "label" with its place. (A version 1 document's labels are
//   the text dump's columns and stay aids.)
// - A style of a sound file whose index is missing from styles[] is
//   deleted, with its table entry and its name; a style without an index is
//   added where it stands, bringing its "name", "ramadr" and "type". The
//   header, the name list and the table follow, and every byte elsewhere
//   (a name list behind the styles, bytes behind the last style) moves with
//   what it lay beside.
// - A style kept with its index must agree with names[] and table[].
//   Anything the rules do not explain is refused.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/fields.h"
#include "stybuild/build.h"

namespace sty {

// What a label says against what it labels, in a version 2 document: the
// reader asks as soon as the identity is known, so that no label is held.
// Empty when they agree, else what is wrong.
enum class LabelOf : std::uint8_t { sound, element_table, chord_variation };
// A part sound's "part", an element table's "element" or a chord
// variation's "label", at its place in its list.
std::string place_label_fault(LabelOf of, int at, const std::string& text);
// A run's "label", "element", "cv" (number) or "part" (key) against its index.
std::string run_label_fault(RunKind kind, int index, std::string_view key, const std::string& text,
                            std::int64_t number);
// Whether they agree, compared in place with no string made: nearly every
// label of a document does, and the reader asks this before it asks for
// the fault. False when they disagree, for an index out of its kind's
// range and for any other key.
bool run_label_agrees(RunKind kind, int index, Key key, std::string_view text, std::int64_t number);

// Holds the document to the rules and applies its deletions and additions,
// so that it describes the file to be placed. False with "LINE:COLUMN:
// PATH: what" in error for a document that breaks them.
bool apply_edits(StyleDocument& document, std::string& error);

// Whether the document deletes or adds styles of a file that is not sound
// (which apply_edits refuses), keeping the other rules: stybuild --repair
// then mends the file first and applies the edits to what it made.
bool edits_wait_for_repair(const StyleDocument& document);

// stybuild --repair of such a document: the file as it stands, with the
// styles that styles[] leaves out in their places, repaired with those
// styles deleted; then the styles without an index added, each behind the
// kept styles that stand before it in styles[]. Deletions and additions
// refer to the document's own indices and places, also beside a style the
// repair drops. changes lists the repair's changes and the deletions at
// their offsets in the original file, then the additions at their table
// entries in the built one. False with "LINE:COLUMN: PATH: what" in error
// when the repair would read bytes of a deleted style, which the document
// does not hold, or the edits break the rules.
bool repair_and_edit(StyleDocument&& document, std::vector<std::uint8_t>& file, std::vector<Change>& changes,
                     std::string& error);

// Where the values of a style of a built file came from in a document:
// the style's path there ("styles[0]"; empty: from no document, as the
// styles of a --base original that the partial document leaves out),
// whether its block's values are the document's own (not hex, not a view),
// and the path of each of its runs given as events, by its word of the
// offset table. The runs' paths stand one behind the other in run_paths,
// so that the thousands of runs of a large document cost no string each.
struct StyleSource {
    struct Run {
        std::size_t word = 0;
        std::size_t path_at = 0;  // in run_paths
        std::size_t path_length = 0;
    };
    std::string path;
    bool values = false;
    std::vector<Run> runs;
    std::string run_paths;
    std::string_view run_path(const Run& run) const {
        return std::string_view(run_paths).substr(run.path_at, run.path_length);
    }
};
// By the built file's style index.
using ValueSources = std::vector<StyleSource>;

// The sources of the file the document builds: a whole document's styles[]
// describes the file's styles in their order once its deletions and
// additions are applied; a partial one's styles keep their indices in the
// --base original. Made before the document is moved into the build.
ValueSources value_sources(const StyleDocument& document);
// The same after --repair, which keeps the styles of the built file whose
// indices kept lists, in its order.
ValueSources kept_sources(const ValueSources& sources, const std::vector<int>& kept);

// The value problems of a built file (values out of their range, which
// the format holds and a damaged file must keep), as stydump --check lists
// them for it: "FILE: 0xOFFSET: code: sentence", one a line, on out; a
// value that came from a document adds the JSON path it stands at there,
// in parentheses, "(styles[0].sounds[2].volume)". Returns how many.
std::size_t list_value_problems(const std::vector<std::uint8_t>& file, const std::string& name, std::FILE* out,
                                const ValueSources& sources = {});

// Lays out a file held in memory; false when it is no style file.
bool lay_out_bytes(const std::vector<std::uint8_t>& file, FileLayout& layout);

}  // namespace sty
