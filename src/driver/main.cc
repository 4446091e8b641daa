// stydump: prints a labelled text dump of one style file of the keyboard, or
// its structure as JSON, its problems, or its patterns as MIDI files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/checksum.h"
#include "driver/context.h"
#include "driver/dump.h"
#include "driver/input.h"
#include "driver/output.h"
#include "format/inert_text.h"
#include "html/html.h"
#include "json/check.h"
#include "json/json.h"
#include "midi/midi.h"
#include "midi/programs.h"
#include "model/model.h"
#include "model/selection.h"
#include "output/output.h"

namespace {

constexpr const char* version_text = "stydump 1.0.0\n";

constexpr const char* usage_text =
    "usage: stydump FILE\n"
    "       stydump [--style N|NAME]... [--english] [--json | --html | --midi DIR] [--programs MAP] [--] FILE\n"
    "       stydump [--style N|NAME]... --programs-template [--] FILE\n"
    "       stydump --check [--summary | --files | --all] [--style N|NAME]... [--] FILE...\n"
    "       stydump --help | --version\n"
    "Options come before the file names, in any order; -- ends them.\n";

constexpr const char* help_intro = "Prints a labelled dump of a style file of an arranger keyboard.\n\n";

constexpr const char* help_end =
    "\n"
    "FILE may be - for standard input. With no option at all, stydump FILE\n"
    "ignores any further argument; with an option, an option after a file\n"
    "name is an error. N is a style's place in the table, 9, U9 or U09; NAME a\n"
    "style's name without its trailing blanks, for every style of that name.\n"
    "An argument that reads as a number is taken as N. See stydump(1).\n";

enum Status { success = 0, failure = 1, usage_error = 2 };

struct Options;

// What a mode reads of its file: the dump's walk over the stream, or the
// file's layout (model.h).
enum class Reads : std::uint8_t { walk, layout, nothing };

// The options that go with some modes only, one bit each.
enum Taken : unsigned {
    takes_programs = 1u << 0,
    takes_style = 1u << 1,
    takes_english = 1u << 2,
    takes_summary = 1u << 3,
    takes_files = 1u << 4,
    takes_all = 1u << 5,
};

// One row per mode of the tool: its name in messages (the option that
// chooses it, or what the plain command does), the options it takes, what
// it reads, how many files it takes and what it does with them. A new mode
// is one more row, and an option row that chooses it.
struct ModeRow {
    const char* name;
    unsigned takes;
    Reads reads;
    bool many_files;  // else exactly one; a mode that reads nothing takes none
    int (*run)(const Options& options);
};

struct Options {
    const ModeRow* mode = nullptr;      // the text dump when no option chose one
    const char* mode_option = nullptr;  // the option that chose the mode, for messages
    const char* folder = nullptr;       // --midi DIR
    const char* programs = nullptr;     // --programs MAP
    std::vector<std::string> styles;    // --style, in the order given
    sty::NoteNaming naming = sty::NoteNaming::german;
    sty::CheckForm form = sty::CheckForm::lines;
    const char* form_option = nullptr;
    bool all = false;
    std::vector<const char*> files;
};

// The places of the modes' rows, the plain text dump first; the rows are
// at the end of this file, beside what each mode does.
enum ModePlace : std::size_t { text_mode, json_mode, html_mode, check_mode, midi_mode, template_mode, help_mode,
                               version_mode, mode_count };
extern const ModeRow mode_rows[mode_count];

// One row per option: its name, the name of its argument (null: none), the
// mode it chooses (null for an option a mode takes, and then its bit),
// what it sets, and its help. A new option is one more row.
struct OptionRow {
    const char* name;
    const char* argument;
    const ModeRow* mode;  // the mode a mode's row chooses
    unsigned taken;       // the bit of an option's row, in the modes that take it
    // Sets the option; false with a complaint for a clash.
    bool (*take)(Options& options, const char* argument, const char*& complaint);
    const char* help;
};

bool no_clash(Options&, const char*, const char*&) {
    return true;
}

bool set_form(Options& options, sty::CheckForm form, const char* name, const char*& complaint) {
    if (options.form_option != nullptr && options.form != form) {
        complaint = "--summary and --files cannot go together";
        return false;
    }
    options.form = form;
    options.form_option = name;
    return true;
}

constexpr OptionRow option_rows[] = {
    {"--json", nullptr, &mode_rows[json_mode], 0, no_clash, "the structure of FILE as a JSON document"},
    {"--html", nullptr, &mode_rows[html_mode], 0, no_clash,
     "a page of FILE: its byte map, its problems, its piano rolls"},
    {"--check", nullptr, &mode_rows[check_mode], 0, no_clash,
     "one line per problem of each FILE; nothing for a sound one"},
    {"--midi", "DIR", &mode_rows[midi_mode], 0,
     [](Options& o, const char* folder, const char*& complaint) {
         // An empty name names no folder: the files would go nowhere.
         if (*folder == '\0') complaint = "--midi needs a folder";
         o.folder = folder;
         return complaint == nullptr;
     },
     "every element, chord sequence and pattern of FILE as MIDI files in DIR"},
    {"--programs", "MAP", nullptr, takes_programs,
     [](Options& o, const char* map, const char*&) {
         o.programs = map;
         return true;
     },
     "with --midi: each part's program from the JSON map MAP; with --html: its voice"},
    {"--programs-template", nullptr, &mode_rows[template_mode], 0, no_clash,
     "a map for --programs of every program FILE uses, each to null"},
    {"--style", "N|NAME", nullptr, takes_style,
     [](Options& o, const char* style, const char*&) {
         o.styles.emplace_back(style);
         return true;
     },
     "only this style (repeatable), in every mode"},
    {"--english", nullptr, nullptr, takes_english,
     [](Options& o, const char*, const char*&) {
         o.naming = sty::NoteNaming::english;
         return true;
     },
     "English note names and keys (B for H), in the dump, --json and --html"},
    {"--summary", nullptr, nullptr, takes_summary,
     [](Options& o, const char*, const char*& complaint) {
         return set_form(o, sty::CheckForm::summary, "--summary", complaint);
     },
     "with --check: one line per FILE, its count of problems or sound"},
    {"--files", nullptr, nullptr, takes_files,
     [](Options& o, const char*, const char*& complaint) {
         return set_form(o, sty::CheckForm::files, "--files", complaint);
     },
     "with --check: only the names of the files with problems"},
    {"--all", nullptr, nullptr, takes_all,
     [](Options& o, const char*, const char*&) {
         o.all = true;
         return true;
     },
     "with --check: every problem; else more than 20 of one code are cut"},
    {"--help", nullptr, &mode_rows[help_mode], 0, no_clash, "this text"},
    {"-h", nullptr, &mode_rows[help_mode], 0, no_clash, nullptr},
    {"--version", nullptr, &mode_rows[version_mode], 0, no_clash, "the name and version"},
};

const OptionRow* find_option(std::string_view name) {
    for (const OptionRow& row : option_rows) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

// A dump that could not be written whole must not end as a success: the user
// would take a cut output for a complete one.
int finish_output(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) return status;
    // The stream drops the bytes of a write that failed, and with them the
    // reason when nothing is left to flush: the first that a writer noted,
    // else the flush's own, else EIO.
    const int noted = sty::first_failed_write_to_stdout();
    const int reason = noted != 0 ? noted : errno != 0 ? errno : EIO;
    std::fprintf(stderr, "stydump: write error: %s\n", std::strerror(reason));
    return failure;
}

// A complaint may quote the command line, and goes to a person inert.
int usage(const std::string& complaint) {
    std::fprintf(stderr, "stydump: %s\n%s", sty::inert_text(complaint).c_str(), usage_text);
    return usage_error;
}

// The help's second column starts behind the longest option,
// "--programs-template", and two blanks.
constexpr int help_column = sizeof "--programs-template" - 1 + 2;

void print_help() {
    std::fputs(usage_text, stdout);
    std::fputs(help_intro, stdout);
    std::printf("  %-*s%s\n", help_column, "FILE", "the text dump of FILE on standard output");
    for (const OptionRow& row : option_rows) {
        if (row.help == nullptr) continue;
        std::string shown = row.name;
        if (std::strcmp(row.name, "--help") == 0) shown += ", -h";
        if (row.argument != nullptr) shown = shown + " " + row.argument;
        std::printf("  %-*s%s\n", help_column, shown.c_str(), row.help);
    }
    std::printf("  %-*s%s\n", help_column, "--", "ends the options: a FILE may then start with a dash");
    std::fputs(help_end, stdout);
}

// Reads the options before the file names; false with a message printed
// on a usage error, whose status is then in status.
bool parse(int argc, char** argv, Options& options, int& status) {
    options.mode = &mode_rows[text_mode];
    std::vector<const OptionRow*> given;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool looks_like_option = !options_end && argument.size() > 1 && argument[0] == '-';
        if (!looks_like_option) {
            options.files.push_back(argv[i]);
            continue;
        }
        if (!options.files.empty()) {
            status = usage("options go before the file names: " + std::string(argument));
            return false;
        }
        if (argument == "--") {
            options_end = true;
            continue;
        }
        const OptionRow* row = find_option(argument);
        if (row == nullptr) {
            status = usage("unknown option " + std::string(argument));
            return false;
        }
        const char* value = nullptr;
        if (row->argument != nullptr) {
            if (i + 1 == argc) {
                status = usage(std::string(row->name) + " takes " + row->argument);
                return false;
            }
            value = argv[++i];
        }
        if (row->mode != nullptr) {
            if (options.mode_option != nullptr && options.mode != row->mode) {
                status = usage(std::string(options.mode_option) + " and " + row->name + " cannot go together");
                return false;
            }
            options.mode = row->mode;
            options.mode_option = row->name;
        }
        const char* complaint = nullptr;
        if (!row->take(options, value, complaint)) {
            status = usage(complaint);
            return false;
        }
        if (row->mode == nullptr) given.push_back(row);
    }
    for (const OptionRow* row : given) {
        if ((row->taken & options.mode->takes) == 0) {
            // Named by the option as given ("-h"), else by its row.
            const char* mode = options.mode_option != nullptr ? options.mode_option : options.mode->name;
            status = usage(std::string(row->name) + " does not go with " + mode);
            return false;
        }
    }
    if (options.mode->reads == Reads::nothing) return true;
    if (options.files.empty()) {
        status = usage("no file given");
        return false;
    }
    if (!options.mode->many_files && options.files.size() > 1) {
        status = usage("one file at a time, but for --check");
        return false;
    }
    return true;
}

