// Building a style file from its JSON document (the output of stydump
// --json): the document read into the model's records (model.h) of the
// file, its names, table entries, styles and runs, each with what only a
// document adds: where it stands in the document, the bytes it gives and
// whether it gives an index. It is laid out again where its runs changed
// length, optionally repaired, and placed byte for byte.
//
// Every structure is placed by the file's own numbers: the names and the
// table from the header's directory fields, the styles one behind the other
// from the table's lengths, the runs from their style's offset table. The
// offsets written beside them in the document and the "_text" words are a
// reader's aid and are not read. Only the gaps, which no structure places,
// go where their offset says.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sty/record/record.h>
#include <sty/walk/walk.h>

#include "model/model.h"

namespace sty {

// Where a structure or field stands in the document: line and column from 1.
struct DocPlace {
    long line = 0;
    long column = 0;
};

// A name as the model means it, where the document holds it, and how many
// of its bytes the document gives: all ten, or (as hex) those of a name cut
// by the end of the file.
struct DocName : NameRecord {
    DocName() { holding = Holding::decoded; }
    DocPlace place;
    std::uint8_t length = StyleNameEntry::size;
    std::span<const std::uint8_t> bytes() const { return {value.bytes.data(), length}; }
};

// A table entry as the model means it, and where the document holds it. A
// document's structure is its own until the document says otherwise.
struct DocEntry : EntryRecord {
    DocEntry() { holding = Holding::decoded; }
    DocPlace place;
};

// A run as the model means it, and what only a document adds: its bytes,
// its path and its place.
struct DocRun : RunRecord {
    DocRun() { holding = Holding::decoded; }
    std::vector<std::uint8_t> bytes;  // decoded: the events and the tail; raw: the bytes
    std::string path;                 // where the document holds it, for messages
    DocPlace place;
    // Where the document says it lies: read only for a run whose block is a
    // view, which leaves its offset table to another structure's bytes.
    std::int64_t offset = -1;
};

// A style as the model means it, and what only a document adds: its place,
// whether it gives its index, its own name and table entry fields, its
// block's values or raw bytes, and its runs.
struct DocStyle : StyleRecord {
    DocStyle() { block = Holding::decoded; }
    DocPlace place;
    // A whole document's style without an "index" is one to add (see
    // edits.h); one with it keeps the index it gives.
    bool has_index = true;
    // The style's own name and table entry fields, beside those of names[]
    // and table[]: an added style brings them, a kept one must agree.
    std::optional<StyleNameEntryValue> name;
    std::optional<std::array<std::uint8_t, 3>> ramadr;
    std::optional<std::int8_t> type;
    DocPlace name_place, ramadr_place, type_place;
    // block_value: the decoded block's values, as the document gives them.
    std::vector<std::uint8_t> bytes;   // raw block
    std::vector<DocRun> runs;
};

// A run of bytes that the gaps give, each byte once however many gaps of
// the document give it; named in messages by the gap that gives its first
// byte (index -1 where that gap is past the first ones named, see
// named_gaps: then the list as a whole).
struct DocGap {
    std::int64_t offset = 0;
    DocPlace place;
    std::vector<std::uint8_t> bytes;
    int index = -1;  // in the document's gaps[]
};

// The gaps named in messages by their place in gaps[]: the first 65,536,
// far more than stydump writes for any file, and few enough that naming
// them takes a fixed amount of memory whatever the document holds.
inline constexpr std::size_t named_gaps = 65536;

// A file as the model means it, and what only a document adds: its
// version, the name of the file it was made of, its structures as the
// document gives them, its gaps and the places of its fields.
struct StyleDocument : FileRecord {
    int version = 1;
    std::string file;  // the style file the document was made of, as it names it
    std::vector<DocName> names;
    std::vector<DocEntry> entries;
    std::vector<DocStyle> styles;
    std::vector<DocGap> gaps;  // in the order of their offsets, none touching the next
    // A partial document (stydump --json --style) holds only some styles,
    // each with its own index, and no gaps; it names the styles it leaves
    // out and the CRC-32 of the file it was made of, whose size is size.
    bool partial = false;
    std::vector<int> left_out;
    std::uint32_t crc32 = 0;
    // The places of the fields that place the rest.
    DocPlace size_place, name_list_offset_place, style_table_offset_place, gaps_place;
};

// The longest file stybuild builds: 256 MiB, far above any real style file
// (the largest the table can describe in practice holds some megabytes),
// and low enough that building it, repairing it and holding its document
// fit in a modest machine's memory. A document that would build a longer
// file is refused, before its bytes are allocated, naming the field that
// asks for it.
constexpr std::int64_t largest_built_file = std::int64_t{256} << 20;

// Reads the document from stream; name names it in messages. On a fault
// returns false with one line in error: "NAME:LINE:COLUMN: PATH: what".
// Events in the line stydump writes are read at once (events_at_once),
// else token by token like any other object; either reading gives the same
// document, and the same fault with the same message.
bool read_document(std::FILE* stream, const char* name, StyleDocument& document, std::string& error,
                   bool events_at_once = true);

// A change that --repair made: a report of where in the original file,
// which problem (or moved, for a structure laid out anew), and what was done.
using Change = Report;

// Bytes that grow or shrink a run of the file ending at old_end (a style
// laid out again, styles, names or entries added or taken away): every old
// position from old_end on moves by delta.
struct Shift {
    std::int64_t old_end;
    std::int64_t delta;
};
std::int64_t moved(std::int64_t position, const std::vector<Shift>& shifts);

// Lays the document out as a file. Runs whose events were added or removed
// lay their style out again: its offset table and len follow, and so do the
// positions of everything behind it. False with a message in error when
// that cannot be done: "LINE:COLUMN: PATH: what", the place and path of the
// structure or field at fault.
bool build_file(const StyleDocument& document, std::vector<std::uint8_t>& file, std::string& error);
// The same, taking the document's bytes rather than a copy of them.
bool build_file(StyleDocument&& document, std::vector<std::uint8_t>& file, std::string& error);

// build_file without the deletions and additions: each style of styles[]
// placed by its own index, and every byte that no structure gives set to
// fill. The document's styles must have their indices.
bool place_document(StyleDocument&& document, std::uint8_t fill, std::vector<std::uint8_t>& file, std::string& error);

// The file with every structural problem mended, the changes listed in
// changes: runs whose offsets are out of order or that do not lie whole in
// the file become empty, a run's bytes past its last whole event are
// dropped, styles whose blocks the file does not hold whole are dropped with
// their names and entries, names are added or dropped to match the styles,
// every style is laid out as a well-formed one is and the directories
// count what is there. Bytes behind the last style are kept behind the new
// last one. Values out of their range stay as they are.
std::vector<std::uint8_t> repaired_file(const std::vector<std::uint8_t>& file, std::vector<Change>& changes);
// The same, deleting the styles whose flags in deleted are set with their
// names and entries (listed as changes); kept gets the original indices of
// the styles the repaired file holds, in its order.
std::vector<std::uint8_t> repaired_file(const std::vector<std::uint8_t>& file, const std::vector<bool>& deleted,
                                        std::vector<Change>& changes, std::vector<int>& kept);

}  // namespace sty
