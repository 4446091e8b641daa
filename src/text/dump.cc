/*
 * Opens a style file, runs the walk over it with a text sink on out and turns the outcome into a
 * DumpResult.
 */
#include <sty/dump.h>

#include <cerrno>
#include <cstring>

#include <sty/format/inert.h>

#include "text/text.h"
#include "walk/walker.h"

namespace sty {

DumpResult dump_stream(std::FILE* stream, const char* file_name, std::FILE* out, std::FILE* err) {
    DumpContext context = initial_dump_context;
    context.file_name = file_name;
    context.stream = stream;
    TextSink sink(out, err);
    return walk_style_file(context, sink) ? DumpResult::dumped : DumpResult::not_a_style_file;
}

DumpResult dump_file(const char* path, std::FILE* out, std::FILE* err) {
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        // Saved at once, since printing the path may change errno.
        const int reason = errno;
        print_inert(err, path, std::strlen(path));
        std::fprintf(err, ": %s\n", std::strerror(reason));
        return DumpResult::cannot_open;
    }
    // The sink ends inside this call, so its buffered text has reached out by now.
    const DumpResult result = dump_stream(stream, path, out, err);
    std::fclose(stream);
    return result;
}

}  // namespace sty
