// What a print writes to a stream, caught in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace sty::fixture {

inline std::string memory_text(const std::function<void(std::FILE*)>& print) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    print(out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace sty::fixture
