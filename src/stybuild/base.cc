#include "stybuild/base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The bytes of span in the laid-out file, as a document's hex gives them.
std::vector<std::uint8_t> bytes_of(const FileLayout& layout, const Span& span) {
    std::vector<std::uint8_t> bytes;
    if (span.offset < 0 || span.length <= 0) return bytes;
    bytes.reserve(static_cast<std::size_t>(span.length));
    visit_bytes(layout, span, [&bytes](const std::uint8_t* piece, std::size_t count) {
        bytes.insert(bytes.end(), piece, piece + count);
        return true;
    });
    return bytes;
}

// A name as the document of the file reads it: its ten bytes, or those of
// a name cut by the end of the file, which then holds them raw.
DocName document_name(const NameLayout& name) {
    DocName doc;
    doc.index = name.index;
    doc.holding = name.holding;
    // A view's content is its holder's.
    if (name.holding == Holding::missing || name.holding == Holding::view) return doc;
    doc.value = name.value;
    if (name.span.length < static_cast<std::int64_t>(StyleNameEntry::size)) {
        doc.length = static_cast<std::uint8_t>(std::max<std::int64_t>(name.span.length, 0));
        std::fill(doc.value.bytes.begin() + doc.length, doc.value.bytes.end(), std::uint8_t{0});
        doc.holding = Holding::raw;
    }
    return doc;
}

DocEntry document_entry(const EntryLayout& entry) {
    DocEntry doc;
    doc.index = entry.index;
    doc.holding = entry.holding;
    if (entry.holding != Holding::view) doc.value = entry.value;
    return doc;
}

// A run as the document of the file reads it: the bytes of its whole
// records and its tail when its events are its own, its hex when raw, and
// where it lies. A view's events are a reader's aid that no build reads:
// it holds none, so that a file of millions of views costs no copy of
// their bytes.
DocRun document_run(const FileLayout& layout, const StyleLayout& style, const RunLayout& run, int place) {
    DocRun doc;
    doc.kind = run.kind;
    doc.index = run.index;
    doc.holding = run_holding(layout, style, run);
    doc.offset = run.span.offset;
    doc.path = "styles[" + std::to_string(place) + "]." +
               (run.kind == RunKind::pattern ? "patterns" : "chord_sequences");
    if (doc.holding == Holding::raw) {
        doc.bytes = bytes_of(layout, {run.span.offset, run.in_file});
    } else if (doc.holding == Holding::decoded) {
        for_each_event(layout, run, [&doc](const RunEvent& event) {
            doc.bytes.insert(doc.bytes.end(), event.bytes.begin(), event.bytes.end());
        });
        doc.bytes.insert(doc.bytes.end(), run.tail.begin(), run.tail.begin() + run.tail_length);
    }
    return doc;
}

// A style as the document of the file reads it: its name and table
// entry's fields, its block's values or raw bytes, and its runs. As with
// runs, a view's content is left out: a block that is a view holds no
// values, and of its style's runs only those that give bytes stand, for
// the others give none and the offset table they would follow is another
// structure's.
DocStyle document_style(const FileLayout& layout, const StyleLayout& style, int place) {
    DocStyle doc;
    doc.index = style.index;
    doc.block = style.block;
    const auto at = static_cast<std::size_t>(style.index);
    if (at < layout.names.size() && layout.names[at].holding != Holding::missing) {
        // The name's text, up to its first zero.
        const NameLayout& name = layout.names[at];
        StyleNameEntryValue& value = doc.name.emplace();
        const auto length = static_cast<std::size_t>(std::clamp<std::int64_t>(name.span.length, 0, StyleNameEntry::size));
        for (std::size_t i = 0; i < length && name.value.bytes[i] != 0; ++i) value.bytes[i] = name.value.bytes[i];
    }
    const StyleTableEntryValue& entry = layout.entries[at].value;
    doc.ramadr = entry.ramadr;
    doc.type = entry.type;
    if (style.block == Holding::decoded) {
        doc.block_value = std::make_shared<const StyleBlockValue>(style_block(layout, style));
    } else {
        doc.block_value = std::make_shared<const StyleBlockValue>();
    }
    if (style.block == Holding::raw) doc.bytes = bytes_of(layout, style.block_span);
    int places[2] = {0, 0};
    for (const RunLayout& run : style_runs(layout, style)) {
        int& run_place = places[run.kind == RunKind::pattern ? 1 : 0];
        const Holding holding = run_holding(layout, style, run);
        if (style.block == Holding::view && (holding == Holding::view || holding == Holding::missing)) {
            ++run_place;
            continue;
        }
        DocRun doc_run = document_run(layout, style, run, place);
        // Appended piece by piece: g++ -O3 takes a text added before a
        // temporary for an overlapping copy.
        doc_run.path += '[';
        doc_run.path += std::to_string(run_place++);
        doc_run.path += ']';
        doc.runs.push_back(std::move(doc_run));
    }
    return doc;
}

// The gaps as the document of the file reads them: those that touch are
// one run of bytes, named by the first.
std::vector<DocGap> document_gaps(const FileLayout& layout) {
    std::vector<DocGap> gaps;
    for (std::size_t i = 0; i < layout.gaps.size(); ++i) {
        const Span& gap = layout.gaps[i];
        if (gap.length <= 0) continue;
        std::vector<std::uint8_t> bytes = bytes_of(layout, gap);
        if (!gaps.empty() && gaps.back().offset + static_cast<std::int64_t>(gaps.back().bytes.size()) == gap.offset) {
            gaps.back().bytes.insert(gaps.back().bytes.end(), bytes.begin(), bytes.end());
            continue;
        }
        DocGap doc;
        doc.offset = gap.offset;
        doc.bytes = std::move(bytes);
        doc.index = i < named_gaps ? static_cast<int>(i) : -1;
        gaps.push_back(std::move(doc));
    }
    return gaps;
}

// The whole document of the file open in stream.
bool read_whole_document(std::FILE* stream, const char* name, StyleDocument& document, std::string& error) {
    const FileBytes bytes(stream);
    FileLayout layout;
    const bool is_style_file = lay_out(bytes, layout);
    if (bytes.error() == 0 && is_style_file) document = document_of_layout(layout, name);
    if (bytes.error() != 0) {
        error = std::string(name) + ": " + std::strerror(bytes.error());
        return false;
    }
    if (!is_style_file) {
        error = not_a_style_file_message(name);
        return false;
    }
    return true;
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
    struct stat status {};
    const int file = open_regular_original(path, status, error);
    if (file < 0) return nullptr;
    const int flags = fcntl(file, F_GETFL);
    std::FILE* stream = nullptr;
    if (status.st_size != size) {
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

int open_regular_original(const char* path, struct stat& status, std::string& error) {
    const int file = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0 || fstat(file, &status) != 0) {
        error = std::string(path) + ": " + std::strerror(errno);
        if (file >= 0) close(file);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        error = std::string(path) + ": is " + standing_text(standing_of(status.st_mode)) +
                ": the original must be a regular file";
        close(file);
        return -1;
    }
    return file;
}

StyleDocument document_of_layout(const FileLayout& layout, const char* name) {
    StyleDocument document;
    document.version = json_version;
    document.file = name;
    document.size = layout.size;
    document.header = layout.header;
    for (const NameLayout& n : layout.names) document.names.push_back(document_name(n));
    for (const EntryLayout& e : layout.entries) document.entries.push_back(document_entry(e));
    int place = 0;
    for (const StyleLayout& style : layout.styles) document.styles.push_back(document_style(layout, style, place++));
    document.gaps = document_gaps(layout);
    return document;
}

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
