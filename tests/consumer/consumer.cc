// A program of another project that uses the installed library: it names a
// few values in the keyboard's words, lays out and recognises a 16-byte
// header, and dumps two style files into two memory-backed streams in one
// process, one of them through a sink of its own. Exits 0 when every result
// is as expected.
#include <sty/dump.h>
#include <sty/files/files.h>
#include <sty/format/format.h>
#include <sty/format/inert.h>
#include <sty/record/record.h>
#include <sty/record/units.h>
#include <sty/walk/walk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

void expect_text(const char* got, const char* want) {
    if (std::strcmp(got, want) != 0) {
        std::fprintf(stderr, "got \"%s\", want \"%s\"\n", got, want);
        ++failures;
    }
}

// Counts the events of a walk.
class EventCounter final : public sty::Sink {
public:
    int events = 0;
    void event(std::uint32_t, const std::uint8_t*) override { ++events; }
};

std::string dump_into_memory(const char* path) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    expect(sty::dump_file(path, out, stderr) == sty::DumpResult::dumped, "a dump of a style file");
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    expect_text(sty::note_octave_text(60, sty::note_octave_offset), "C4");
    expect_text(sty::key_text(23), "Hm");
    expect_text(sty::program_text(0x0207), "Dr8");
    expect_text(sty::tact_text(37), "6/8");
    expect_text(sty::chord_text(1, 0, 4, 0), "C Maj  /E");
    expect_text(sty::run_name(sty::RunKind::chord_sequence, 179).text, "Ending1 CV2 ACC3");
    expect(sty::is_compound(sty::time_signature_of(37)), "6/8 is a compound meter");

    // A name that would set the window title, made inert in place.
    char name[] = "\x1b]0;x\a\xc2\x9b" "A\xc3\x84";
    *sty::write_inert_text(name, name, std::strlen(name)) = '\0';
    expect_text(name, "?]0;x??A\xc3\x84");

    std::uint8_t header[sty::ShortFileHeader::size];
    sty::init_short_header(header);
    std::FILE* file = std::tmpfile();
    std::fwrite(header, 1, sizeof header, file);
    std::uint8_t read_back[16];
    expect(sty::has_korg_header_16a(file, read_back) == 1, "the fresh header is recognised");
    std::fclose(file);

    if (argc == 3) {
        // A style file and a copy of it with one style fewer.
        const std::string first = dump_into_memory(argv[1]);
        const std::string second = dump_into_memory(argv[2]);
        expect(first.find("KORG STY file ") != std::string::npos, "the first dump has its title");
        expect(second.find("KORG STY file ") != std::string::npos, "the second dump has its title");
        expect(first != second, "the two dumps are of two files");
        std::FILE* stream = std::fopen(argv[1], "rb");
        EventCounter counter;
        sty::walk_stream(stream, argv[1], counter);
        std::fclose(stream);
        expect(counter.events > 0, "the walk reports events");
    }
    std::printf("consumer: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
