// The parameter block's lines, built by hand: a block has 161 of them and a
// large file thousands of blocks. They go either straight to a stream, line
// by line, or into the text sink's buffer.
#include <algorithm>
#include <cstring>
#include <string>

#include <sty/format/format.h>

#include "format/writers.h"
#include "record/bytes.h"
#include "text/text.h"

namespace sty {

namespace {

// Element labels of the element tables, right-aligned to eleven columns.
constexpr const char* element_table_labels[StyleBlock::element_count] = {
    "VARIATION 1", "VARIATION 2", "VARIATION 3", "VARIATION 4", "    INTRO 1",
    "    INTRO 2", "   ENDING 1", "   ENDING 2", "     FILL 1", "     FILL 2"};

// The longest texts of the fields: a 16-bit number with its sign, a byte
// plus 30 or plus 1, a formatter's result.
constexpr std::size_t number_length = 6;
// 255 plus 30 is 285, still three digits.
constexpr std::size_t byte_sum_length = 3;
constexpr std::size_t tact_length = 5;       // "16/16"
constexpr std::size_t switch_length = 3;     // "ON ", "OFF"
constexpr std::size_t cv_label_length = 19;  // cv_label's buffer less its terminator
constexpr std::size_t key_length = 3;        // "C#m"
constexpr std::size_t program_length = 3;
constexpr std::size_t pan_length = 4;        // "R240"

// The room of each line, from its pieces; a caller's label is written apart.
constexpr std::size_t heading_room = sizeof "STYLE DATA U: " - 1 + number_length + 10 + 1;
// In the sums below, each minus 1 takes off a literal's terminator and the final plus 1 is the
// line break. Here both forms come to 19 characters, which makes 20.
constexpr std::size_t author_room =
    std::max(sizeof "author unknown: " - 1 + byte_sum_length, sizeof "USER CREATED STYLE " - 1) + 1;
constexpr std::size_t tempo_room = sizeof "TEMPO: " - 1 + byte_sum_length + 1;
// The literal counts "High" as the longest resolution text, so a longer one would need more room
// here: 25 + 5 + 1 = 31.
constexpr std::size_t tact_room = sizeof "TACT:    RESOLUTION: High" - 1 + tact_length + 1;
constexpr std::size_t retrigger_room = sizeof "NOTE RETRIGGER: BASS= ACC1= ACC2= ACC3=" - 1 + 4 * switch_length + 1;
// Three switches, as this line has none for BASS.
constexpr std::size_t tension_room = sizeof "TENSION: ACC1= ACC2= ACC3=" - 1 + 3 * switch_length + 1;
constexpr std::size_t wrap_room = sizeof "WRAP AROUND POINTS:  BASS=  ACC1= ACC2= ACC3=" - 1 + 4 * byte_sum_length + 1;
constexpr std::size_t track_sound_room =
    sizeof ": instr=  volume= PAN=" - 1 + program_length + byte_sum_length + pan_length + 1;
constexpr std::size_t chordvar_room = sizeof "   Length= Key=" - 1 + cv_label_length + byte_sum_length + key_length + 1;
// Each value takes up to three digits and the blank after it.
constexpr std::size_t element_table_room = sizeof ":  " - 1 + ElementTable::value_count * (byte_sum_length + 1) + 1;
constexpr std::size_t pattern_room =
    sizeof "Pattern:   Tact=  Length=" - 1 + number_length + tact_length + byte_sum_length + 1;

// The line buffers below have this size and ignore the size asked for, so a new kind of line must
// have its room in this list or it may overrun them.
constexpr std::size_t block_line_room =
    std::max({heading_room, author_room, tempo_room, tact_room, retrigger_room, tension_room, wrap_room,
              track_sound_room, chordvar_room, element_table_room, pattern_room});

// Lines written to a stream one by one, each built in a buffer of its own.
class StreamLines {
public:
    explicit StreamLines(std::FILE* out) : out_(out) {}

