// What the tools say about a file, in one form: the problems of --check,
// the changes of stybuild --repair and what the MIDI export leaves out are
// all reports, each a place in the file, a stable code for scripts and a
// sentence for people, printed one a line as
// "FILE: 0xOFFSET: code: sentence".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sty {

// Every code of every report, in one list. The layout's problems come
// first (see model.h); their codes are also those of the JSON document's
// problems.
enum class ReportCode : std::uint8_t {
    // The container.
    header_cut,        // the file is shorter than its header
    not_a_style_file,  // the header lacks the magic
    negative_position, // a directory or style position is negative: it names no place in the file
    name_list_size,    // the name list's size is no multiple of a name's
    name_count,        // the name list and the style table count different numbers of styles
    names_past_end,    // the name list reaches past the end of the file
    table_size,        // the style table's size is no multiple of an entry's
    table_cut,         // the style table ends before its last entry
    // A style's data.
    block_cut,         // the parameter block is not wholly in the file
    offset_order,      // an offset smaller than the one before it: the run before it wraps
    run_length,        // a run whose length is no multiple of 4
    run_in_block,      // a run that starts inside the parameter block
    run_past_style,    // a run that reaches past the style's data
    run_past_end,      // a run that reaches past the end of the file
    style_end,         // the style's walk does not end at the end of its data
    style_past_end,    // the style's data reach past the end of the file
    overlap,           // a structure covers bytes another structure holds
    // Values.
    author,            // an author code with no name
    volume,            // a volume above 127
    pan,               // a pan value with no position
    program,           // a program word with no bank
    tact,              // a time-signature code with no signature
    key,               // a key byte past the 24 keys
    // --check about what it was asked and what it read.
    no_such_style,     // a --style wish names no style of the file
    size_unknown,      // input of unknown size, read only as far as a style file can reach
    // --json and --html about what they leave out.
    views_cut,         // views past the output's budget name their holder only
    // --repair.
    moved,             // a directory laid out anew
    // The MIDI export.
    midi_style_left_out,    // a style whose parameter block is not whole: its runs are not known
    midi_run_left_out,      // a damaged run, and why
    midi_element_left_out,  // a chord variation none of whose parts writes a file
    midi_run_empty,         // a run that holds no event a MIDI file carries
    midi_not_regular,       // a name in the folder that is no regular file, left alone
    midi_tail,              // the last bytes of a run whose length is no multiple of 4
    midi_tact,              // a time-signature code that names no signature
    midi_value,             // an event whose value is outside MIDI's range
    midi_measure,           // a measure marker that does not move forward
    midi_note,              // a note of the same pitch and tick as one before it
    midi_program,           // a part's sound that the program map does not name, or a word it maps to null
    midi_volume,            // a part's volume above 127: the part sets none
    midi_pan,               // a pan with no position: the part sets none
    midi_signatures,        // a part whose time signatures differ from the first part's
    midi_shared_channel,    // a part that shares its channel with an earlier one and plays with its sound
};

// What a code is about, for the counts of --check's summary.
enum class ReportKind : std::uint8_t { structure, value, request, repair, midi };

struct ReportCodeInfo {
    ReportCode code;
    const char* text;  // "header-cut"
    ReportKind kind;
};

