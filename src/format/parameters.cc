// Formatters for further keyboard parameters: multisounds, effects, modulation,
// waveforms, keyboard and operating modes, tracks, chords and tensions, and
// program and style numbers in their short forms.
#include <cstddef>

#include "format/writers.h"
#include <sty/format/format.h>

namespace sty {

namespace {

// A name for a value that is not simply an index into a dense table.
struct NamedValue {
    std::int16_t value;
    const char* name;
};

template <std::size_t N>
const char* lookup_name(const NamedValue (&table)[N], std::int16_t value, const char* fallback) {
    for (const NamedValue& entry : table) {
        if (entry.value == value) return entry.name;
    }
    return fallback;
}

template <std::size_t N>
const char* index_name(const char* const (&table)[N], std::int16_t value, const char* fallback) {
    if (value < 0 || static_cast<std::size_t>(value) >= N || table[value] == nullptr) {
        return fallback;
    }
    return table[value];
}

constexpr NamedValue multisound_names[] = {
    {0, "A.Piano 1"}, {11, "PianoPad 1"}, {16, "HarpsicdLP"}, {222, "Tap 1"}};

constexpr NamedValue effect_names[] = {
    {1, "Hall"}, {17, "MultiTap Dly2"}, {28, "Exiter"}, {34, "Rotary Speaker"},
    {38, "Chorus-Delay"}};

constexpr const char* wave_names[] = {"TRIANGLE", "SAW UP", "SAW DOWN", "RANDOM"};

constexpr const char* mod_source_names[] = {"NONE",   "JS UP",  "JS DWN", "AFTT",
                                            "PEDAL1", "PEDAL2", "VDA EG"};

constexpr const char* keyboard_mode_names[] = {"SINGLE", "LAYER", "SPLIT", "M. DRUMS"};

constexpr const char* scan_names[] = {"OFF", "LOWER", "UPPER", "FULL"};

constexpr const char* low_high_names[4] = {"OFF", "LOW", "HIGH", "ALL"};

constexpr const char* int_ext_names[4] = {"OFF", "INT", "EXT", "BOTH"};

constexpr const char* chord_type_names[] = {
    "-",    "Maj", "6",    "M7", "M7b5", "sus4", "sus2",  "M7sus4", "m",   "m6",   "m7",
    "m7b5", "mM7", "7",    "7b5", "7sus4", "dim", "dimM7", "aug",   "aug7", "augM7"};

// Tension names by bit, bit 0 first; each ends in a blank.
constexpr const char* tension_names[7] = {"b9 ", "9 ", "#9 ", "11 ", "#11 ", "b13 ", "13 "};

constexpr const char* track_names[] = {
    "KBD TRACK",     "CTRL TRACK",    "CHORD TRACK",   "??? TRACK",     "??? TRACK",
    "??? TRACK",     "??? TRACK",     "??? TRACK",     "EXTRA TRACK 1", "EXTRA TRACK 2",
    "EXTRA TRACK 3", "EXTRA TRACK 4", "EXTRA TRACK 5", "EXTRA TRACK 6", "EXTRA TRACK 7",
    "EXTRA TRACK 8", "TEMPO TRACK"};

// Operating modes; the gaps are modes without a name, shown as their number.
constexpr const char* mode_names[] = {nullptr,      nullptr,       "PROGRAM", "EDIT PROGRAM",
                                      "GLOBAL",     nullptr,       "SONG",    nullptr,
                                      "DISK",       "EDIT STYLE",  "ARRANGEMENT",
                                      "BACKING SEQUENCE"};

char cd_pair_buffer[9] = "C=?  D=?";
char ex_buffer[4] = "EX?";
char paged_program_buffer[4] = "Dxx";
char style_number_buffer[4];
char tension_buffer[30];
char chord_buffer[40];
char digit_pair_buffer[3];
char mode_buffer[8];  // "-32768" and the terminator

// Two digits of a program or style number on the keyboard's 8 x 8 grid: the
// tens digit from bits 3 to 5, the units digit from bits 0 to 2.
void write_grid_digits(char* out, int w) {
    out[0] = char_at('1', (w / 8) % 8);
    out[1] = char_at('1', w % 8);
}

}  // namespace

const char* cd_pair_text(std::int16_t first, std::int16_t second, std::int16_t swap) {
    // Values 10 to 15 show as the characters after '9', not as letters.
    const char first_char = char_at('0', first & 0x0F);
    const char second_char = char_at('0', second & 0x0F);
    cd_pair_buffer[2] = swap != 0 ? second_char : first_char;
    cd_pair_buffer[7] = swap != 0 ? first_char : second_char;
    return cd_pair_buffer;
}

const char* cd_byte_text(std::int16_t value, std::int16_t swap) {
    return cd_pair_text(static_cast<std::int16_t>((value >> 4) & 0x0F),
                        static_cast<std::int16_t>(value & 0x0F), swap);
}

const char* multisound_text(std::int16_t number) {
    return lookup_name(multisound_names, number, "Multi???");
}

const char* low_high_text(std::int16_t value, std::int16_t upper) {
    const int field = (upper != 0 ? value >> 4 : value) & 3;
    return low_high_names[field];
}

char bit_pair_char(std::int16_t value, std::int16_t n) {
    // Only the low byte counts; a bit number outside it reads as clear.
    const unsigned low_byte = static_cast<std::uint8_t>(value);
    const auto bit = [low_byte](int k) { return k >= 0 && k < 8 && ((low_byte >> k) & 1u) != 0; };
    const bool lower = bit(n);
    const bool upper = bit(n + 4);
    if (lower) return upper ? '-' : '+';
    return upper ? '?' : '0';
}

const char* sync_text(std::int16_t flag) {
    return flag != 0 ? "SYNC" : "OFF ";
}

const char* wave_text(std::int16_t number) {
    return index_name(wave_names, number, "WAVE???");
}

const char* effect_text(std::int16_t number) {
    return lookup_name(effect_names, number, "FX???");
}

const char* mod_source_text(std::int16_t number) {
    return index_name(mod_source_names, number, "MOD???");
}

const char* ex_text(std::int16_t number) {
    if (number == 0) return "---";
    if (number == 7) return "SLF";
    if (number < 1 || number > 6) return "???";
    ex_buffer[2] = char_at('0', number);
    return ex_buffer;
}

const char* int_ext_text(std::int16_t value) {
    if ((value & 4) != 0) return "MUTE";
    return int_ext_names[value & 3];
}

const char* paged_program_text(std::int16_t value, std::int16_t flags) {
    // With bit 7 of the flags set: drum kits 1 to 6 at 128, banks A and B
    // below, bank C from 134; otherwise drum kits 7 and 8 at 64 and bank D.
    char* out = paged_program_buffer;
    if ((flags & 0x80) != 0) {
        if (value >= 128 && value <= 133) {
            out[0] = 'D';
            out[1] = 'r';
            out[2] = char_at('1', value - 128);
        } else if (value < 64) {
            out[0] = 'A';
            write_grid_digits(out + 1, value);
        } else if (value < 128) {
            out[0] = 'B';
            write_grid_digits(out + 1, value - 64);
        } else {
            out[0] = 'C';
            write_grid_digits(out + 1, value - 134);
        }
    } else if (value == 64 || value == 65) {
        out[0] = 'D';
        out[1] = 'r';
        out[2] = char_at('7', value - 64);
    } else {
        out[0] = 'D';
        write_grid_digits(out + 1, value);
    }
    return paged_program_buffer;
}

const char* style_number_text(std::int16_t value) {
    // P11 to P68 preset styles, U1 to U4 user styles, C1 to C4 card styles,
    // D11 to D68 disk styles.
    char* out = style_number_buffer;
    if (value < 0) {
        out[0] = 'U';
        out[1] = char_at('\0', value + 1);
        out[2] = '\0';
    } else if (value <= 47) {
        out[0] = 'P';
        out[1] = char_at('1', value / 8);
        out[2] = char_at('1', value % 8);
        out[3] = '\0';
    } else if (value <= 51) {
        out[0] = 'U';
        out[1] = char_at('1', value - 48);
        out[2] = '\0';
    } else if (value <= 55) {
        out[0] = 'C';
        out[1] = char_at('1', value - 52);
        out[2] = '\0';
    } else if (value <= 103) {
        const int w = value - 56;
        out[0] = 'D';
        out[1] = char_at('1', w / 8);
        out[2] = char_at('1', w % 8);
        out[3] = '\0';
    } else {
        return "style??";
    }
    return style_number_buffer;
}

const char* keyboard_mode_text(std::int16_t number) {
    return index_name(keyboard_mode_names, number, "???");
}

const char* chord_type_text(std::int16_t number) {
    return index_name(chord_type_names, number, "Chord???");
}

const char* tension_text(std::int16_t bits) {
    char* out = tension_buffer;
    *out = '\0';
    for (int bit = 0; bit < 7; ++bit) {
        if ((bits & (1 << bit)) != 0) out = write_text(out, tension_names[bit]);
    }
    return tension_buffer;
}

const char* chord_text(std::int16_t type, std::int16_t tensions, std::int16_t bass,
                       std::int16_t root) {
    return chord_text_in(type, tensions, bass, root, NoteNaming::german);
}

const char* chord_text_in(std::int16_t type, std::int16_t tensions, std::int16_t bass,
                          std::int16_t root, NoteNaming naming) {
    // Root, type, tensions, then the bass note behind a slash. The root is
    // copied out before the bass note is named, since both use note_text's
    // one buffer.
    const char* tension = tension_text(tensions);
    const char* type_name = chord_type_text(type);
    char* out = write_text(chord_buffer, note_text_in(root, naming));
    *out++ = ' ';
    out = write_text(out, type_name);
    *out++ = ' ';
    out = write_text(out, tension);
    *out++ = ' ';
    *out++ = '/';
    write_text(out, note_text_in(bass, naming));
    return chord_buffer;
}

const char* digit_pair_text(std::int16_t value) {
    // The first digit is not reduced to the grid: from 64 on it runs on past '8'.
    digit_pair_buffer[0] = char_at('1', value / 8);
    digit_pair_buffer[1] = char_at('1', value % 8);
    digit_pair_buffer[2] = '\0';
    return digit_pair_buffer;
}

const char* scan_text(std::int16_t number) {
    return index_name(scan_names, number, "scan???");
}

const char* program_bytes_text(std::int16_t low, std::int16_t high) {
    // low + 256 * high in 16 bits: the high part's bits above 7 drop out and
    // a low part above 255 carries into the high byte.
    const auto word = static_cast<std::uint16_t>(static_cast<std::uint16_t>(low) +
                                                 256u * (static_cast<unsigned>(high) & 0xFFu));
    return program_text(static_cast<std::int16_t>(word));
}

const char* track_text(std::int16_t number) {
    return index_name(track_names, number, "??? TRACK");
}

const char* mode_text(std::int16_t number) {
    const char* name = index_name(mode_names, number, nullptr);
    if (name != nullptr) return name;
    *write_decimal(mode_buffer, number) = '\0';
    return mode_buffer;
}

}  // namespace sty
