#include "format/inert_text.h"

#include <unistd.h>

#include <cstdint>

namespace sty {

namespace {

// The lead byte of the UTF-8 form of U+0080 to U+00BF; behind it, 0x80 to
// 0x9F complete a C1 control.
constexpr std::uint8_t c1_lead = 0xC2;
constexpr std::uint8_t c1_first = 0x80;
constexpr std::uint8_t c1_last = 0x9F;
constexpr std::uint8_t delete_code = 0x7F;
constexpr std::uint8_t first_printable = 0x20;

bool is_c1_second(std::uint8_t byte) {
    return byte >= c1_first && byte <= c1_last;
}

}  // namespace

char* write_inert_text(char* out, const char* text, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < first_printable || byte == delete_code) {
            *out++ = '?';
        } else if (byte == c1_lead && i + 1 < size && is_c1_second(static_cast<std::uint8_t>(text[i + 1]))) {
            *out++ = '?';
            ++i;
        } else {
            *out++ = text[i];
        }
    }
    return out;
}

void print_inert(std::FILE* out, const char* text, std::size_t size) noexcept {
    char piece[256];
    while (size > 0) {
        std::size_t taken = size < sizeof piece ? size : sizeof piece;
        // A lead byte that ends the piece goes with the next one, so that
        // the two bytes of a C1 control are judged together.
        if (taken < size && static_cast<std::uint8_t>(text[taken - 1]) == c1_lead) --taken;
        const char* end = write_inert_text(piece, text, taken);
        std::fwrite(piece, 1, static_cast<std::size_t>(end - piece), out);
        text += taken;
        size -= taken;
    }
}

bool is_terminal(std::FILE* stream) noexcept {
    const int file = stream != nullptr ? fileno(stream) : -1;
    return file >= 0 && isatty(file) != 0;
}

std::string inert_text(std::string_view text) {
    std::string inert(text);
    inert.resize(static_cast<std::size_t>(write_inert_text(inert.data(), inert.data(), inert.size()) - inert.data()));
    return inert;
}

std::string text_for(std::FILE* stream, std::string_view text) {
    return is_terminal(stream) ? inert_text(text) : std::string(text);
}

}  // namespace sty
