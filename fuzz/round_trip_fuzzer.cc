// Arbitrary bytes behind the magic, as a style file: its JSON document must
// build the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "budget.h"
#include "stybuild/build.h"
#include "json/json.h"
#include "memory_file.h"

namespace {

// Views and raw runs show the events of the bytes the dump's walk reads, so
// that the document of a few kilobytes whose tables point every run at the
// same bytes grows as large as the dump: such inputs are skipped.
constexpr std::uint64_t cost_limit = 1u << 18;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file = {'K', 'O', 'R', 'G'};
    file.insert(file.end(), data, data + size);
    if (sty::fuzz::walk_cost(file.data(), file.size()) > cost_limit) return -1;
    std::FILE* in = sty::fuzz::memory_file(file.data(), file.size());
    if (in == nullptr) return 0;
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    const bool written = sty::write_json(in, "fuzz.sty", out);
    std::fclose(out);
    std::fclose(in);
    // Only files shorter than a header have no document.
    require(written == (file.size() >= 32));
    if (written) {
        std::FILE* document = fmemopen(text, length, "rb");
        sty::StyleDocument parsed;
        std::string error;
        std::vector<std::uint8_t> rebuilt;
        require(sty::read_document(document, "fuzz.json", parsed, error));
        require(sty::build_file(parsed, rebuilt, error));
        require(rebuilt == file);
        std::fclose(document);
    }
    std::free(text);
    return 0;
}
