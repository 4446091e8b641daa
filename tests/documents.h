// The tests' ways between a style file and its document, in memory: the
// JSON document and the check of a file, the file a document builds, and
// whether the tests run under the address sanitizer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "stybuild/build.h"
#include "fixture.h"
#include "json/json.h"
#include "memory_text.h"

namespace sty::fixture {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif
#else
inline constexpr bool address_sanitizer = false;
#endif

// The JSON document of a file named test.sty.
inline std::string document_of(const Bytes& file) {
    std::FILE* in = stream_of(file);
    std::string text = memory_text([in](std::FILE* out) { write_json(in, "test.sty", out); });
    std::fclose(in);
    return text;
}

// The lines of --check of a file, named name.
inline std::string check_of(const Bytes& file, const char* name = "test.sty") {
    std::FILE* in = stream_of(file);
    std::string text = memory_text([in, name](std::FILE* out) { check_stream(in, name, out); });
    std::fclose(in);
    return text;
}

// The file a document builds; what stopped it, if anything, in error.
inline Bytes built(const std::string& document, std::string& error) {
    std::FILE* in = stream_of(Bytes(document.begin(), document.end()));
    StyleDocument parsed;
    std::vector<std::uint8_t> file;
    error.clear();
    if (read_document(in, "doc.json", parsed, error)) build_file(parsed, file, error);
    std::fclose(in);
    return file;
}

}  // namespace sty::fixture
