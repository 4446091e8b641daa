/*
 * Holds the dump's shared state; a reset copies initial_dump_context over it.
 */
#include "driver/context.h"

namespace sty {

DumpContext dump_context = initial_dump_context;

void reset_dump_context() {
    dump_context = initial_dump_context;
}

}  // namespace sty