// An input laid out, for the modes that choose styles or read the model.
struct LaidOut {
    explicit LaidOut(std::FILE* stream) : bytes(stream) { valid = sty::lay_out(bytes, layout); }
    sty::FileBytes bytes;
    sty::FileLayout layout;
    bool valid = false;
};

// A wish of --style that a lone file does not meet is a usage error; the
// message lists the styles the file has.
int no_such_style(const char* name, const std::string& wish, const LaidOut& file) {
    std::fprintf(stderr, "stydump: %s has no style %s; its styles: %s\n", sty::inert_text(name).c_str(),
                 sty::inert_text(wish).c_str(), sty::listed_styles(file.layout).c_str());
    return usage_error;
}

// The styles of a lone file that --style names: false, with status set,
// when a wish names none of them.
bool choose_styles(const Options& options, const char* name, const LaidOut& file, sty::StyleSelection& selection,
                   int& status) {
    const std::vector<std::string> unmet = sty::select_styles(file.layout, options.styles, selection);
    if (unmet.empty()) return true;
    status = no_such_style(name, unmet.front(), file);
    return false;
}

// The styles --style chooses in the lone file open in stream, which is left
// at its start; false, with status set, when a wish names none of them. A
// file that is no style file has no styles to choose from: its mode says so.
bool choose_in_stream(const Options& options, const char* name, std::FILE* stream, sty::StyleSelection& selection,
                      int& status) {
    if (options.styles.empty()) return true;
    const LaidOut file(stream);
    const bool met = !file.valid || choose_styles(options, name, file, selection, status);
    std::rewind(stream);
    return met;
}

