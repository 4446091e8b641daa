// A partial document put back into the file it was made of: stybuild
// --base ORIGINAL.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stybuild/build.h"

namespace sty {

// The document of the whole laid-out file as stybuild reads the one that
// stydump --json writes of it, its name name, made from the layout without
// the text between: the same names, entries, styles with their values,
// runs with their bytes and paths, and gaps, for every byte that a build
// reads. What only a reader reads is left out: the places of structures
// in a document text (there is none: 0:0), and the content of views, whose
// bytes their holders give: a name, entry or run that is a view holds no
// value and no bytes, a block that is a view no values, and of its style
// only the runs that give bytes stand, so that memory follows the bytes of
// the file, not the number of its views.
StyleDocument document_of_layout(const FileLayout& layout, const char* name);

// Opens ORIGINAL (path) for reading when it is a regular file, with no wait
// for a FIFO or a device: its descriptor, still non-blocking, and its
// status; -1, with a message in error, otherwise.
int open_regular_original(const char* path, struct stat& status, std::string& error);

// Builds ORIGINAL (base_path) with the partial document's header, names,
// table and styles in place of its own, laying styles out again where their
// runs changed size: with no edit, the result is ORIGINAL byte for byte.
// ORIGINAL must be the file the document was made of, by its size and
// CRC-32: one that is no regular file, or of another size, is refused before
// any of it is read, and of the rest no more than the size and one byte is
// read. False with a message in error otherwise.
bool build_on_base(const StyleDocument& partial, const char* base_path, std::vector<std::uint8_t>& file,
                   std::string& error);

}  // namespace sty
