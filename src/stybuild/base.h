// A partial document put back into the file it was made of: stybuild
// --base ORIGINAL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stybuild/build.h"

namespace sty {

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
