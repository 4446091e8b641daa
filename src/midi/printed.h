// Sentences and names of the MIDI export, printed from a pattern.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace sty::midi {

// Room for the longest sentence the export prints, some 130 characters: a
// doubled note's, with a run name as long as "U32767 Ending2 CV2 ACC3".
inline constexpr std::size_t sentence_room = 240;

inline std::string printed(const char* pattern, auto... values) {
    char text[sentence_room];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace sty::midi
