// The style file as structure rather than as the dump's walk: where its
// header, names, table entries, parameter blocks and runs lie, which of them
// hold their own bytes, what they hold as decoded values, and what is wrong
// with it.
//
// The model is the only reader of the file's bytes: every output takes its
// values from here. Names, table entries and parameter blocks are decoded
// at layout time. What stays per style is a few bytes: its place, its
// holdings and, for the styles that own runs, two bits a run of how the run
// holds its bytes. A style's block values (style_block), its runs
// (style_runs) and the problems (visit_problems) are made again from the
// file's bytes as they are written, so that a file of 32,767 styles one byte
// apart takes no more memory than its table. The events of a run are handed
// out by for_each_event, decoded piece by piece from the run's bytes, so
// that no file, however many runs it claims, has all its events in memory at
// once.
//
// Every byte of the file is held exactly once: by a structure decoded from
// it, by a structure shown as raw bytes (a cut record, a damaged run), or by a
// gap that no structure claims. A structure whose bytes another one already
// holds is a view: it says which bytes it covers and holds none. Structures
// claim their bytes in this order: the header, the table entries, the names,
// then per style its block and its well-formed runs; after all styles, the cut
// blocks and damaged runs take what is still free.
//
// Positions follow the dump's 32-bit arithmetic; a position that comes out
// negative names no place in the file.
//
// Each structure has one record of what it means wherever it is read from:
// FileRecord, NameRecord, EntryRecord, StyleRecord and RunRecord. The
// layout's structures are these records with their place in the file; the
// builder's document (stybuild/build.h) holds the same records with their
// place in the document.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sty/record/record.h>
#include <sty/walk/walk.h>

#include "model/report.h"

namespace sty {

// Random access to the bytes of a seekable stream, or of bytes in memory.
// Copies share the stream, its blocks as read and its error.
//
// A stream is read in aligned blocks with pread on its descriptor (through
// fseek and fread for a stream that has none), and the last few blocks are
// kept: the many small reads of a walk over the file cost one system call
// per block, and a byte is read from the file once while the walk passes
// it. No mapping: a file cut short while mapped would end the tool with a
// signal, where a read that fails must stay a message.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::FILE* stream);
    // The bytes must outlive this object.
    explicit FileBytes(std::span<const std::uint8_t> bytes);
    std::int64_t size() const { return size_; }
    // False when the n bytes at offset are not all in the file, or when
    // reading them failed.
    bool read(std::int64_t offset, std::size_t n, std::uint8_t* out) const;
    // The reason of the first read that failed inside the file (not at its
    // end), or 0: what was laid out or written from it is then incomplete.
    int error() const { return *error_; }

private:
    // The stream's blocks as read (model.cc).
    class BlockCache;

    std::shared_ptr<BlockCache> cache_;
    const std::uint8_t* memory_ = nullptr;
    std::int64_t size_ = 0;
    std::shared_ptr<int> error_ = std::make_shared<int>(0);
};

struct Span {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t end() const { return offset + length; }
};

enum class Holding : std::uint8_t {
    decoded,  // wholly in the file and its own: its fields are its bytes
    raw,      // its own bytes, shown as they stand: cut by the end of the file, or damaged
    view,     // its bytes are held by a structure before it
    missing,  // no byte of it is in the file
};

// The layout's problems are reports (see report.h) whose codes are the
// first of ReportCode's, from header_cut to key. The layout holds them
// compactly and makes their sentences only as they are visited.
using ProblemCode = ReportCode;
using Problem = Report;

// Problems about values are listed but never repaired.
bool is_value_problem(ProblemCode code);

// The number of a layout's problems of each code, by ReportCode.
using ProblemCounts = std::array<std::size_t, report_code_count>;

// A style's name as both a laid-out file and a read document mean it:
// which name it is, whether it holds its own bytes, and its ten bytes.
struct NameRecord {
    int index = 0;
    Holding holding = Holding::missing;
    // Unless missing: its bytes, whatever holds them; those of a name cut by
    // the end of the file that are not in it are 0.
    StyleNameEntryValue value;
};

struct NameLayout : NameRecord {
    Span span;  // the name's ten bytes, or what of them is in the file
};

// A style table entry as both a laid-out file and a read document mean it:
// which entry it is, whether it holds its own bytes, and its values.
struct EntryRecord {
    int index = 0;
    Holding holding = Holding::missing;
    StyleTableEntryValue value;  // whatever holds its bytes
};

struct EntryLayout : EntryRecord {
    Span span;
};

// Why a run's bytes are no events of its own: the first of the layout's
// rules that damages it, worked out once, at layout time.
enum class RunDamage : std::uint8_t {
    none,               // its bytes are its events
    negative_position,  // it would start before the start of the file
    wrapped,            // the next offset is smaller than its own, so its length wrapped
    in_block,           // it starts inside the parameter block
    past_style,         // it reaches past the end of the style's data
    past_end,           // it reaches past the end of the file
    held,               // its bytes are held by another structure
};

