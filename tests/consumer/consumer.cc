// Names a few values in the keyboard's words and lays out and recognises a
// 16-byte header; exits 0 when every result is as expected.
#include <sty/files/files.h>
#include <sty/format/format.h>

#include <cstdio>
#include <cstring>

int main() {
    int failures = 0;
    const auto expect = [&failures](const char* got, const char* want) {
        if (std::strcmp(got, want) != 0) {
            std::fprintf(stderr, "got \"%s\", want \"%s\"\n", got, want);
            ++failures;
        }
    };
    expect(sty::note_octave_text(60, -1), "C4");
    expect(sty::key_text(23), "Hm");
    expect(sty::program_text(0x0207), "Dr8");
    expect(sty::tact_text(37), "6/8");
    expect(sty::chord_text(1, 0, 4, 0), "C Maj  /E");

    std::uint8_t header[sty::ShortFileHeader::size];
    sty::init_short_header(header);
    std::FILE* file = std::tmpfile();
    std::fwrite(header, 1, sizeof header, file);
    std::uint8_t read_back[16];
    if (sty::has_korg_header_16a(file, read_back) != 1) {
        std::fprintf(stderr, "the fresh header is not recognised\n");
        ++failures;
    }
    std::fclose(file);
    std::printf("consumer: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