    // Returns the same buffer each time: a line must be committed before the next is placed.
    char* place(std::size_t /*size: at most block_line_room*/) { return line_; }
    // end points just past the last character written into line_; no terminator is needed.
    void commit(const char* end) { write_output(out_, line_, end); }
    // Bypasses the buffer, so a caller's label may be of any length. A failed write is noted for
    // the stream and not returned.
    void put(const char* text) {
        if (std::fputs(text, out_) == EOF) note_failed_write(out_);
    }

private:
    // Borrowed: the stream is not closed here.
    std::FILE* out_;
    char line_[block_line_room];
};

// "BASS=%s ACC1=%s ...": the switch of each part from first to ACC3.
char* write_switches(char* out, std::uint8_t byte, Part first) {
    // Starting at first lets one loop serve both lines: from BASS it writes four switches, from
    // ACC1 three.
    for (int p = static_cast<int>(first); p < part_count; ++p) {
        const auto part = static_cast<Part>(p);
        if (part != first) *out++ = ' ';
        out = write_chars(out, part_name(part));
        *out++ = '=';
        // "ON " is padded to the width of "OFF", so the columns stay in place: "ACC1=ON
        // ACC2=OFF".
        out = write_chars(out, on_off_text(static_cast<std::int16_t>(is_switched_on(byte, part_switch(part)))));
    }
    return out;
}

// Lines gathered into a text, for the page, which shows some of them one by
// one: each is taken without its line break.
class StringLines {
public:
    char* place(std::size_t /*size: at most block_line_room*/) { return line_; }
    // Copies the line out of the buffer at once, so the buffer is free for the next one.
    void commit(const char* end) { text_.append(line_, static_cast<std::size_t>(end - line_)); }
    void put(const char* text) { text_ += text; }
    // The text gathered, less the line break that ends it.
    std::string line() {
        // Removes one line break at most, and an empty text stays empty.
        if (!text_.empty() && text_.back() == '\n') text_.pop_back();
        // Moves the text out, as a member would otherwise be copied; call this once, after the
        // last piece is added.
        return std::move(text_);
    }

private:
    char line_[block_line_room];
    // put and commit both append here, so the order of the calls is the order of the text.
    std::string text_;
};

// The text brings its own line break and must fit in block_line_room. Lines stands for any type
// with place, commit and put.
template <class Lines>
void add_literal_line(Lines& lines, const char* text) {
    lines.commit(write_chars(lines.place(block_line_room), text));
}

template <class Lines>
void add_author(Lines& lines, std::uint8_t author) {
    char* out = lines.place(author_room);
    // Keeps the index within author_names; a higher byte is shown as a number.
    if (author <= highest_author) {
        out = write_chars(out, author_names[author]);
        // The dump's line of a built-in style ends in a blank.
        if (author == 1) *out++ = ' ';
    } else {
        // The inner call writes the text first and returns where the number goes.
        out = write_decimal(write_literal(out, "author unknown: "), author);
    }
    *out++ = '\n';
    lines.commit(out);
}

template <class Lines>
void add_tempo(Lines& lines, const std::uint8_t* block) {
    char* out = write_literal(lines.place(tempo_room), "TEMPO: ");
    out = write_decimal(out, shown_tempo(block[StyleBlock::tempo]));
    *out++ = '\n';
    lines.commit(out);
}

// One byte gives both fields: the tact code is masked out of it, while resolution_text gets the
// byte whole.
template <class Lines>
void add_tact(Lines& lines, const std::uint8_t* block) {
    const std::uint8_t tact = block[StyleBlock::tact];
    char* out = write_literal(lines.place(tact_room), "TACT: ");
    out = write_chars(out, tact_text(static_cast<std::int16_t>(tact & StyleBlock::tact_code_bits)));
    out = write_literal(out, "   RESOLUTION: ");
    out = write_chars(out, resolution_text(tact));
    *out++ = '\n';
    lines.commit(out);
}

template <class Lines>
void add_global_settings(Lines& lines, const std::uint8_t* block) {
    add_author(lines, block[StyleBlock::author]);
    add_tempo(lines, block);
    add_tact(lines, block);

    // From here on out is reused, and each call of place starts a new line.
    char* out = write_literal(lines.place(retrigger_room), "NOTE RETRIGGER: ");
    out = write_switches(out, block[StyleBlock::note_retrigger], Part::bass);
    *out++ = '\n';
    lines.commit(out);

    out = write_literal(lines.place(tension_room), "TENSION: ");
    // Begins at ACC1, which matches the three switches counted in tension_room.
    out = write_switches(out, block[StyleBlock::tension], Part::acc1);
    *out++ = '\n';
    lines.commit(out);

    // Four bytes in the order BASS, ACC1, ACC2, ACC3.
    const std::uint8_t* wrap = block + StyleBlock::wrap_around;
    out = write_literal(lines.place(wrap_room), "WRAP AROUND POINTS:  BASS=");
    out = write_decimal_2(out, shown_wrap_point(wrap[0]));
    // Two blanks here but one before ACC2 and ACC3; wrap_room counts them the same way.
    out = write_literal(out, "  ACC1=");
    out = write_decimal_2(out, shown_wrap_point(wrap[1]));
    out = write_literal(out, " ACC2=");
    out = write_decimal_2(out, shown_wrap_point(wrap[2]));
    out = write_literal(out, " ACC3=");
    out = write_decimal_2(out, shown_wrap_point(wrap[3]));
    *out++ = '\n';
    lines.commit(out);
}

// The label goes out by put, ahead of place, because track_sound_room does not count it.
template <class Lines>
void add_track_sound(Lines& lines, const char* label, const std::uint8_t* sound) {
    lines.put(label);
    char* out = write_literal(lines.place(track_sound_room), ": instr=");
    // The program is a 16-bit little-endian value, put together from its bytes, so sound needs no
    // alignment.
    out = write_chars(out, program_text(static_cast<std::int16_t>(read_u16le(sound + TrackSound::instr))));
    out = write_literal(out, "  volume=");
    // Padded to three columns so that PAN lines up from track to track.
    out = write_decimal_width(out, sound[TrackSound::volume], 3);
    out = write_literal(out, " PAN=");
    out = write_chars(out, pan_text(sound[TrackSound::pan]));
    *out++ = '\n';
    lines.commit(out);
}

// Key names follow the German naming unless the caller passes another; the print functions below
// leave it at that.
template <class Lines>
void add_chordvar_param(Lines& lines, std::int16_t index, const std::uint8_t* param,
                        NoteNaming naming = NoteNaming::german) {
    char* out = write_literal(lines.place(chordvar_room), "  ");
    out = write_chars(out, cv_label(index));
    out = write_literal(out, " Length=");
    out = write_decimal_2(out, param[ChordVarParam::length]);
    out = write_literal(out, " Key=");
    out = write_chars(out, key_text_in(param[ChordVarParam::key], naming));
    *out++ = '\n';
    lines.commit(out);
}

// params must hold chordvar_count records back to back, as the loop steps through them by the
// record's size.
template <class Lines>
void add_chordvar_params(Lines& lines, const std::uint8_t* params, NoteNaming naming = NoteNaming::german) {
    add_literal_line(lines, "CHORDVAR PARAMS:\n");
    for (int v = 0; v < StyleBlock::chordvar_count; ++v) {
        add_chordvar_param(lines, static_cast<std::int16_t>(v), params + ChordVarParam::size * v, naming);
    }
}

template <class Lines>
void add_element_table(Lines& lines, const char* label, const std::uint8_t* table) {
    lines.put(label);
    char* out = write_literal(lines.place(element_table_room), ":  ");
    // Each value is followed by a blank, the last one too, so the line ends in a blank before its
    // break.
    for (std::size_t k = 0; k < ElementTable::value_count; ++k) {
        out = write_decimal(out, shown_element_value(table[ElementTable::values + k]));
        *out++ = ' ';
    }
    *out++ = '\n';
    lines.commit(out);
}

// The number is printed as it is, from 0, unlike the style number in the heading, which gets 1
// added.
template <class Lines>
void add_pattern_param(Lines& lines, std::int16_t index, const std::uint8_t* param) {
    char* out = write_literal(lines.place(pattern_room), "Pattern");
    out = write_decimal_2(out, index);
    out = write_literal(out, ":   Tact=");
    out = write_chars(out, tact_text(param[PatternParam::tact]));
    out = write_literal(out, "  Length=");
    out = write_decimal_2(out, param[PatternParam::length]);
    *out++ = '\n';
    lines.commit(out);
}

template <class Lines>
void add_pattern_params(Lines& lines, const std::uint8_t* params) {
    for (int n = 0; n < StyleBlock::pattern_count; ++n) {
        add_pattern_param(lines, static_cast<std::int16_t>(n), params + PatternParam::size * n);
    }
}

// Fixes the order of the block's lines, and block must hold the whole parameter block, as the
// parts are read at fixed offsets. One heading, 6 settings, 6 track sounds, 37 chord variation
// lines, one empty line, 10 element tables and 100 patterns make the 161 lines.
template <class Lines>
void add_style_parameters(Lines& lines, std::int16_t index, const std::uint8_t* block,
                          NoteNaming naming = NoteNaming::german) {
    // The ten-column field after the style number has no text in the file.
    char* out = write_literal(lines.place(heading_room), "STYLE DATA U");
    out = write_decimal(out, index + 1);
    // Eleven blanks: the one after the colon and the ten columns of the empty field, as
    // heading_room counts them.
    out = write_literal(out, ":           \n");
    lines.commit(out);
    add_global_settings(lines, block);
    for (int p = 0; p < StyleBlock::part_count; ++p) {
        add_track_sound(lines, part_text(static_cast<std::int16_t>(p)),
                        block + StyleBlock::track_sounds + TrackSound::size * p);
    }
    add_chordvar_params(lines, block + StyleBlock::chordvar_params, naming);
    add_literal_line(lines, "\n");
    for (int e = 0; e < StyleBlock::element_count; ++e) {
        add_element_table(lines, element_table_labels[e], block + StyleBlock::element_tables + ElementTable::size * e);
    }
    add_pattern_params(lines, block + StyleBlock::pattern_params);
}

}  // namespace

// TextBuffer takes the place of Lines directly, so the lines are built in its own memory and need
// no copy from a line buffer.
void write_style_parameters(TextBuffer& text, std::int16_t index, const std::uint8_t* block, NoteNaming naming) {
    add_style_parameters(text, index, block, naming);
}

// Writes the same lines as write_style_parameters does with German naming, since both run the one
// template.
void print_style_parameters(std::FILE* out, std::int16_t index, const std::uint8_t* block) {
    StreamLines lines(out);
    add_style_parameters(lines, index, block);
}

// Takes the whole block, not the tempo byte, and returns the line without its break.
std::string tempo_line(const std::uint8_t* block) {
    StringLines lines;
    add_tempo(lines, block);
    return lines.line();
}

std::string tact_line(const std::uint8_t* block) {
    StringLines lines;
    add_tact(lines, block);
    return lines.line();
}

// The label is part of the result, ahead of the colon.
std::string track_sound_line(const char* label, const std::uint8_t* sound) {
    StringLines lines;
    add_track_sound(lines, label, sound);
    return lines.line();
}

// The helper lives for this one call and keeps nothing back: each committed line has been passed
// to write_output by the time it returns.
void print_track_sound(std::FILE* out, const char* label, const std::uint8_t* sound) {
    StreamLines lines(out);
    add_track_sound(lines, label, sound);
}

// Includes the "CHORDVAR PARAMS:" heading, which print_chordvar_param leaves out.
void print_chordvar_params(std::FILE* out, const std::uint8_t* params) {
    StreamLines lines(out);
    add_chordvar_params(lines, params);
}

// param points at this one record; index serves only for its label and does not move the pointer.
void print_chordvar_param(std::FILE* out, std::int16_t index, const std::uint8_t* param) {
    StreamLines lines(out);
    add_chordvar_param(lines, index, param);
}

// The label is printed as given, so the caller pads it if the tables are to line up.
void print_element_table(std::FILE* out, const char* label, const std::uint8_t* table) {
    StreamLines lines(out);
    add_element_table(lines, label, table);
}

void print_pattern_params(std::FILE* out, const std::uint8_t* params) {
    StreamLines lines(out);
    add_pattern_params(lines, params);
}

// As with a chord variation, param is the record itself and index just the number shown.
void print_pattern_param(std::FILE* out, std::int16_t index, const std::uint8_t* param) {
    StreamLines lines(out);
    add_pattern_param(lines, index, param);
}

}  // namespace sty
