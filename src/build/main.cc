// stybuild: builds the style file that a JSON document of stydump --json
// describes, byte for byte; with --repair, mends its structure on the way.
#include <fcntl.h>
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

#include "build/build.h"

namespace {

constexpr const char* version_text = "stybuild 1.0.0\n";
constexpr const char* usage_text = "usage: stybuild [-o OUT] [--repair] JSON\n";
constexpr const char* help_text =
    "usage: stybuild [-o OUT] [--repair] JSON\n"
    "Builds the style file that a document of stydump --json describes.\n"
    "\n"
    "  JSON        the document; - for standard input\n"
    "  -o OUT      write the file to OUT (standard output without it, but not\n"
    "              to a terminal); OUT is replaced whole or not at all\n"
    "  --repair    mend the file's structure; the changes are listed on\n"
    "              standard error, as stydump --check lists problems\n"
    "  --help, -h  this text\n"
    "  --version   the name and version\n"
    "\n"
    "See stybuild(1).\n";

enum Status { success = 0, failure = 1, usage_error = 2 };

// Both pointers point into argv and are not owned. A null input means none was named, a null
// output means standard output.
struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    bool repair = false;
};

// Returns the exit status, so that main can report a mistake and end in one statement.
int usage(const std::string& complaint) {
    std::fprintf(stderr, "stybuild: %s\n%s", complaint.c_str(), usage_text);
    return usage_error;
}

// One write may take only part of the bytes, so the loop goes on from where the last one stopped:
// of 10000 bytes with 4096 taken, the next call starts at 4096 and asks for 5904. An empty vector
// succeeds without a write.
bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        // A signal came before any byte was taken: the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, since the loop would otherwise make no progress and might
        // never end.
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a temporary file beside the target and renames it over the target,
// so that an existing file is never left cut or half-written.
int write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
    // In the target's own folder, because rename cannot move a file across file systems. mkstemp
    // overwrites the six X in place with the name it chose.
    std::string temporary = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        std::fprintf(stderr, "stybuild: %s: %s\n", path, std::strerror(errno));
        return failure;
    }
    // The permissions a newly made file gets, not mkstemp's private ones.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old one is put back at once.
    umask(mask);
    // With a mask of 022 the file gets 0644. The bytes are synced before the rename, so that the
    // target's name does not come to stand for data not yet on disk.
    const bool written = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
    // Kept here because the close below may change errno.
    const int reason = errno;
    // close comes first so that the descriptor is released even after a failed write; the rename
    // is reached only when everything before it succeeded.
    if (close(fd) != 0 || !written || std::rename(temporary.c_str(), path) != 0) {
        const int why = written ? errno : reason;
        std::remove(temporary.c_str());
        std::fprintf(stderr, "stybuild: %s: %s\n", path, std::strerror(why));
        return failure;
    }
    return success;
}

int write_stdout(const std::vector<std::uint8_t>& bytes) {
    if (!write_all(STDOUT_FILENO, bytes)) {
        // A write that returns 0 sets no errno, hence EIO when there is no reason to show.
        std::fprintf(stderr, "stybuild: write error: %s\n", std::strerror(errno != 0 ? errno : EIO));
        return failure;
    }
    return success;
}

int build(const Options& options) {
    std::FILE* in = std::strcmp(options.input, "-") == 0 ? stdin : std::fopen(options.input, "rb");
    // A folder opens as a file does, and fails only when read: look first.
    struct stat info {};
    if (in != nullptr && fstat(fileno(in), &info) == 0 && S_ISDIR(info.st_mode)) {
        if (in != stdin) std::fclose(in);
        in = nullptr;
        // Set after fclose, which may change errno, and reported by the branch below as a failed
        // open is.
        errno = EISDIR;
    }
    if (in == nullptr) {
        std::fprintf(stderr, "%s: %s\n", options.input, std::strerror(errno));
        return failure;
    }
    sty::StyleDocument document;
    std::string error;
    const bool read = sty::read_document(in, options.input, document, error);
    // Copied now, since the document is moved from below. The name heads the lines that --repair
    // prints.
    const std::string source = document.file.empty() ? options.input : document.file;
    if (in != stdin) std::fclose(in);
    std::vector<std::uint8_t> file;
    if (read) {
        // The document's bytes go into the file rather than into a copy.
        if (!sty::build_file(std::move(document), file, error)) error = std::string(options.input) + ":" + error;
    }
    // Failed reads and failed builds both end here, before any output is opened, so an existing
    // OUT stays as it was.
    if (!error.empty()) {
        std::fprintf(stderr, "stybuild: %s\n", error.c_str());
        return failure;
    }
    if (options.repair) {
        std::vector<sty::Change> changes;
        // The repair works on the finished bytes, and its result takes their place. The changes
        // are listed before the file is written, so they appear even if writing then fails.
        file = sty::repaired_file(file, changes);
        for (const sty::Change& change : changes) {
            // Offsets have at least four hex digits: 26 prints as 0x001A.
            std::fprintf(stderr, "%s: 0x%04llX: %s: %s\n", source.c_str(), static_cast<unsigned long long>(change.offset),
                         change.code, change.sentence.c_str());
        }
    }
    return options.output != nullptr ? write_file(options.output, file) : write_stdout(file);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Acts as soon as it is met, so arguments behind it are not looked at, while a mistake
        // before it has already ended the run.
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
            // Takes the next argument whatever it looks like, even one with a dash; a later -o
            // replaces an earlier one.
            options.output = argv[++i];
        } else if (!options_end && argument == "--") {
            options_end = true;
        } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
            // A lone "-" is too short to match and falls through as the input's name.
            return usage("unknown option " + std::string(argument));
        } else if (options.input == nullptr) {
            options.input = argv[i];
        } else {
            return usage("one document at a time");
        }
    }
    if (options.input == nullptr) return usage("no document");
    // Checked before the document is opened.
    if (options.output == nullptr && isatty(STDOUT_FILENO) != 0) {
        return usage("a style file is no text for a terminal: name the output with -o, or redirect it");
    }
    // Memory that still runs out, past the limits on what a document may
    // ask for, ends the tool with a line rather than an abort.
    try {
        return build(options);
    } catch (const std::bad_alloc&) {
        std::fputs("stybuild: out of memory\n", stderr);
        return failure;
    }
}
