// Arbitrary bytes as a JSON document: reading and building end with a file or
// with one line that names the fault, and never crash. A built file is
// repaired too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "stybuild/build.h"

namespace {

// A fault is one line that says what it is.
void require_one_line(const std::string& error) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
}

// The document read with its events in the writer's line read at once, or
// else token by token: 1 when read, 0 on a fault, -1 when no stream could
// be made of the bytes.
int read(const std::uint8_t* data, std::size_t size, sty::StyleDocument& document, std::string& error,
         bool events_at_once) {
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (in == nullptr) return -1;
    const bool read = sty::read_document(in, "fuzz.json", document, error, events_at_once);
    std::fclose(in);
    return read ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    sty::StyleDocument document;
    std::string error;
    const int was_read = read(data, size, document, error, true);
    if (was_read < 0) return 0;
    // Both readings of events agree: on the fault, or on the file built.
    sty::StyleDocument by_tokens;
    std::string tokens_error;
    const int tokens_read = read(data, size, by_tokens, tokens_error, false);
    if (tokens_read < 0) return 0;
    if (tokens_read != was_read || tokens_error != error) std::abort();
    if (was_read == 0) {
        require_one_line(error);
        return 0;
    }
    {
        std::vector<std::uint8_t> file;
        std::vector<std::uint8_t> tokens_file;
        std::string build_error;
        std::string tokens_build_error;
        sty::StyleDocument copy = document;
        const bool built = sty::build_file(std::move(copy), file, build_error);
        if (sty::build_file(std::move(by_tokens), tokens_file, tokens_build_error) != built ||
            build_error != tokens_build_error || file != tokens_file) {
            std::abort();
        }
    }
    // Sizes up to the longest file stybuild builds are allowed: building,
    // repairing and the document stay within the fuzzer's memory limit.
    std::vector<std::uint8_t> file;
    if (!sty::build_file(std::move(document), file, error)) {
        require_one_line(error);
        return 0;
    }
    std::vector<sty::Change> changes;
    sty::repaired_file(file, changes);
    return 0;
}
