// The text dump: a sink that renders every item of the walk as the dump's
// lines, in the walk's order, to the stream it is given, and the line
// printers it is made of. The frequent lines (events, offset words, run
// headings, hex rows) are built by hand in the sink's own buffer, which goes
// to the stream in large writes; the others go through formatted printing,
// after the buffer. Everything is written to one stream, so the text keeps
// its order and the stream's own error state applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sty/format/inert.h>
#include <sty/walk/walk.h>

#include "output/output.h"
#include "text/fragments.h"

namespace sty {

// Writes the characters from begin to end to out. The stream is used by this
// thread alone, so where the C library offers it the stream's lock is not
// taken for every write.
inline void write_output(std::FILE* out, const char* begin, const char* end) {
    const auto size = static_cast<std::size_t>(end - begin);
#if defined(__GLIBC__)
    if (fwrite_unlocked(begin, 1, size, out) != size) note_failed_write(out);
#else
    if (std::fwrite(begin, 1, size, out) != size) note_failed_write(out);
#endif
}

// Text on its way to a stream: lines are built in place here and handed to
// the stream in large writes, so that a line costs a few stores and no call
// into the C library. Anything else written to the stream must come after a
// flush; destruction flushes.
class TextBuffer {
public:
    explicit TextBuffer(std::FILE* out) : out_(out) {}
    ~TextBuffer() { flush(); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Where the next line goes, with room for size characters.
    char* place(std::size_t size) {
        if (room() < size) flush();
        return text_ + used_;
    }
    // The characters that fit behind the text.
    std::size_t room() const { return capacity - used_; }
    // The line from the last place up to end is part of the text.
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - text_); }
    // Adds a text of any length.
    void put(const char* text);
    void flush() {
        if (used_ == 0) return;
        write_output(out_, text_, text_ + used_);
        used_ = 0;
    }

private:
    // Large enough that a write costs little per character, small enough to
    // sit on any thread's stack.
    static constexpr std::size_t capacity = std::size_t{1} << 14;

    std::FILE* out_;
    std::size_t used_ = 0;
    char text_[capacity];
};

class TextSink final : public Sink {
public:
    // out takes the dump; err the one line about a file without the magic.
    // A terminal is shown the file's name and the style names inert (see
    // <sty/format/inert.h>), so that a file cannot drive it; files and pipes
    // get every byte as it is. The line on err is always inert. Notes and
    // keys are named in naming.
    explicit TextSink(std::FILE* out, std::FILE* err = stderr, NoteNaming naming = NoteNaming::german)
        : out_(out), err_(err), naming_(naming), pieces_(event_fragments(naming)), text_(out),
          to_terminal_(is_terminal(out)) {}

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
    // The events of count whole records from position on, as event() for
    // each, taken by the walk in one call.
    void events(std::uint32_t position, const std::uint8_t* records, std::size_t count);
    void run_end(RunEnd end) override;
    void hex_row(std::uint32_t position, const std::uint8_t* bytes, int count) override;
    void correction(std::int32_t bytes) override;

private:
    // Formatted printing behind the text built so far.
    __attribute__((format(printf, 2, 3))) void print(const char* format, ...);

    std::FILE* out_;
    std::FILE* err_;
    NoteNaming naming_;
    const EventFragments& pieces_;
    TextBuffer text_;
    bool to_terminal_;
};

// U1 to U8 for style indices 0 to 7, then U1 again. The text lives in one
// buffer rewritten by every call.
const char* slot_label(std::int16_t index);

// The parameter block's lines: its 161 lines for a block read whole, into
// a text buffer or to a stream; keys are named in naming.
void write_style_parameters(TextBuffer& text, std::int16_t index, const std::uint8_t* block,
                            NoteNaming naming = NoteNaming::german);
void print_style_parameters(std::FILE* out, std::int16_t index, const std::uint8_t* block);
void print_track_sound(std::FILE* out, const char* label, const std::uint8_t* sound);
void print_chordvar_params(std::FILE* out, const std::uint8_t* params);
void print_chordvar_param(std::FILE* out, std::int16_t index, const std::uint8_t* param);
void print_element_table(std::FILE* out, const char* label, const std::uint8_t* table);
void print_pattern_params(std::FILE* out, const std::uint8_t* params);
void print_pattern_param(std::FILE* out, std::int16_t index, const std::uint8_t* param);

// The longest event line, a MEASURE marker, takes 56 characters; a note
// line's last piece is copied as a whole fragment.
inline constexpr std::size_t event_line_room = 56 + fragment_width;

// Writes one whole event line, its line break included, at out, which has
// event_line_room characters of room, and returns the position after it.
char* write_event_line(char* out, const EventFragments& pieces, const std::uint8_t* event);

// Writes the event lines of count records, as write_event_line does for each,
// at out, which has count * event_line_room characters of room.
char* write_event_lines(char* out, const EventFragments& pieces, const std::uint8_t* records, std::size_t count);

// One whole event line, its line break included.
void print_event(std::FILE* out, const std::uint8_t* event);

// The texts of an event line's fields from which its pieces are made: the
// note's name (note 60 is C4) in naming, and the velocity's three digits
// at out (an even number from 0 to 126 for the stored values 0 to 63),
// with the position after them.
inline constexpr std::size_t event_velocity_length = 3;
const char* event_note_text(std::size_t note, NoteNaming naming);
char* write_event_velocity(char* out, std::uint8_t stored);

// The longest line of a table entry: "STYLE U", the slot number of any
// 16-bit index, ": RAMADR=" and six digits, " type=" and up to four digits,
// " len = " and five digits, the line break.
inline constexpr std::size_t table_entry_line_room =
    sizeof "STYLE U" - 1 + 6 + sizeof ": RAMADR=" - 1 + 6 + sizeof " type=" - 1 + 4 + sizeof " len = " - 1 + 5 + 1;

// Writes the line of the table entry of the style at index, its line break
// included, at out, which has table_entry_line_room characters of room, and
// returns the position after it.
char* write_table_entry_line(char* out, std::int16_t index, const std::uint8_t* entry);

// Lines of a parameter block read whole, each as the dump writes it but
// without its line break: the tempo's, the time signature's with the
// resolution's, and the sound of the part labelled label.
std::string tempo_line(const std::uint8_t* block);
std::string tact_line(const std::uint8_t* block);
std::string track_sound_line(const char* label, const std::uint8_t* sound);

}  // namespace sty