// The flags of the chosen styles for a mode; null for every style.
const std::vector<bool>* chosen_flags(const Options& options, const sty::StyleSelection& selection) {
    return options.styles.empty() ? nullptr : &selection.chosen;
}

// The text dump, through the dump's own state record.
int text_dump(const Options& options, const char* name) {
    sty::Input input = sty::open_input(name);
    if (input.stream == nullptr) return failure;
    sty::StyleSelection selection;
    int status = success;
    if (!choose_in_stream(options, name, input.stream, selection, status)) {
        sty::close_input(input);
        return status;
    }
    sty::dump_context.file_name = name;
    sty::dump_context.stream = input.stream;
    sty::use_large_output_buffer();
    sty::dump_style_file(options.naming, chosen_flags(options, selection));
    // The dump shows what was read; a read that failed inside the file is a
    // failure all the same.
    const bool read_failed = sty::report_read_error(input, name);
    sty::close_input(input);
    return finish_output(read_failed ? failure : success);
}

// A read that failed inside the file is no end of it: "NAME: reason" on
// standard error, and true.
bool reported_read_error(const sty::FileBytes& bytes, const char* name) {
    if (bytes.error() == 0) return false;
    std::fprintf(stderr, "%s: %s\n", sty::inert_text(name).c_str(), std::strerror(bytes.error()));
    return true;
}

