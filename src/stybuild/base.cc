#include "stybuild/base.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/checksum.h"
#include "json/json.h"
#include "model/model.h"

namespace sty {

namespace {

// Closes a stream when it goes out of scope.
struct Stream {
    std::FILE* file;
    ~Stream() {
        if (file != nullptr) std::fclose(file);
    }
};

// The whole document of the file open in stream, read back as stydump
// --json writes it.
bool read_whole_document(std::FILE* stream, const char* name, StyleDocument& document, std::string& error) {
    const Stream text{std::tmpfile()};
    if (text.file == nullptr) {
        error = std::string("a temporary file: ") + std::strerror(errno);
        return false;
    }
    const FileBytes bytes(stream);
    FileLayout layout;
    const bool is_style_file = lay_out(bytes, layout);
    if (bytes.error() == 0 && is_style_file) write_json(layout, name, text.file, DocumentChoice{});
    if (bytes.error() != 0) {
        error = std::string(name) + ": " + std::strerror(bytes.error());
        return false;
    }
    if (!is_style_file) {
        error = not_a_style_file_message(name);
        return false;
    }
    std::rewind(text.file);
    return read_document(text.file, name, document, error);
}

DocStyle* style_at(StyleDocument& document, int index) {
    for (DocStyle& style : document.styles) {
        if (style.index == index) return &style;
    }
    return nullptr;
}

}  // namespace

bool build_on_base(const StyleDocument& partial, const char* base_path, std::vector<std::uint8_t>& file,
                   std::string& error) {
    const Stream base{std::fopen(base_path, "rb")};
    if (base.file == nullptr) {
        error = std::string(base_path) + ": " + std::strerror(errno);
        return false;
    }
    std::uint32_t crc = 0;
    if (!file_crc32(base.file, crc)) {
        error = std::string(base_path) + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    const std::int64_t size = FileBytes(base.file).size();
    if (size != partial.size || crc != partial.crc32) {
        error = std::string(base_path) + " is not the file the document was made of: its size or CRC-32 differ";
        return false;
    }
    StyleDocument whole;
    if (!read_whole_document(base.file, base_path, whole, error)) return false;
    // The directories as the partial document has them, so that a name or a
    // table entry can be edited too; the gaps of the file itself.
    whole.header = partial.header;
    whole.names = partial.names;
    whole.entries = partial.entries;
    for (const DocStyle& style : partial.styles) {
        DocStyle* place = style_at(whole, style.index);
        if (place == nullptr) {
            error = "style " + std::to_string(style.index) + " of the document is not in " + base_path;
            return false;
        }
        *place = style;
    }
    return build_file(whole, file, error);
}

}  // namespace sty
