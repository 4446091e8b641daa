/*
 * Walks the shared dump_context into a text sink on standard output; a choice of styles puts a
 * second sink in front of it.
 */
#include "driver/dump.h"

#include "driver/context.h"
#include "text/selected.h"
#include "text/text.h"

namespace sty {

void dump_style_file() {
    TextSink sink(stdout, stderr);
    walk_style_file(dump_context, sink);
}

void dump_style_file(NoteNaming naming, const std::vector<bool>* chosen) {
    TextSink sink(stdout, stderr, naming);
    // Null means every style, and must be handled before chosen is dereferenced below.
    if (chosen == nullptr) {
        walk_style_file(dump_context, sink);
        return;
    }
    SelectedTextSink selected(sink, dump_context.style_index, *chosen);
    walk_style_file(dump_context, selected);
}

void hex_dump_bytes(std::FILE* stream, std::uint16_t count) {
    TextSink sink(stdout);
    walk_hex_bytes(stream, count, sink);
}

}  // namespace sty
