/*
 * Binds the block's printing to standard output. The print functions hand their arguments to the
 * overloads that take a stream, while dump_style_block walks the block with the shared
 * dump_context and a text sink, so its result depends on where that context's stream stands.
 */
#include "style/style_block.h"

#include "driver/context.h"
#include "text/text.h"

namespace sty {

void dump_style_block(std::int16_t index) {
    TextSink sink(stdout);
    walk_style_block(dump_context, index, sink);
}

void print_track_sound(const char* label, const std::uint8_t* sound) {
    print_track_sound(stdout, label, sound);
}

void print_chordvar_params(const std::uint8_t* params) {
    print_chordvar_params(stdout, params);
}

void print_chordvar_param(std::int16_t index, const std::uint8_t* param) {
    print_chordvar_param(stdout, index, param);
}

void print_element_table(const char* label, const std::uint8_t* table) {
    print_element_table(stdout, label, table);
}

void print_pattern_params(const std::uint8_t* params) {
    print_pattern_params(stdout, params);
}

void print_pattern_param(std::int16_t index, const std::uint8_t* param) {
    print_pattern_param(stdout, index, param);
}

}  // namespace sty
