#include "driver/context.h"

namespace sty {

namespace {

constexpr DumpContext initial_context = {
    nullptr, nullptr, {}, {}, 0, -1, -1, -1,
};

}  // namespace

DumpContext dump_context = initial_context;

void reset_dump_context() {
    dump_context = initial_context;
}

std::int32_t stream_position() {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(std::ftell(dump_context.stream)));
}

void seek_stream(std::int32_t position) {
    std::fseek(dump_context.stream, static_cast<long>(position), SEEK_SET);
}

}  // namespace sty
