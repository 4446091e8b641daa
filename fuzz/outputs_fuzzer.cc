// Lays out arbitrary bytes as the model does and writes every output made
// from it: the JSON document (whole, in English, and partial), the check's
// lines in every form, and the HTML page. Only that producing them is sound
// matters here; inputs whose tables ask for much output are skipped: first by
// the bytes their walk reads, then by the length of their JSON document,
// which the other outputs follow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "budget.h"
#include "html/html.h"
#include "json/check.h"
#include "json/json.h"
#include "memory_file.h"
#include "model/model.h"

namespace {

// An input whose walk reads more than this has a document of more than
// document_limit_of_outputs: it is skipped before any output is written.
constexpr std::uint64_t cost_limit = 1u << 14;

std::FILE* sink = nullptr;
// The sink's buffer: most outputs fit, so that writing one costs no system
// call.
char sink_buffer[1 << 16];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) return 1;
    return std::setvbuf(sink, sink_buffer, _IOFBF, sizeof sink_buffer) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (sty::fuzz::walk_cost(data, size) > cost_limit) return -1;
    std::FILE* stream = sty::fuzz::memory_file(data, size);
    if (stream == nullptr) return 0;
    const sty::FileBytes bytes(stream);
    sty::FileLayout layout;
    if (sty::lay_out(bytes, layout)) {
        // Every other style chosen, for the partial forms.
        std::vector<bool> chosen(layout.styles.size());
        for (std::size_t i = 0; i < chosen.size(); i += 2) chosen[i] = true;
        {
            sty::fuzz::MemoryOutput document;
            if (document.stream() == nullptr) {
                std::fclose(stream);
                return 0;
            }
            sty::write_json(layout, "fuzz.sty", document.stream(), sty::DocumentChoice{});
            if (document.length() > sty::fuzz::document_limit_of_outputs) {
                std::fclose(stream);
                return -1;
            }
        }
        sty::write_json(layout, "fuzz.sty", sink, {sty::NoteNaming::english, &chosen, 0});
        sty::write_html(layout, "fuzz.sty", sink, sty::PageChoice{});
        sty::write_html(layout, "fuzz.sty", sink, {sty::NoteNaming::english, &chosen});
    }
    for (const sty::CheckForm form : {sty::CheckForm::lines, sty::CheckForm::summary, sty::CheckForm::files}) {
        sty::CheckChoice choice;
        choice.form = form;
        sty::print_check(layout, "fuzz.sty", sink, choice);
    }
    std::fclose(stream);
    return 0;
}
