/*
 * Standard output is wrapped in a local TextSink and passed, with the shared dump_context, to the
 * walk that does the listing.
 */
#include "sequence/sequence.h"

#include <cstdio>

#include "driver/context.h"
#include "text/text.h"

namespace sty {

void dump_offsets(const std::uint8_t* block) {
    TextSink sink(stdout);
    walk_offsets(dump_context, block, sink);
}

void dump_chord_sequences(const std::uint8_t* block) {
    TextSink sink(stdout);
    // Unlike walk_offsets, which gets the raw block, this walk needs the table's words already
    // decoded.
    walk_chord_sequences(dump_context, decode_offset_words(block + StyleBlock::offset_table), sink);
}

void dump_patterns(const std::uint8_t* block) {
    TextSink sink(stdout);
    walk_patterns(dump_context, decode_offset_words(block + StyleBlock::offset_table), sink);
}

void dump_event_list(std::int32_t length) {
    // The walk skips empty runs; a caller that lists one gets this line.
    if (length == 0) {
        std::printf(" (empty)\n");
        return;
    }
    TextSink sink(stdout);
    // The starting position is read before the walk begins and narrowed to 32 bits.
    walk_event_list(dump_context, length, static_cast<std::uint32_t>(stream_position(dump_context)), sink);
}

}  // namespace sty
