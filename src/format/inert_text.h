// The inert-text rule of <sty/format/inert.h> for the tools' own strings:
// messages, which are always inert, and data, which is inert on a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <sty/format/inert.h>

namespace sty {

// The text made inert.
std::string inert_text(std::string_view text);

// The text as it goes to stream: inert when stream is a terminal, else as
// it is, so that a script reading a pipe gets the names it can open.
std::string text_for(std::FILE* stream, std::string_view text);

}  // namespace sty
