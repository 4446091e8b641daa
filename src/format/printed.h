// Sentences for people (problems, repairs, what an export left out),
// printed from a pattern into a string.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace sty {

// Room for the longest sentence printed, some 170 characters: an offset's
// order problem, with a run label as long as "Ending2 CV2 ACC3" and a style
// number as long as U32767.
inline constexpr std::size_t sentence_room = 240;

inline std::string printed(const char* pattern, auto... values) {
    char text[sentence_room];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace sty
