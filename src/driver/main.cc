// stydump: prints a labelled text dump of one style file of the keyboard, or
// its structure as JSON, its problems, or its patterns as MIDI files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/context.h"
#include "driver/dump.h"
#include "driver/input.h"
#include "driver/output.h"
#include "html/html.h"
#include "json/json.h"
#include "midi/midi.h"

namespace {

constexpr const char* version_text = "stydump 1.0.0\n";

constexpr const char* usage_text =
    "usage: stydump FILE | --json FILE | --check FILE... | --midi DIR FILE | --html FILE | --help | --version\n";

constexpr const char* help_text =
    "usage: stydump FILE | --json FILE | --check FILE... | --midi DIR FILE | --html FILE | --help | --version\n"
    "Prints a labelled dump of a style file of an arranger keyboard.\n"
    "\n"
    "  FILE             the text dump of FILE on standard output\n"
    "  --json FILE      the structure of FILE as a JSON document\n"
    "  --check FILE...  one line per problem of each FILE; nothing for a sound one\n"
    "  --midi DIR FILE  every pattern and chord sequence of FILE as a MIDI file in DIR\n"
    "  --html FILE      a page of FILE: its byte map, its problems, its piano rolls\n"
    "  -- FILE          the text dump of FILE, whose name may start with a dash\n"
    "  --help, -h       this text\n"
    "  --version        the name and version\n"
    "\n"
    "FILE may be - for standard input. Options are recognised as the first\n"
    "argument only. See stydump(1).\n";

enum Status { success = 0, failure = 1, usage_error = 2 };

// A dump that could not be written whole must not end as a success: the user
// would take a cut output for a complete one.
int finish_output(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) return status;
    // An error met by an earlier write may leave no reason behind.
    const int reason = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "stydump: write error: %s\n", std::strerror(reason));
    return failure;
}

int usage(const char* complaint, const char* argument) {
    std::fprintf(stderr, "stydump: %s%s\n%s", complaint, argument, usage_text);
    return usage_error;
}

// The text dump, through the dump's own state record.
int text_dump(const char* name) {
    sty::Input input = sty::open_input(name);
    if (input.stream == nullptr) return failure;
    sty::dump_context.file_name = name;
    sty::dump_context.stream = input.stream;
    sty::use_large_output_buffer();
    sty::dump_style_file();
    sty::close_input(input);
    return finish_output(success);
}

// The JSON document or the HTML page, by the writer given.
int structure_dump(const char* name, bool (*write)(std::FILE*, const char*, std::FILE*)) {
    sty::Input input = sty::open_input(name);
    if (input.stream == nullptr) return failure;
    sty::use_large_output_buffer();
    const bool written = write(input.stream, name, stdout);
    sty::close_input(input);
    // Nothing on standard output for a file that is no style file: a
    // consumer must not take an empty document for a result.
    if (!written) {
        std::fprintf(stderr, "%s is not a KORG sty file\n", name);
        return failure;
    }
    return finish_output(success);
}

int check(int count, char** names) {
    int status = success;
    for (int i = 0; i < count; ++i) {
        sty::Input input = sty::open_input(names[i]);
        if (input.stream == nullptr) {
            status = failure;
            continue;
        }
        if (sty::check_stream(input.stream, names[i], stdout) > 0) status = failure;
        sty::close_input(input);
    }
    return finish_output(status);
}

int midi(const char* folder, const char* name) {
    sty::Input input = sty::open_input(name);
    if (input.stream == nullptr) return failure;
    const int status = sty::export_midi(input.stream, name, folder, stdout, stderr) ? success : failure;
    sty::close_input(input);
    return finish_output(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return success;
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        std::fputs(help_text, stdout);
        return finish_output(success);
    }
    if (first == "--version") {
        std::fputs(version_text, stdout);
        return finish_output(success);
    }
    if (first == "--json") return argc == 3 ? structure_dump(argv[2], sty::write_json) : usage("--json takes one file", "");
    if (first == "--html") return argc == 3 ? structure_dump(argv[2], sty::write_html) : usage("--html takes one file", "");
    if (first == "--check") return argc >= 3 ? check(argc - 2, argv + 2) : usage("--check takes files", "");
    if (first == "--midi") return argc == 4 ? midi(argv[2], argv[3]) : usage("--midi takes a folder and a file", "");
    if (first == "--") return argc >= 3 ? text_dump(argv[2]) : usage("-- takes a file", "");
    // A first argument that starts with a dash is an option, but for the
    // name of standard input.
    if (first.size() > 1 && first[0] == '-') return usage("unknown option ", argv[1]);
    return text_dump(argv[1]);
}
