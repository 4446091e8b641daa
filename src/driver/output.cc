/*
 * Chooses standard output's buffering and how the process ends on failure. Both handlers report
 * through write_error_line and leave by _Exit, which runs no destructors or exit handlers. They
 * share failing_tool, which is set before they are installed.
 */
#include "driver/output.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace sty {

namespace {

char output_buffer[1 << 16];
const char* failing_tool = "stydump";

// Written with write(2): the C library's streams may need memory themselves.
void write_error_line(const char* reason) {
    const char* pieces[] = {failing_tool, ": ", reason, "\n"};
    for (const char* piece : pieces) {
        if (write(STDERR_FILENO, piece, std::strlen(piece)) < 0) break;
    }
}

[[noreturn]] void out_of_memory() {
    write_error_line("out of memory");
    std::_Exit(1);
}

[[noreturn]] void uncaught() {
    const char* reason = "unexpected failure";
    try {
        // Null when terminate was called with no exception in flight; the default reason then
        // stands.
        if (const std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
    }
    write_error_line(reason);
    std::_Exit(1);
}

}  // namespace

void use_large_output_buffer() {
    // setvbuf has to come before any other operation on stdout.
    if (isatty(fileno(stdout)) == 0) std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

void end_in_failure_when_memory_runs_out(const char* tool) {
    // Only the pointer is kept, so the string must live as long as the process.
    failing_tool = tool;
    std::set_new_handler(out_of_memory);
    std::set_terminate(uncaught);
}

}  // namespace sty
