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

// What a code is about, for the counts of --check's summary.
enum class ReportKind : std::uint8_t { structure, value, request, repair, midi, import };

// Every code of every report, one entry each: its name, its text in
// reports, its kind, whether the JSON document's problems use it, and what
// it means. The layout's problems come first (see model.h); the sentences
// of their forms are the entries of model.cc's sentence_forms, each naming
// its code. The schema's list of the document's codes and the manual
// page's lists are checked against this one.
#define STY_REPORT_CODES(X) \
    /* The container. */ \
    X(header_cut, "header-cut", structure, true, "the file is shorter than its header") \
    X(not_a_style_file, "not-a-style-file", structure, true, "the header lacks the magic") \
    X(negative_position, "negative-position", structure, true, \
      "a directory or style position is negative: it names no place in the file") \
    X(name_list_size, "name-list-size", structure, true, "the name list's size is no multiple of a name's") \
    X(name_count, "name-count", structure, true, \
      "the name list and the style table count different numbers of styles") \
    X(names_past_end, "names-past-end", structure, true, "the name list reaches past the end of the file") \
    X(table_size, "table-size", structure, true, "the style table's size is no multiple of an entry's") \
    X(table_cut, "table-cut", structure, true, "the style table ends before its last entry") \
    /* A style's data. */ \
    X(block_cut, "block-cut", structure, true, "the parameter block is not wholly in the file") \
    X(offset_order, "offset-order", structure, true, \
      "an offset smaller than the one before it: the run before it wraps") \
    X(run_length, "run-length", structure, true, "a run whose length is no multiple of 4") \
    X(run_in_block, "run-in-block", structure, true, "a run that starts inside the parameter block") \
    X(run_past_style, "run-past-style", structure, true, "a run that reaches past the style's data") \
    X(run_past_end, "run-past-end", structure, true, "a run that reaches past the end of the file") \
    X(style_end, "style-end", structure, true, "the style's walk does not end at the end of its data") \
    X(style_past_end, "style-past-end", structure, true, "the style's data reach past the end of the file") \
    X(overlap, "overlap", structure, true, "a structure covers bytes another structure holds") \
    /* Values. */ \
    X(author, "author", value, true, "an author code with no name") \
    X(volume, "volume", value, true, "a volume above 127") \
    X(pan, "pan", value, true, "a pan value with no position") \
    X(program, "program", value, true, "a program word with no bank") \
    X(tact, "tact", value, true, "a time-signature code with no signature") \
    X(key, "key", value, true, "a key byte past the 24 keys") \
    /* --check about what it was asked and what it read. */ \
    X(no_such_style, "no-such-style", request, false, "a --style wish names no style of the file") \
    X(size_unknown, "size-unknown", request, false, \
      "input of unknown size, read only as far as a style file can reach") \
    /* --json and --html about what they leave out. */ \
    X(views_cut, "views-cut", request, true, "views past the output's budget name their holder only") \
    /* --repair. */ \
    X(moved, "moved", repair, false, "a directory laid out anew") \
    /* The MIDI export. */ \
    X(midi_style_left_out, "midi-style-left-out", midi, false, \
      "a style whose parameter block is not whole: its runs are not known") \
    X(midi_run_left_out, "midi-run-left-out", midi, false, "a damaged run, and why") \
    X(midi_element_left_out, "midi-element-left-out", midi, false, \
      "a chord variation none of whose parts writes a file") \
    X(midi_run_empty, "midi-run-empty", midi, false, "a run that holds no event a MIDI file carries") \
    X(midi_not_regular, "midi-not-regular", midi, false, "a name in the folder that is no regular file, left alone") \
    X(midi_tail, "midi-tail", midi, false, "the last bytes of a run whose length is no multiple of 4") \
    X(midi_tact, "midi-tact", midi, false, "a time-signature code that names no signature") \
    X(midi_value, "midi-value", midi, false, "an event whose value is outside MIDI's range") \
    X(midi_measure, "midi-measure", midi, false, "a measure marker that does not move forward") \
    X(midi_note, "midi-note", midi, false, "a note of the same pitch and tick as one before it") \
    X(midi_program, "midi-program", midi, false, \
      "a part's sound that the program map does not name, or a word it maps to null") \
    X(midi_volume, "midi-volume", midi, false, "a part's volume above 127: the part sets none") \
    X(midi_pan, "midi-pan", midi, false, "a pan with no position: the part sets none") \
    X(midi_signatures, "midi-signatures", midi, false, "a part whose time signatures differ from the first part's") \
    X(midi_shared_channel, "midi-shared-channel", midi, false, \
      "a part that shares its channel with an earlier one and plays with its sound") \
    /* stybuild --midi, about what a run cannot hold of a MIDI file. */ \
    X(import_mix, "import-mix", import, false, \
      "a part's mix at the start of its track that differs from its sound: not applied") \
    X(import_velocity, "import-velocity", import, false, "notes of an odd velocity, rounded down to half") \
    X(import_rounded, "import-rounded", import, false, \
      "notes moved to the nearest tick of 96 per quarter note") \
    X(import_tempo, "import-tempo", import, false, "a tempo that differs from the style's: not applied") \
    X(import_long_note, "import-long-note", import, false, "notes longer than 511 ticks, cut to 511") \
    X(import_channel, "import-channel", import, false, "events on a second channel of one track, left out") \
    X(import_left_out, "import-left-out", import, false, \
      "SysEx, meta events and messages that no run event holds, left out") \
    X(import_program, "import-program", import, false, \
      "a Program Change without a map, or a PROG text that names no single word, left out")

enum class ReportCode : std::uint8_t {
#define STY_REPORT_CODE_ENUM(name, text, kind, in_document, meaning) name,
    STY_REPORT_CODES(STY_REPORT_CODE_ENUM)
#undef STY_REPORT_CODE_ENUM
};

struct ReportCodeInfo {
    ReportCode code;
    const char* text;  // "header-cut"
    ReportKind kind;
    bool in_document;     // a code of the JSON document's problems
    const char* meaning;  // for people: what a report of it says
};

// The codes with their texts, in the order of ReportCode.
inline constexpr ReportCodeInfo report_codes[] = {
#define STY_REPORT_CODE_INFO(name, text, kind, in_document, meaning) \
    {ReportCode::name, text, ReportKind::kind, in_document, meaning},
    STY_REPORT_CODES(STY_REPORT_CODE_INFO)
#undef STY_REPORT_CODE_INFO
};
inline constexpr std::size_t report_code_count = std::size(report_codes);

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
