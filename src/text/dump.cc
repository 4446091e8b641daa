#include <sty/dump.h>

#include <cerrno>
#include <cstring>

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
        std::fprintf(err, "%s: %s\n", path, std::strerror(errno));
        return DumpResult::cannot_open;
    }
    const DumpResult result = dump_stream(stream, path, out, err);
    std::fclose(stream);
    return result;
}

}  // namespace sty