// The codes with their texts, in the order of ReportCode.
inline constexpr std::array<ReportCodeInfo, 42> report_codes{{
    {ReportCode::header_cut, "header-cut", ReportKind::structure},
    {ReportCode::not_a_style_file, "not-a-style-file", ReportKind::structure},
    {ReportCode::negative_position, "negative-position", ReportKind::structure},
    {ReportCode::name_list_size, "name-list-size", ReportKind::structure},
    {ReportCode::name_count, "name-count", ReportKind::structure},
    {ReportCode::names_past_end, "names-past-end", ReportKind::structure},
    {ReportCode::table_size, "table-size", ReportKind::structure},
    {ReportCode::table_cut, "table-cut", ReportKind::structure},
    {ReportCode::block_cut, "block-cut", ReportKind::structure},
    {ReportCode::offset_order, "offset-order", ReportKind::structure},
    {ReportCode::run_length, "run-length", ReportKind::structure},
    {ReportCode::run_in_block, "run-in-block", ReportKind::structure},
    {ReportCode::run_past_style, "run-past-style", ReportKind::structure},
    {ReportCode::run_past_end, "run-past-end", ReportKind::structure},
    {ReportCode::style_end, "style-end", ReportKind::structure},
    {ReportCode::style_past_end, "style-past-end", ReportKind::structure},
    {ReportCode::overlap, "overlap", ReportKind::structure},
    {ReportCode::author, "author", ReportKind::value},
    {ReportCode::volume, "volume", ReportKind::value},
    {ReportCode::pan, "pan", ReportKind::value},
    {ReportCode::program, "program", ReportKind::value},
    {ReportCode::tact, "tact", ReportKind::value},
    {ReportCode::key, "key", ReportKind::value},
    {ReportCode::no_such_style, "no-such-style", ReportKind::request},
    {ReportCode::size_unknown, "size-unknown", ReportKind::request},
    {ReportCode::views_cut, "views-cut", ReportKind::request},
    {ReportCode::moved, "moved", ReportKind::repair},
    {ReportCode::midi_style_left_out, "midi-style-left-out", ReportKind::midi},
    {ReportCode::midi_run_left_out, "midi-run-left-out", ReportKind::midi},
    {ReportCode::midi_element_left_out, "midi-element-left-out", ReportKind::midi},
    {ReportCode::midi_run_empty, "midi-run-empty", ReportKind::midi},
    {ReportCode::midi_not_regular, "midi-not-regular", ReportKind::midi},
    {ReportCode::midi_tail, "midi-tail", ReportKind::midi},
    {ReportCode::midi_tact, "midi-tact", ReportKind::midi},
    {ReportCode::midi_value, "midi-value", ReportKind::midi},
    {ReportCode::midi_measure, "midi-measure", ReportKind::midi},
    {ReportCode::midi_note, "midi-note", ReportKind::midi},
    {ReportCode::midi_program, "midi-program", ReportKind::midi},
    {ReportCode::midi_volume, "midi-volume", ReportKind::midi},
    {ReportCode::midi_pan, "midi-pan", ReportKind::midi},
    {ReportCode::midi_signatures, "midi-signatures", ReportKind::midi},
    {ReportCode::midi_shared_channel, "midi-shared-channel", ReportKind::midi},
}};

constexpr const ReportCodeInfo& report_code_info(ReportCode code) {
    return report_codes[static_cast<std::size_t>(code)];
}
constexpr const char* report_code_text(ReportCode code) {
    return report_code_info(code).text;
}

// One thing said about a file.
struct Report {
    std::int64_t offset = 0;  // where in the file it lies
    ReportCode code = ReportCode::overlap;
    std::string sentence;
};

// An offset as reports show it: "0x04D0", four hex digits at least.
struct OffsetText {
    // "0x" and the 16 digits of the largest offset.
    std::array<char, 2 + 16 + 1> text{};
    const char* c_str() const { return text.data(); }
};
OffsetText offset_text(std::int64_t offset);

// Prints "FILE: 0xOFFSET: code: sentence" and a line break on out. The
// file's name is printed as given: the caller makes it inert where a person
// reads it (see format/inert_text.h). The sentence, which may quote a
// document, a command line or a path, is always printed inert.
void print_report(std::FILE* out, const char* file_name, std::int64_t offset, ReportCode code, const char* sentence);
inline void print_report(std::FILE* out, const char* file_name, const Report& report) {
    print_report(out, file_name, report.offset, report.code, report.sentence.c_str());
}

// More reports than this of one code in one file are cut to the first ones
// and a line that counts the rest.
inline constexpr std::size_t reports_per_code = 20;

// Prints a file's reports as --check lists them: of each code the first
// per_code (reports_per_code), then, at the next one, a line that counts
// the rest. The reports are counted first (count), then printed in the
// same order (print); the reports past the first per_code + 1 of a code
// need not be handed to print at all.
class ReportLimiter {
public:
    // all: every report printed, none cut. lister: the command that lists
    // every one, for the line that counts the rest ("--all").
    ReportLimiter(bool all, const char* lister, std::size_t per_code = reports_per_code)
        : all_(all), lister_(lister), per_code_(per_code) {}
    void count(ReportCode code, std::size_t n = 1) { total_[static_cast<std::size_t>(code)] += n; }
    void print(std::FILE* out, const char* file_name, const Report& report);
    // The report that print would print in its place: itself, the line
    // that counts the rest (true, with its sentence in shown), or none.
    enum class Shown : std::uint8_t { itself, rest, none };
    Shown shown(const Report& report, std::string& rest);

private:
    static constexpr std::size_t code_count = std::size_t{1} << (8 * sizeof(ReportCode));
    bool all_;
    const char* lister_;
    std::size_t per_code_;
    std::array<std::size_t, code_count> total_{};
    std::array<std::size_t, code_count> shown_{};
};

// What every mode says of input without the magic, as the text dump says
// it: "NAME is not a KORG sty file"; --check's sentence says it of "the file".
inline constexpr const char* not_a_style_file_text = "is not a KORG sty file";
// The message, of the input called name, which is made inert: a message
// is for a person.
std::string not_a_style_file_message(const char* name);
// Prints it and a line break on err.
void print_not_a_style_file(std::FILE* err, const char* name);

}  // namespace sty
