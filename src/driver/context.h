// The dump's one state record for the whole run, behind the entry points of
// the tool's dump: main sets its file name and stream, the entry points walk
// with it.
#pragma once

#include "walk/walker.h"

namespace sty {

extern DumpContext dump_context;

// Sets every field back to its value at program start.
void reset_dump_context();

}  // namespace sty
