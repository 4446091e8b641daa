// stybuild: builds the style file that a JSON document of stydump --json
// describes, byte for byte; with --repair, mends its structure on the way.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stybuild/base.h"
#include "stybuild/build.h"
#include "stybuild/edits.h"
#include "stybuild/midi_import.h"
#include "midi/programs.h"
#include "format/inert_text.h"
#include "output/output.h"

namespace {

constexpr const char* version_text = "stybuild 1.0.0\n";
constexpr const char* usage_text =
    "usage: stybuild [-o OUT] [--repair] [--base ORIGINAL] JSON\n"
    "       stybuild --base ORIGINAL --midi [--into TARGET] FILE.mid ... -o OUT\n";
constexpr const char* help_text =
    "usage: stybuild [-o OUT] [--repair] [--base ORIGINAL] JSON\n"
    "       stybuild --base ORIGINAL --midi [--into TARGET] FILE.mid ... -o OUT\n"
    "Builds the style file that a document of stydump --json describes, or\n"
    "ORIGINAL with the runs that MIDI files of stydump --midi replace.\n"
    "\n"
    "  JSON        the document; - for standard input\n"
    "  -o OUT      write the file to OUT (standard output without it, but not\n"
    "              to a terminal); a file OUT is replaced whole or not at\n"
    "              all, keeping its mode and owner; a link is followed; a\n"
    "              device or FIFO is written to\n"
    "  --repair    mend the file's structure; the changes are listed on\n"
    "              standard error, as stydump --check lists problems\n"
    "  --base ORIGINAL\n"
    "              for a document of stydump --json --style: the file it was\n"
    "              made of, whose other styles and gaps are kept\n"
    "  --midi      every file is a MIDI file, whose name (STEM-U1-Var1-CV1.mid,\n"
    "              STEM-U1-Var1-CV1-BASS.mid, STEM-U1-pattern-07.mid) says the\n"
    "              runs it replaces in ORIGINAL; what a run cannot hold is\n"
    "              listed on standard error\n"
    "  --into TARGET\n"
    "              the runs of the next file: U1/Var1/CV1, U1/Var1/CV1/BASS or\n"
    "              U1/pattern/07\n"
    "  --part \"TRACK NAME=BASS\"\n"
    "              the part that a track naming none gives\n"
    "  --programs MAP\n"
    "              the map the export was given: Program Changes become PROG\n"
    "  --help, -h  this text\n"
    "  --version   the name and version\n"
    "\n"
    "See stybuild(1).\n";

enum Status { success = 0, failure = 1, usage_error = 2 };

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    bool repair = false;
    const char* base = nullptr;  // the file a partial document was made of
    bool midi = false;           // the files are MIDI files to build into base
    std::vector<sty::MidiInput> midi_inputs;
    std::vector<std::pair<std::string, std::string>> parts;  // --part
    const char* programs = nullptr;
};

// Every message may quote a name from the command line or a text of the
// document, and goes to a person inert (see <sty/format/inert.h>).
void print_message(const std::string& message) {
    std::fprintf(stderr, "stybuild: %s\n", sty::inert_text(message).c_str());
}

int usage(const std::string& complaint) {
    print_message(complaint);
    std::fputs(usage_text, stderr);
    return usage_error;
}

void report_output_failure(const char* path, const std::string& reason) {
    print_message(std::string(path) + ": " + reason);
}

// Writes the file and puts it in place (see output/output.h for how OUT is
// treated: links followed, devices and FIFOs written to, files replaced whole
// or not at all).
int write_file(sty::NamedOutput& output, const char* path, const std::vector<std::uint8_t>& bytes) {
    std::string reason;
    if (!output.write(bytes.data(), bytes.size(), reason) || !output.commit(reason)) {
        report_output_failure(path, reason);
        return failure;
    }
    return success;
}

int write_stdout(const std::vector<std::uint8_t>& bytes) {
    if (const int reason = sty::write_all(STDOUT_FILENO, bytes.data(), bytes.size()); reason != 0) {
        std::fprintf(stderr, "stybuild: write error: %s\n", std::strerror(reason));
        return failure;
    }
    return success;
}

// Whether OUT names the document open in input, by that name or another
// (a link, another hard link, /dev/stdin): writing it would destroy the
// document. A character device, such as /dev/null, is no file of its own.
bool is_the_document(std::FILE* input, const char* out) {
    struct stat document {};
    struct stat target {};
    if (fstat(fileno(input), &document) != 0 || stat(out, &target) != 0) return false;
    return document.st_dev == target.st_dev && document.st_ino == target.st_ino && !S_ISCHR(document.st_mode);
}