// A run as both a laid-out file and a read document mean it: its identity
// (kind and index, which give its word of the offset table) and whether its
// bytes are its own events, raw bytes, a view or missing.
struct RunRecord {
    RunKind kind = RunKind::chord_sequence;
    int index = 0;  // chord sequence 0-215 or pattern 0-99
    Holding holding = Holding::missing;
    // Its word of the offset table, 0-315: chord sequences first, then patterns.
    std::size_t word() const { return static_cast<std::size_t>(run_word(kind, index)); }
};

struct RunLayout : RunRecord {
    Span span;              // from its offset over its length, which may reach past the file
    std::int64_t in_file = 0;  // how many of its bytes are in the file
    bool out_of_order = false;  // the next offset is smaller: the length wrapped
    RunDamage damage = RunDamage::none;  // read it through run_damage
    // The bytes in the file behind its last whole event, when its length is
    // no multiple of 4: they make no event.
    std::uint8_t tail_length = 0;
    std::array<std::uint8_t, SeqEvent::size - 1> tail{};
};

// A style as both a laid-out file and a read document mean it: which style
// it is, whether its parameter block holds its own bytes, and the block's
// decoded values. Styles that read the same values share them, so a table
// of many styles over one block holds it once.
struct StyleRecord {
    int index = 0;
    Holding block = Holding::missing;
    // A document's style always has it; a layout's style never does: a
    // layout reads its block values through style_block.
    std::shared_ptr<const StyleBlockValue> block_value;
    const StyleParameters& parameters() const { return block_value->parameters; }
    const OffsetWords& offsets() const { return block_value->offsets; }
};

struct StyleLayout : StyleRecord {
    std::int64_t start = -1;    // file position of its first byte; negative: none
    std::uint16_t len = 0;      // from its table entry
    Span block_span;            // the block, or what of it is in the file
    bool has_offsets = false;   // the block was wholly in the file, so its runs are known (style_block)
    // Where the holdings of its own runs begin in FileLayout::run_holdings,
    // in words of the offset table; negative: it has no runs of its own.
    std::int32_t holdings = -1;
    // Whole, in order, inside its data and the file, ending at its length:
    // laid out as a well-formed style is.
    bool well_formed = false;
    // A style with the start and the length of the one before it reads the
    // same block and the same runs: it shares the runs of the first of them
    // (its own index when it is that first one), whose bytes hold them all.
    int shares_runs_of = 0;
};

// A style file as both a laid-out file and a read document mean it: its
// size and its header's values.
struct FileRecord {
    std::int64_t size = 0;
    StyleFileHeaderValue header;
};

struct FileLayout : FileRecord {
    std::int16_t name_count = 0;   // the name list's size over 10, as the dump counts
    std::int16_t style_count = 0;  // the style table's size over 6, as the dump counts
    std::vector<NameLayout> names;
    std::vector<EntryLayout> entries;
    std::vector<StyleLayout> styles;  // one per entry wholly in the file, in table order
    std::vector<Span> gaps;           // bytes no structure holds, in file order
    // How each run holds its bytes, two bits (a Holding) per word of the
    // offset table of each style that has runs of its own.
    std::vector<std::uint8_t> run_holdings;
    // The groups of styles that share the runs of one before them (see
    // StyleLayout::shares_runs_of), from the second style of each group:
    // the problems of the first of them stand for those of every later one.
    struct SharedGroup {
        std::int32_t first = 0;
        std::int32_t last = 0;
    };
    std::vector<SharedGroup> shared;
    ProblemCounts problem_counts{};  // read them through visit_problems
    FileBytes bytes;  // what it was laid out from: read through for_each_event and visit_bytes
};

// The values of a style's parameter block, read again from the file's
// bytes; a style without offsets (its block not wholly in the file) has
// none: all zero.
StyleBlockValue style_block(const FileLayout& layout, const StyleLayout& style);

// The non-empty runs of a style, in table order, made again from its
// block: every output reads a layout's runs, their holdings and its problems
// through these, so that the layout holds styles that share their data
// compactly rather than once per style.
std::vector<RunLayout> style_runs(const FileLayout& layout, const StyleLayout& style);
// A style that shares the runs of one before it holds none of their bytes:
// each is a view of the bytes there are in the file.
inline Holding run_holding(const FileLayout& /*layout*/, const StyleLayout& style, const RunLayout& run) {
    if (style.shares_runs_of == style.index) return run.holding;
    return run.in_file > 0 ? Holding::view : Holding::missing;
}
// Why a run of the style is no events of its own: a style that shares the
// runs of one before it holds none of their bytes.
inline RunDamage run_damage(const FileLayout& layout, const StyleLayout& style, const RunLayout& run) {
    if (run.damage != RunDamage::none) return run.damage;
    return run_holding(layout, style, run) == Holding::decoded ? RunDamage::none : RunDamage::held;
}

