// Arbitrary bytes as a MIDI file read back into the demo, as an element
// file, one part's file and a pattern's, and into a style of another
// signature: the import ends with the built file or a message, never a
// crash, and a built file is a style file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus.h"
#include "stybuild/edits.h"
#include "stybuild/midi_import.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// A file of the process's own, named by /proc/self/fd, holding the bytes.
struct MemoryPath {
    int fd = -1;
    std::string path;
    MemoryPath(const std::uint8_t* data, std::size_t size) {
        fd = memfd_create("fuzz.mid", 0);
        require(fd >= 0);
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = write(fd, data + written, size - written);
            require(n > 0);
            written += static_cast<std::size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryPath() { close(fd); }
};

const MemoryPath& demo() {
    static const std::vector<std::uint8_t> bytes = sty::fixture::demo_file();
    static const MemoryPath path(bytes.data(), bytes.size());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MemoryPath midi(data, size);
    std::FILE* null = std::fopen("/dev/null", "w");
    require(null != nullptr);
    for (const char* into : {"U1/Var1/CV1", "U1/Var1/CV1/BASS", "U1/pattern/00", "U2/Var1/CV1"}) {
        sty::MidiImport import;
        import.base = demo().path.c_str();
        import.inputs = {{midi.path, into}};
        std::vector<std::uint8_t> file;
        std::vector<sty::Change> changes;
        std::string error;
        if (!sty::import_midi(import, file, changes, null, error)) {
            require(!error.empty());
            continue;
        }
        sty::FileLayout layout;
        require(sty::lay_out_bytes(file, layout));
    }
    std::fclose(null);
    return 0;
}