// The document or the page of a laid out style file, whole or of the
// chosen styles: a partial document also names its file by the CRC-32.
int write_structure(const Options& options, const char* name, std::FILE* stream, const LaidOut& file, bool page) {
    sty::StyleSelection selection;
    std::uint32_t crc32 = 0;
    if (!options.styles.empty()) {
        int status = success;
        if (!choose_styles(options, name, file, selection, status)) return status;
        if (!page && !sty::file_crc32(stream, crc32)) {
            const int reason = errno != 0 ? errno : EIO;
            std::fprintf(stderr, "%s: %s\n", sty::inert_text(name).c_str(), std::strerror(reason));
            return failure;
        }
    }
    const std::vector<bool>* chosen = chosen_flags(options, selection);
    sty::use_large_output_buffer();
    if (page) {
        // A map with a fault writes no page.
        sty::midi::ProgramMap programs;
        if (options.programs != nullptr && !sty::midi::read_program_map(options.programs, programs, stderr)) {
            return failure;
        }
        sty::write_html(file.layout, name, stdout,
                        {options.naming, chosen, options.programs != nullptr ? &programs : nullptr});
    } else {
        sty::write_json(file.layout, name, stdout, {options.naming, chosen, crc32});
    }
    const bool read_failed = reported_read_error(file.bytes, name);
    return finish_output(read_failed ? failure : success);
}

// The JSON document or (page) the HTML page.
int structure_dump(const Options& options, const char* name, bool page) {
    sty::Input input = sty::open_input(name);
    if (input.stream == nullptr) return failure;
    const LaidOut file(input.stream);
    int status = failure;
    if (reported_read_error(file.bytes, name)) {
        // Nothing is written of a layout that misses bytes.
    } else if (file.valid) {
        status = write_structure(options, name, input.stream, file, page);
    } else {
        // Nothing on standard output for a file that is no style file: a
        // consumer must not take an empty document or page for a result.
        sty::print_not_a_style_file(stderr, name);
    }
    sty::close_input(input);
    return status;
}

