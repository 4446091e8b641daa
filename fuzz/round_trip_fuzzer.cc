// Arbitrary bytes as a style file: its JSON document must build the same
// bytes again. Bytes that do not begin with the magic get it put in front,
// so that mutations need not keep it; the seeds, which have it, are taken
// as they are.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "budget.h"
#include "stybuild/build.h"
#include "json/json.h"
#include "model/model.h"
#include "memory_file.h"

namespace {

// Views and raw runs show the events of the bytes the dump's walk reads, so
// that the document of a few kilobytes whose tables point every run at the
// same bytes grows as large as the dump: an input whose walk reads more than
// this is skipped before its document is written, one whose document is
// still longer than document_limit_of_round_trip before it is read back,
// which costs four times the writing.
constexpr std::uint64_t cost_limit = 1u << 14;

void require(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::uint8_t> style_file(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    const bool has_magic = size >= sty::file_magic_length && std::memcmp(data, sty::file_magic, sty::file_magic_length) == 0;
    if (!has_magic) file.assign(sty::file_magic, sty::file_magic + sty::file_magic_length);
    file.insert(file.end(), data, data + size);
    return file;
}

// The file that the document in text builds.
std::vector<std::uint8_t> rebuilt_from(sty::fuzz::MemoryOutput& text) {
    std::FILE* document = fmemopen(const_cast<char*>(text.text()), text.length(), "rb");
    require(document != nullptr);
    sty::StyleDocument parsed;
    std::string error;
    std::vector<std::uint8_t> rebuilt;
    require(sty::read_document(document, "fuzz.json", parsed, error));
    require(sty::build_file(parsed, rebuilt, error));
    std::fclose(document);
    return rebuilt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file = style_file(data, size);
    if (sty::fuzz::walk_cost(file.data(), file.size()) > cost_limit) return -1;
    std::FILE* in = sty::fuzz::memory_file(file.data(), file.size());
    if (in == nullptr) return 0;
    sty::fuzz::MemoryOutput text;
    if (text.stream() == nullptr) {
        std::fclose(in);
        return 0;
    }
    const bool written = sty::write_json(in, "fuzz.sty", text.stream());
    std::fclose(in);
    // Only files shorter than a header have no document.
    require(written == (file.size() >= 32));
    if (!written) return 0;
    if (text.length() > sty::fuzz::document_limit_of_round_trip) return -1;
    require(rebuilt_from(text) == file);
    // The same with every view but the first cut to its holder's name, as
    // past the views' budget of a hostile file: stybuild never reads what
    // a view shows.
    sty::FileLayout layout;
    require(sty::lay_out(sty::FileBytes(std::span<const std::uint8_t>(file)), layout));
    sty::fuzz::MemoryOutput cut;
    require(cut.stream() != nullptr);
    sty::DocumentChoice choice;
    choice.view_budget = 1;
    sty::write_json(layout, "fuzz.sty", cut.stream(), choice);
    if (cut.length() > sty::fuzz::document_limit_of_round_trip) return 0;
    require(rebuilt_from(cut) == file);
    return 0;
}
