// Standard output's buffering for the tool.
#pragma once

namespace sty {

// Gives standard output a large buffer when it is not a terminal.
void use_large_output_buffer();

}  // namespace sty
