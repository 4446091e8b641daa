#include "stybuild/base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/checksum.h"
#include "json/json.h"
#include "model/model.h"
#include "output/output.h"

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
    const Stream text{unnamed_temporary_file()};
    if (text.file == nullptr) {
        error = "a temporary file in " + temporary_folder() + ": " + std::strerror(errno);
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

// The size the original must have: the one the partial document names.
// (Input that names no size, as MIDI input will when stybuild reads it, is
// to take it from the original's own header instead, read first: the
// farthest its offsets reach.)
std::int64_t size_of_the_original(const StyleDocument& partial) {
    return partial.size;
}

// Opens the original for reading when it is a regular file of size bytes,
// before any of it is read: a FIFO or a device (an endless one too) is
// refused without waiting for it, and so is a file of another size,
// however large. Null, with a message in error, otherwise.
std::FILE* open_original(const char* path, std::int64_t size, std::string& error) {
    const int file = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0) {
        error = std::string(path) + ": " + std::strerror(errno);
        if (file >= 0) close(file);
        return nullptr;
    }
    const int flags = fcntl(file, F_GETFL);
    std::FILE* stream = nullptr;
    if (!S_ISREG(status.st_mode)) {
        error = std::string(path) + ": is " + standing_text(standing_of(status.st_mode)) +
                ": the original must be a regular file";
    } else if (status.st_size != size) {
        error = std::string(path) + " is not the file the document was made of: it holds " +
                std::to_string(status.st_size) + " bytes, and the document's file holds " + std::to_string(size);
    } else if (flags < 0 || fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
               (stream = fdopen(file, "rb")) == nullptr) {
        error = std::string(path) + ": " + std::strerror(errno);
    }
    if (stream == nullptr) close(file);
    return stream;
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
    const std::int64_t size = size_of_the_original(partial);
    const Stream base{open_original(base_path, size, error)};
    if (base.file == nullptr) return false;
    // One byte more than the size: a file that grew since it was looked at
    // is no longer the one the document names.
    std::uint32_t crc = 0;
    std::int64_t read = 0;
    if (!first_bytes_crc32(base.file, size + 1, crc, read)) {
        error = std::string(base_path) + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    if (read != size || FileBytes(base.file).size() != size || crc != partial.crc32) {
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