int build(const Options& options) {
    std::FILE* in = std::strcmp(options.input, "-") == 0 ? stdin : std::fopen(options.input, "rb");
    // A folder opens as a file does, and fails only when read: look first.
    struct stat info {};
    if (in != nullptr && fstat(fileno(in), &info) == 0 && S_ISDIR(info.st_mode)) {
        if (in != stdin) std::fclose(in);
        in = nullptr;
        errno = EISDIR;
    }
    if (in == nullptr) {
        const int reason = errno;
        std::fprintf(stderr, "%s: %s\n", sty::inert_text(options.input).c_str(), std::strerror(reason));
        return failure;
    }
    // OUT is never the document: nothing is written then. (It may be the
    // --base file, which is read whole before OUT is replaced.)
    if (options.output != nullptr && is_the_document(in, options.output)) {
        report_output_failure(options.output, std::string("it is the document ") +
                                                  (in == stdin ? "on standard input" : options.input) +
                                                  ", which the built file would replace: name another file");
        if (in != stdin) std::fclose(in);
        return failure;
    }
    // OUT is opened before the document is read, so that an OUT that cannot
    // be written is named before the work; its temporary file is removed on
    // every way out.
    sty::NamedOutput output;
    if (std::string reason; options.output != nullptr && !output.open(options.output, reason)) {
        report_output_failure(options.output, reason);
        if (in != stdin) std::fclose(in);
        return failure;
    }
    sty::StyleDocument document;
    std::string error;
    const bool read = sty::read_document(in, options.input, document, error);
    // The document's own name for its file starts the repair's lines; it
    // comes from whoever wrote the document.
    const std::string source = sty::inert_text(document.file.empty() ? options.input : document.file);
    if (in != stdin) std::fclose(in);
    std::vector<std::uint8_t> file;
    // Deletions and additions of styles in a damaged file wait for the
    // repair, which then lists both.
    const bool edit_after_repair =
        read && options.repair && options.base == nullptr && sty::edits_wait_for_repair(document);
    std::vector<sty::Change> changes;
    // Where each style's values came from in the document, for the lines
    // that list values out of their range; none after a repair that
    // edits, which places styles of its own.
    sty::ValueSources sources;
    if (read && !edit_after_repair) sources = sty::value_sources(document);
    if (edit_after_repair) {
        if (!sty::repair_and_edit(std::move(document), file, changes, error)) {
            error = std::string(options.input) + ":" + error;
        }
    } else if (read && document.partial && options.base == nullptr) {
        error = std::string(options.input) +
                ": a partial document, of some styles only: name the file it was made of with --base ORIGINAL";
    } else if (read && !document.partial && options.base != nullptr) {
        error = std::string(options.input) + ": --base is for a partial document, and this one is whole";
    } else if (read && options.base != nullptr) {
        if (!sty::build_on_base(document, options.base, file, error)) error = std::string(options.input) + ": " + error;
    } else if (read) {
        // The document's bytes go into the file rather than into a copy.
        if (!sty::build_file(std::move(document), file, error)) error = std::string(options.input) + ":" + error;
    }
    if (!error.empty()) {
        print_message(error);
        return failure;
    }
    if (options.repair) {
        if (!edit_after_repair) {
            std::vector<int> kept;
            file = sty::repaired_file(file, {}, changes, kept);
            sources = sty::kept_sources(sources, kept);
        }
        for (const sty::Change& change : changes) sty::print_report(stderr, source.c_str(), change);
    }
    // Values out of their range build, as the format holds them, and are
    // named as stydump --check names them for the built file, with the
    // path of each that came from the document.
    // Their offsets are the built file's: it is named, or "-" for standard output.
    sty::list_value_problems(file, sty::inert_text(options.output != nullptr ? options.output : "-"), stderr, sources);
    return options.output != nullptr ? write_file(output, options.output, file) : write_stdout(file);
}

// Whether OUT names a file open in stream.
bool is_the_same_file(const char* path, const char* out) {
    struct stat input {};
    struct stat target {};
    if (stat(path, &input) != 0 || stat(out, &target) != 0) return false;
    return input.st_dev == target.st_dev && input.st_ino == target.st_ino && !S_ISCHR(input.st_mode);
}