// One event of a run, with its four bytes as stored.
struct RunEvent {
    std::int64_t offset = 0;  // its file position
    SeqEventValue value;
    std::array<std::uint8_t, SeqEvent::size> bytes{};
};

// Calls visit with the events of the whole records of a run's bytes in the
// file, in file order and in pieces; nothing for a run at a negative
// position, which names no place in the file.
void visit_run_events(const FileLayout& layout, const RunLayout& run,
                      const std::function<void(std::span<const RunEvent>)>& visit);
// Calls f(const RunEvent&) for each such event.
template <class F>
void for_each_event(const FileLayout& layout, const RunLayout& run, F&& f) {
    visit_run_events(layout, run, [&f](std::span<const RunEvent> events) {
        for (const RunEvent& event : events) f(event);
    });
}

// Calls visit with the bytes of span, in pieces of at most 64 KiB, so that
// a gap of any length takes no more memory than one; stops when visit
// returns false. False when a piece could not be read.
bool visit_bytes(const FileLayout& layout, const Span& span,
                 const std::function<bool(const std::uint8_t*, std::size_t)>& visit);

std::size_t problem_count(const FileLayout& layout);

// Which problems a visit hands out.
struct ProblemSelection {
    // Of each code only the first this many, in file order; 0: every one.
    // A bounded store keeps them while all problems are made, so that a
    // file of millions costs the memory of these.
    std::size_t per_code = 0;
    // One flag per style of the table, by 0-based index: only the problems
    // of the chosen styles and the file's own (those of the header and the
    // directories as a whole: sizes, counts, a cut or misplaced table).
    // A problem is a style's when it names the style's structure (its
    // entry, its name, its block, a run, its data), and also when the bytes
    // it touches in the file (a run over its length, a structure over its
    // bytes, a value over its field) reach into the style's data, entry or
    // name. The sentence of a problem that a chosen style has only by its
    // bytes ends with whose bytes: "; it reaches into the bytes of style
    // U2". Null: every problem.
    const std::vector<bool>* styles = nullptr;
};

// Calls each problem the selection picks, in file order (ties in the order
// they were found), making its sentence only then; returns the number of
// problems of each code that the selection accepts, handed out or not. No problem
// is held by the layout: they are made again from it, all at once when
// they are few, else in passes over ranges of offsets that each hold at
// most half a million; with no visit, only counted. A null visit and no
// styles cost nothing: the layout counted them.
ProblemCounts visit_problems(const FileLayout& layout, const ProblemSelection& selection,
                             const std::function<void(const Problem&)>& visit);
// Calls each problem, in file order (ties in the order they were found).
void visit_problems(const FileLayout& layout, const std::function<void(const Problem&)>& visit);
// Calls f(const Problem&) for each problem, in file order.
template <class F>
void for_each_problem(const FileLayout& layout, F&& f) {
    visit_problems(layout, std::function<void(const Problem&)>(std::forward<F>(f)));
}

// What --json and --html write of a hostile file is bounded by its size.
// The content that views show, all together: 64 times the file's size, at
// least 64 MiB; past it each further view names its holder only, and a
// views-cut problem says how many did.
std::uint64_t view_budget(std::int64_t size);
// The problems they list in full: past this many, each code keeps its
// first problems_kept_per_code and a line that counts the rest.
std::size_t problem_budget(std::int64_t size);
inline constexpr std::size_t problems_kept_per_code = 1000;

// Lays out the file. False when it is no style file: then layout holds the
// header problem alone. The layout reads its runs' events and raw bytes
// from bytes later on: the stream or the memory behind them must outlive it.
bool lay_out(const FileBytes& bytes, FileLayout& layout);

// The label of a run in sentences: "Var1 CV1 DRUM" or "Pattern 07".
std::string run_label(RunKind kind, int index);
// The label of a chord variation (0 to 35) in sentences: "Var1 CV1".
std::string chord_variation_label(int variation);

// A style in sentences, by its plain number: "style U9" for the ninth.
std::string style_label(int index);

// Positions and names the layout rules share with the file builder.
std::int64_t name_position(const StyleFileHeaderValue& header, int index);
std::int64_t entry_position(const StyleFileHeaderValue& header, int index);
std::int64_t first_style_start(const StyleFileHeaderValue& header);
std::int64_t next_style_start(std::int64_t start, std::uint16_t len);
std::int64_t run_position(std::int64_t start, std::uint16_t offset);

}  // namespace sty
