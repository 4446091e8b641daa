// The text dump: a sink that renders every item of the walk as the dump's
// lines, in the walk's order, to the stream it is given, and the line
// printers it is made of. The frequent lines (events, offset words, hex rows)
// are built by hand in a line buffer and written whole; the others go through
// formatted printing. Everything is written to one stream, so the text keeps
// its order and the stream's own buffering and error state apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sty/walk/walk.h>

namespace sty {

class TextSink final : public Sink {
public:
    // out takes the dump; err the one line about a file without the magic.
    explicit TextSink(std::FILE* out, std::FILE* err = stderr) : out_(out), err_(err) {}

    void not_a_style_file(const char* file_name) override;
    void title(const char* file_name) override;
    void name_list(std::int16_t count) override;
    void style_name(std::int16_t index, const char* name) override;
    void name_list_end() override;
    void style_table(std::int16_t count) override;
    void table_entry(std::int16_t index, const std::uint8_t* entry) override;
    void style_table_end() override;
    void style_block(std::int16_t index, const std::uint8_t* block) override;
    void offset_table(const std::uint8_t* offsets, const OrderMarks& marks) override;
    void run_start(RunKind kind, int run_index, std::int16_t style_index, std::uint32_t position) override;
    void event(std::uint32_t position, const std::uint8_t* bytes) override;
    void run_end(RunEnd end) override;
    void hex_row(std::uint32_t position, const std::uint8_t* bytes, int count) override;
    void correction(std::int32_t bytes) override;

private:
    std::FILE* out_;
    std::FILE* err_;
};

// Writes the characters from begin to end to out. The stream is used by this
// thread alone, so where the C library offers it the stream's lock is not
// taken for every line.
inline void write_output(std::FILE* out, const char* begin, const char* end) {
    const auto size = static_cast<std::size_t>(end - begin);
#if defined(__GLIBC__)
    fwrite_unlocked(begin, 1, size, out);
#else
    std::fwrite(begin, 1, size, out);
#endif
}

// U1 to U8 for style indices 0 to 7, then U1 again. The text lives in one
// buffer rewritten by every call.
const char* slot_label(std::int16_t index);

// The parameter block's lines: its 161 lines for a block read whole.
void print_style_parameters(std::FILE* out, std::int16_t index, const std::uint8_t* block);
void print_track_sound(std::FILE* out, const char* label, const std::uint8_t* sound);
void print_chordvar_params(std::FILE* out, const std::uint8_t* params);
void print_chordvar_param(std::FILE* out, std::int16_t index, const std::uint8_t* param);
void print_element_table(std::FILE* out, const char* label, const std::uint8_t* table);
void print_pattern_params(std::FILE* out, const std::uint8_t* params);
void print_pattern_param(std::FILE* out, std::int16_t index, const std::uint8_t* param);

// One whole event line, its line break included.
void print_event(std::FILE* out, const std::uint8_t* event);

}  // namespace sty