// stybuild --base ORIGINAL --midi FILE.mid ...: OUT may be ORIGINAL, which
// is read whole before OUT is replaced, but never a MIDI file.
int build_midi(const Options& options) {
    if (options.base == nullptr) return usage("--midi builds into the original: name it with --base ORIGINAL");
    if (options.midi_inputs.empty()) return usage("no MIDI file");
    for (const sty::MidiInput& input : options.midi_inputs) {
        if (options.output != nullptr && is_the_same_file(input.path.c_str(), options.output)) {
            report_output_failure(options.output, "it is the MIDI file " + input.path +
                                                      ", which the built file would replace: name another file");
            return failure;
        }
    }
    sty::NamedOutput output;
    if (std::string reason; options.output != nullptr && !output.open(options.output, reason)) {
        report_output_failure(options.output, reason);
        return failure;
    }
    sty::midi::ProgramMap map;
    if (options.programs != nullptr && !sty::midi::read_program_map(options.programs, map, stderr)) return failure;
    sty::MidiImport import;
    import.base = options.base;
    import.inputs = options.midi_inputs;
    import.parts = options.parts;
    import.programs = options.programs != nullptr ? &map : nullptr;
    import.repair = options.repair;
    std::vector<std::uint8_t> file;
    std::vector<sty::Change> changes;
    std::string error;
    const bool built = sty::import_midi(import, file, changes, stderr, error);
    const std::string source = sty::inert_text(options.base);
    for (const sty::Change& change : changes) sty::print_report(stderr, source.c_str(), change);
    if (!built) {
        print_message(error);
        return failure;
    }
    sty::list_value_problems(file, sty::inert_text(options.output != nullptr ? options.output : "-"), stderr);
    return options.output != nullptr ? write_file(output, options.output, file) : write_stdout(file);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool options_end = false;
    const char* into = nullptr;  // the target of the next MIDI file
    bool into_seen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!options_end && (argument == "--help" || argument == "-h")) {
            std::fputs(help_text, stdout);
            return std::fflush(stdout) == 0 ? success : failure;
        }
        if (!options_end && argument == "--version") {
            std::fputs(version_text, stdout);
            return std::fflush(stdout) == 0 ? success : failure;
        }
        if (!options_end && argument == "--repair") {
            options.repair = true;
        } else if (!options_end && argument == "-o") {
            if (i + 1 == argc) return usage("-o takes a file");
            options.output = argv[++i];
        } else if (!options_end && argument == "--base") {
            if (i + 1 == argc) return usage("--base takes the original file");
            options.base = argv[++i];
        } else if (!options_end && argument == "--midi") {
            options.midi = true;
        } else if (!options_end && argument == "--into") {
            if (i + 1 == argc) return usage("--into takes a target: U1/Var1/CV1, U1/Var1/CV1/BASS or U1/pattern/07");
            into = argv[++i];
            into_seen = true;
        } else if (!options_end && argument == "--part") {
            if (i + 1 == argc) return usage("--part takes \"TRACK NAME=PART\"");
            const std::string_view map = argv[++i];
            const std::size_t equals = map.rfind('=');
            if (equals == std::string_view::npos) return usage("--part takes \"TRACK NAME=PART\"");
            options.parts.emplace_back(map.substr(0, equals), map.substr(equals + 1));
        } else if (!options_end && argument == "--programs") {
            if (i + 1 == argc) return usage("--programs takes a map");
            options.programs = argv[++i];
        } else if (!options_end && argument == "--") {
            options_end = true;
        } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
            return usage("unknown option " + std::string(argument));
        } else if (options.midi) {
            options.midi_inputs.push_back({argv[i], into != nullptr ? into : ""});
            into = nullptr;
        } else if (options.input == nullptr) {
            options.input = argv[i];
        } else {
            return usage("one document at a time");
        }
    }
    if (options.midi && into != nullptr) return usage("--into names the target of the file behind it, and none follows");
    if (options.midi && options.input != nullptr) {
        return usage("with --midi every file is a MIDI file: a document is built in a call of its own");
    }
    if (!options.midi && (!options.parts.empty() || options.programs != nullptr || into_seen)) {
        return usage("--into, --part and --programs are for --midi");
    }
    if (!options.midi && options.input == nullptr) return usage("no document");
    if (options.output == nullptr && isatty(STDOUT_FILENO) != 0) {
        return usage("a style file is no text for a terminal: name the output with -o, or redirect it");
    }
    // Memory that still runs out, past the limits on what a document may
    // ask for, ends the tool with a line rather than an abort.
    try {
        return options.midi ? build_midi(options) : build(options);
    } catch (const std::bad_alloc&) {
        std::fputs("stybuild: out of memory\n", stderr);
        return failure;
    }
}
