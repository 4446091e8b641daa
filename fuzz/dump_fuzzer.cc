// Runs the whole text dump on arbitrary bytes, as the tool does, with the
// dump's own state record. Inputs whose tables ask for more than a few
// megabytes of output are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "budget.h"
#include "driver/context.h"
#include "driver/dump.h"
#include "memory_file.h"

namespace {

constexpr std::uint64_t cost_limit = 1u << 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The dump's text is of no interest here, only that producing it is sound.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (sty::fuzz::walk_cost(data, size) > cost_limit) return -1;
    std::FILE* stream = sty::fuzz::memory_file(data, size);
    if (stream == nullptr) return 0;
    sty::reset_dump_context();
    sty::dump_context.file_name = "fuzz.sty";
    sty::dump_context.stream = stream;
    sty::dump_style_file();
    std::fclose(stream);
    return 0;
}
