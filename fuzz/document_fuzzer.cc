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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (in == nullptr) return 0;
    sty::StyleDocument document;
    std::string error;
    const bool read = sty::read_document(in, "fuzz.json", document, error);
    std::fclose(in);
    if (!read) {
        require_one_line(error);
        return 0;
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
