// Standard output's buffering for the tool, and how it ends when memory runs
// out.
#pragma once

namespace sty {

// Gives standard output a large buffer when it is not a terminal.
void use_large_output_buffer();

// From now on, memory that cannot be had, or any exception that nothing
// catches, ends the tool with one line on standard error, "TOOL: out of
// memory" or "TOOL: " and the exception's text, and status 1: never with an
// abort. What standard output still buffers is lost, so the output is no
// success.
void end_in_failure_when_memory_runs_out(const char* tool);

}  // namespace sty
