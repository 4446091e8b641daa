// The parameter block's lines.
#include <sty/format/format.h>

#include "record/bytes.h"
#include "text/text.h"

namespace sty {

namespace {

// Element labels of the element tables, right-aligned to eleven columns.
constexpr const char* element_table_labels[StyleBlock::element_count] = {
    "VARIATION 1", "VARIATION 2", "VARIATION 3", "VARIATION 4", "    INTRO 1",
    "    INTRO 2", "   ENDING 1", "   ENDING 2", "     FILL 1", "     FILL 2"};

// The bit of each switchable part in the note retrigger and tension bytes.
constexpr int bass_bit = 2;
constexpr int acc1_bit = 3;
constexpr int acc2_bit = 4;
constexpr int acc3_bit = 5;

constexpr int tempo_base = 30;
constexpr std::uint8_t resolution_bit = 0x80;

std::int16_t switch_bit(std::uint8_t byte, int bit) {
    return static_cast<std::int16_t>((byte >> bit) & 1);
}

void print_author(std::FILE* out, std::uint8_t author) {
    switch (author) {
        case 0: std::fprintf(out, "USER CREATED STYLE\n"); break;
        case 1: std::fprintf(out, "BUILT-IN STYLE \n"); break;
        case 2: std::fprintf(out, "CARD STYLE\n"); break;
        default: std::fprintf(out, "author unknown: %d\n", author); break;
    }
}

void print_global_settings(std::FILE* out, const std::uint8_t* block) {
    print_author(out, block[StyleBlock::author]);
    std::fprintf(out, "TEMPO: %d\n", block[StyleBlock::tempo] + tempo_base);
    const std::uint8_t tact = block[StyleBlock::tact];
    std::fprintf(out, "TACT: %s   RESOLUTION: %s\n",
                 tact_text(static_cast<std::int16_t>(tact & ~resolution_bit & 0xFF)), resolution_text(tact));
    const std::uint8_t retrigger = block[StyleBlock::note_retrigger];
    std::fprintf(out, "NOTE RETRIGGER: ");
    std::fprintf(out, "BASS=%s ", on_off_text(switch_bit(retrigger, bass_bit)));
    std::fprintf(out, "ACC1=%s ", on_off_text(switch_bit(retrigger, acc1_bit)));
    std::fprintf(out, "ACC2=%s ", on_off_text(switch_bit(retrigger, acc2_bit)));
    std::fprintf(out, "ACC3=%s\n", on_off_text(switch_bit(retrigger, acc3_bit)));
    const std::uint8_t tension = block[StyleBlock::tension];
    std::fprintf(out, "TENSION: ");
    std::fprintf(out, "ACC1=%s ", on_off_text(switch_bit(tension, acc1_bit)));
    std::fprintf(out, "ACC2=%s ", on_off_text(switch_bit(tension, acc2_bit)));
    std::fprintf(out, "ACC3=%s\n", on_off_text(switch_bit(tension, acc3_bit)));
    const std::uint8_t* wrap = block + StyleBlock::wrap_around;
    std::fprintf(out, "WRAP AROUND POINTS:  BASS=%02d  ACC1=%02d ACC2=%02d ACC3=%02d\n", wrap[0] + 1, wrap[1] + 1,
                 wrap[2] + 1, wrap[3] + 1);
}

}  // namespace

void print_style_parameters(std::FILE* out, std::int16_t index, const std::uint8_t* block) {
    // The ten-column field after the style number has no text in the file.
    std::fprintf(out, "STYLE DATA U%d: %10.10s\n", index + 1, "");
    print_global_settings(out, block);
    for (int p = 0; p < StyleBlock::part_count; ++p) {
        print_track_sound(out, part_text(static_cast<std::int16_t>(p)),
                          block + StyleBlock::track_sounds + TrackSound::size * p);
    }
    print_chordvar_params(out, block + StyleBlock::chordvar_params);
    std::fprintf(out, "\n");
    for (int e = 0; e < StyleBlock::element_count; ++e) {
        print_element_table(out, element_table_labels[e], block + StyleBlock::element_tables + ElementTable::size * e);
    }
    print_pattern_params(out, block + StyleBlock::pattern_params);
}

void print_track_sound(std::FILE* out, const char* label, const std::uint8_t* sound) {
    std::fprintf(out, "%s: instr=%s  volume=%03d PAN=%s\n", label,
                 program_text(static_cast<std::int16_t>(read_u16le(sound + TrackSound::instr))),
                 sound[TrackSound::volume], pan_text(sound[TrackSound::pan]));
}

void print_chordvar_params(std::FILE* out, const std::uint8_t* params) {
    std::fprintf(out, "CHORDVAR PARAMS:\n");
    for (int v = 0; v < StyleBlock::chordvar_count; ++v) {
        print_chordvar_param(out, static_cast<std::int16_t>(v), params + ChordVarParam::size * v);
    }
}

void print_chordvar_param(std::FILE* out, std::int16_t index, const std::uint8_t* param) {
    std::fprintf(out, "  %s Length=%02d Key=%s\n", cv_label(index), param[ChordVarParam::length],
                 key_text(param[ChordVarParam::key]));
}

void print_element_table(std::FILE* out, const char* label, const std::uint8_t* table) {
    std::fprintf(out, "%s:  ", label);
    for (std::size_t k = 0; k < ElementTable::value_count; ++k) {
        std::fprintf(out, "%d ", table[ElementTable::values + k] + 1);
    }
    std::fprintf(out, "\n");
}

void print_pattern_params(std::FILE* out, const std::uint8_t* params) {
    for (int n = 0; n < StyleBlock::pattern_count; ++n) {
        print_pattern_param(out, static_cast<std::int16_t>(n), params + PatternParam::size * n);
    }
}

void print_pattern_param(std::FILE* out, std::int16_t index, const std::uint8_t* param) {
    std::fprintf(out, "Pattern%02d:   Tact=%s  Length=%02d\n", index, tact_text(param[PatternParam::tact]),
                 param[PatternParam::length]);
}

}  // namespace sty