int check(const Options& options) {
    int status = success;
    sty::CheckChoice choice;
    choice.form = options.form;
    choice.all = options.all;
    sty::StyleSelection selection;
    for (const char* name : options.files) {
        sty::Input input = sty::open_input(name);
        if (input.stream == nullptr) {
            status = failure;
            continue;
        }
        const LaidOut file(input.stream);
        if (reported_read_error(file.bytes, name)) {
            status = failure;
            sty::close_input(input);
            continue;
        }
        choice.size_known = input.size_known;
        // Each file's choice of styles is its own: one that is no style
        // file has none, and no wish of the file before it.
        choice.unmet.clear();
        choice.chosen = nullptr;
        if (!options.styles.empty() && file.valid) {
            choice.unmet = sty::select_styles(file.layout, options.styles, selection);
            choice.chosen = &selection.chosen;
            choice.styles = sty::listed_styles(file.layout);
            // With one file, a style it lacks is a mistake of the command line.
            if (options.files.size() == 1 && !choice.unmet.empty()) {
                status = no_such_style(name, choice.unmet.front(), file);
                sty::close_input(input);
                return status;
            }
        }
        if (sty::print_check(file.layout, name, stdout, choice) > 0) status = failure;
        sty::close_input(input);
    }
    return finish_output(status);
}

int midi(const Options& options, const char* name) {
    // A map with a fault writes no file.
    sty::midi::ProgramMap programs;
    if (options.programs != nullptr && !sty::midi::read_program_map(options.programs, programs, stderr)) return failure;
    sty::Input input = sty::open_input(name);
    if (input.stream == nullptr) return failure;
    sty::StyleSelection selection;
    int status = success;
    if (!choose_in_stream(options, name, input.stream, selection, status)) {
        sty::close_input(input);
        return status;
    }
    const std::vector<bool>* chosen = chosen_flags(options, selection);
    status = sty::export_midi(input.stream, name, options.folder, stdout, stderr,
                              options.programs != nullptr ? &programs : nullptr, chosen)
                 ? success
                 : failure;
    sty::close_input(input);
    return finish_output(status);
}

// A map of the programs FILE uses, for --programs to read once filled in.
int programs_template(const Options& options, const char* name) {
    sty::Input input = sty::open_input(name);
    if (input.stream == nullptr) return failure;
    sty::StyleSelection selection;
    int status = success;
    if (choose_in_stream(options, name, input.stream, selection, status)) {
        status = sty::write_program_template(input.stream, name, stdout, stderr, chosen_flags(options, selection))
                     ? success
                     : failure;
        status = finish_output(status);
    }
    sty::close_input(input);
    return status;
}

int text_mode_run(const Options& options) { return text_dump(options, options.files.front()); }
int json_mode_run(const Options& options) { return structure_dump(options, options.files.front(), false); }
int html_mode_run(const Options& options) { return structure_dump(options, options.files.front(), true); }
int midi_mode_run(const Options& options) { return midi(options, options.files.front()); }
int template_mode_run(const Options& options) { return programs_template(options, options.files.front()); }
int help_mode_run(const Options&) {
    print_help();
    return finish_output(success);
}
int version_mode_run(const Options&) {
    std::fputs(version_text, stdout);
    return finish_output(success);
}

// In the order of ModePlace.
constexpr ModeRow mode_rows[mode_count] = {
    {"the text dump", takes_style | takes_english, Reads::walk, false, text_mode_run},
    {"--json", takes_style | takes_english, Reads::layout, false, json_mode_run},
    {"--html", takes_programs | takes_style | takes_english, Reads::layout, false, html_mode_run},
    {"--check", takes_style | takes_summary | takes_files | takes_all, Reads::layout, true, check},
    {"--midi", takes_programs | takes_style, Reads::layout, false, midi_mode_run},
    {"--programs-template", takes_style, Reads::layout, false, template_mode_run},
    {"--help", 0, Reads::nothing, false, help_mode_run},
    {"--version", 0, Reads::nothing, false, version_mode_run},
};

}  // namespace

int main(int argc, char** argv) {
    sty::end_in_failure_when_memory_runs_out("stydump");
    if (argc < 2) return success;
    // With no option at all, the first argument is the file and any further
    // one is ignored. A first argument that starts with a dash is an option,
    // but for the name of standard input.
    const std::string_view first = argv[1];
    Options options;
    int status = success;
    if (first.size() <= 1 || first[0] != '-') {
        options.mode = &mode_rows[text_mode];
        options.files.push_back(argv[1]);
    } else if (!parse(argc, argv, options, status)) {
        return status;
    }
    return options.mode->run(options);
}
