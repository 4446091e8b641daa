// The records of a style file: where each field lies in its bytes, a plain
// value type holding every bit of it, and a decode/encode pair between the
// two. encode(decode(bytes)) gives the same bytes back for every byte
// pattern: bits that the keyboard does not interpret are kept in the value.
// Multi-byte fields are little-endian. Nothing here reads a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <sty/record/units.h>

namespace sty {

// The four uppercase letters every header of the keyboard's files begins with.
inline constexpr char file_magic[] = "KORG";
inline constexpr std::size_t file_magic_length = sizeof file_magic - 1;

// Layouts: byte offsets of the fields from the record's first byte.

// The header at file position 0. Directory fields are signed 32-bit;
// bytes 4 to 15 are not interpreted.
struct StyleFileHeader {
    static constexpr std::size_t magic = 0;
    static constexpr std::size_t reserved = 4;
    static constexpr std::size_t reserved_size = 12;
    static constexpr std::size_t name_list_offset = 16;
    static constexpr std::size_t name_list_size = 20;
    static constexpr std::size_t style_table_offset = 24;
    static constexpr std::size_t style_table_size = 28;
    static constexpr std::size_t size = 32;
};

// One name of the name list: ten characters, no terminator in the file; a
// zero byte ends the name early. In memory a terminator follows.
struct StyleNameEntry {
    static constexpr std::size_t name = 0;
    static constexpr std::size_t size = 10;
    static constexpr std::size_t buffer_size = size + 1;
};

// One entry of the style table: the style's RAM address (three bytes, shown
// in the order 1, 2, 0), its type (signed 8-bit) and the byte length of its
// data in the file (unsigned 16-bit), which alone places the styles.
struct StyleTableEntry {
    static constexpr std::size_t ramadr = 0;
    static constexpr std::size_t type = 3;
    static constexpr std::size_t len = 4;
    static constexpr std::size_t size = 6;
};

// A style's fixed parameter block. Every field is an unsigned byte unless its
// record says otherwise. Bytes 0 to 9 and 19 to 37 are not interpreted.
struct StyleBlock {
    static constexpr std::size_t head = 0;              // 10 bytes, not interpreted
    static constexpr std::size_t head_size = 10;
    static constexpr std::size_t author = 10;           // 0 user, 1 built in, 2 card
    static constexpr std::size_t tempo = 11;            // tempo minus 30
    static constexpr std::size_t tact = 12;             // bits 0-6 time signature, bit 7 resolution
    static constexpr std::size_t note_retrigger = 13;   // note_retrigger_switches: BASS, ACC1, ACC2, ACC3
    static constexpr std::size_t wrap_around = 14;      // 4 bytes: point minus 1, BASS to ACC3
    static constexpr std::size_t tension = 18;          // tension_switches: ACC1, ACC2, ACC3
    static constexpr std::size_t middle = 19;           // 19 bytes, not interpreted
    static constexpr std::size_t middle_size = 19;
    static constexpr std::size_t track_sounds = 38;     // 6 TrackSound records
    static constexpr std::size_t chordvar_params = 62;  // 36 ChordVarParam records
    static constexpr std::size_t element_tables = 134;  // 10 ElementTable records
    static constexpr std::size_t pattern_params = 334;  // 100 PatternParam records
    static constexpr std::size_t offset_table = 534;    // 317 16-bit offsets
    static constexpr std::size_t size = 1168;

    static constexpr int part_count = sty::part_count;
    static constexpr int chordvar_count = chord_variation_count;
    static constexpr int element_count = sty::element_count;
    static constexpr int pattern_count = sty::pattern_count;
    static constexpr int wrap_around_count = 4;

    // The time signature byte: a time-signature code, and the resolution.
    static constexpr std::uint8_t tact_code_bits = 0x7F;
    static constexpr std::uint8_t low_resolution_bit = 0x80;
};

// The sound of one part: program word, volume and pan.
struct TrackSound {
    static constexpr std::size_t instr = 0;
    static constexpr std::size_t volume = 2;
    static constexpr std::size_t pan = 3;
    static constexpr std::size_t size = 4;
};

// One chord variation: its key (bits 1-7 key note, bit 0 minor) and length.
struct ChordVarParam {
    static constexpr std::size_t key = 0;
    static constexpr std::size_t length = 1;
    static constexpr std::size_t size = 2;
};

// Twenty one-byte values per style element, shown as value plus 1.
struct ElementTable {
    static constexpr std::size_t values = 0;
    static constexpr std::size_t value_count = 20;
    static constexpr std::size_t size = 20;
};

// One pattern: its time-signature code and length.
struct PatternParam {
    static constexpr std::size_t tact = 0;
    static constexpr std::size_t length = 1;
    static constexpr std::size_t size = 2;
};

// The offset table: 317 unsigned 16-bit words, relative to the block's first
// byte. Run k starts at word k and ends at word k + 1, so a decreasing offset
// wraps and its run reads on for up to 65535 bytes.
struct OffsetTable {
    static constexpr std::size_t first_chord_sequence = 0;
    static constexpr std::size_t first_pattern = run_word(RunKind::pattern, 0);
    static constexpr std::size_t end_offset = run_word(RunKind::pattern, sty::pattern_count);
    static constexpr std::size_t word_count = end_offset + 1;
    static constexpr std::size_t run_count = end_offset;
    static constexpr std::size_t size = 2 * word_count;
    static constexpr int chord_sequence_count = sty::chord_sequence_count;
    static constexpr int pattern_count = sty::pattern_count;
};
static_assert(OffsetTable::first_pattern == 216 && OffsetTable::word_count == 317);

// One 4-byte event. Word A is bytes 0 and 1, word B bytes 2 and 3. The high
// nibble of byte 1 gives the kind; any other record with bit 7 of byte 1 set
// is a note.
struct SeqEvent {
    static constexpr std::size_t word_a = 0;
    static constexpr std::size_t kind_byte = 1;
    static constexpr std::size_t word_b = 2;
    static constexpr std::size_t data1 = 2;  // byte 2: pitch, controller, poly; a measure's pattern
    static constexpr std::size_t data2 = 3;  // byte 3: pitch, controller, poly; a measure's flags
    static constexpr std::size_t size = 4;

    // Byte 1: the note flag, or the kind code in bits 4-6 (kind_code).
    static constexpr std::uint8_t note_flag = 0x80;
    static constexpr std::uint8_t kind_bits = 0xF0;
    static constexpr int kind_shift = 4;
    // Word A.
    static constexpr std::uint16_t tick_bits = 0x01FF;      // bits 0-8: the position in ticks
    static constexpr std::uint16_t measure_bits = 0x03FF;   // bits 0-9: a measure's number from 0
    static constexpr std::uint16_t low_twelve_bits = 0x0FFF;  // bits 0-11: all below the kind
    static constexpr int velocity_shift = 9;                // bits 9-14: a note's half velocity
    static constexpr std::uint16_t velocity_bits = 0x3F;
    static constexpr int kind_spare_shift = 9;              // bits 9-11 of pitch to poly
    static constexpr std::uint16_t kind_spare_bits = 0x7;
    static constexpr int measure_spare_shift = 10;          // bits 10-11 of a measure
    static constexpr std::uint16_t measure_spare_bits = 0x3;
    // Word B of a note: bits 0-8 the duration in ticks (tick_bits), bits
    // 9-15 the note number.
    static constexpr int note_shift = 9;
    // Byte 3 of a measure.
    static constexpr std::uint8_t measure_tact_bits = 0x3F;
    static constexpr std::uint8_t measure_start_flag = 0x40;
    static constexpr std::uint8_t measure_pattern_flag = 0x80;
};

// Decoded values.

struct StyleFileHeaderValue {
    std::array<std::uint8_t, 4> magic{};
    std::array<std::uint8_t, StyleFileHeader::reserved_size> reserved{};
    std::int32_t name_list_offset = 0;
    std::int32_t name_list_size = 0;
    std::int32_t style_table_offset = 0;
    std::int32_t style_table_size = 0;
    bool operator==(const StyleFileHeaderValue&) const = default;
};

struct StyleNameEntryValue {
    std::array<std::uint8_t, StyleNameEntry::size> bytes{};
    bool operator==(const StyleNameEntryValue&) const = default;
};

struct StyleTableEntryValue {
    std::array<std::uint8_t, 3> ramadr{};  // in file order
    std::int8_t type = 0;
    std::uint16_t len = 0;
    bool operator==(const StyleTableEntryValue&) const = default;
};

struct TrackSoundValue {
    std::uint16_t instr = 0;  // program word, as program_text takes it
    std::uint8_t volume = 0;
    std::uint8_t pan = 0;
    bool operator==(const TrackSoundValue&) const = default;
};

struct ChordVarParamValue {
    std::uint8_t key = 0;  // as key_text takes it
    std::uint8_t length = 0;
    bool operator==(const ChordVarParamValue&) const = default;
};

struct PatternParamValue {
    std::uint8_t tact = 0;  // the whole byte, as tact_text takes it
    std::uint8_t length = 0;
    bool operator==(const PatternParamValue&) const = default;
};

// A switch byte: one bit per part that can be switched (part_switch), the
// other bits kept in place as they stand.
struct PartSwitches {
    bool bass = false;  // bass_switch, a switch of the note retrigger byte only
    bool acc1 = false;  // acc1_switch
    bool acc2 = false;  // acc2_switch
    bool acc3 = false;  // acc3_switch
    std::uint8_t other_bits = 0;
    bool operator==(const PartSwitches&) const = default;
};

struct OffsetWords {
    std::array<std::uint16_t, OffsetTable::word_count> words{};
    bool operator==(const OffsetWords&) const = default;
};

// The parameter block without its offset table.
struct StyleParameters {
    std::array<std::uint8_t, StyleBlock::head_size> head{};
    std::uint8_t author = 0;
    std::uint8_t tempo = 0;        // as stored: shown_tempo gives the tempo
    std::uint8_t tact = 0;         // bits 0-6 of byte 12
    bool low_resolution = false;   // bit 7 of byte 12
    PartSwitches note_retrigger;
    std::array<std::uint8_t, StyleBlock::wrap_around_count> wrap_around{};  // as stored: point minus 1
    PartSwitches tension;
    std::array<std::uint8_t, StyleBlock::middle_size> middle{};
    std::array<TrackSoundValue, StyleBlock::part_count> sounds{};
    std::array<ChordVarParamValue, StyleBlock::chordvar_count> chord_variations{};
    std::array<std::array<std::uint8_t, ElementTable::value_count>, StyleBlock::element_count> element_tables{};
    std::array<PatternParamValue, StyleBlock::pattern_count> patterns{};
    bool operator==(const StyleParameters&) const = default;
};

struct StyleBlockValue {
    StyleParameters parameters;
    OffsetWords offsets;
    bool operator==(const StyleBlockValue&) const = default;
};

// The kinds of event, numbered by the kind code of byte 1 (its high nibble)
// below the note flag.
enum class EventKind : std::uint8_t {
    other,       // byte 1 from 0x00 to 0x0F: no meaning of its own
    pitch,       // 0x10
    aftertouch,  // 0x20
    program,     // 0x30
    controller,  // 0x40
    poly,        // 0x50
    measure,     // 0x60
    end_track,   // 0x70
    note,        // bit 7 of byte 1 set
};

// The fields of an event's bytes, read in place: for the codecs and for the
// outputs that read events straight from the file.
constexpr EventKind event_kind(std::uint8_t byte1) {
    return (byte1 & SeqEvent::note_flag) != 0 ? EventKind::note : static_cast<EventKind>(byte1 >> SeqEvent::kind_shift);
}
static_assert(event_kind(0x70) == EventKind::end_track && event_kind(0x0F) == EventKind::other);

// The kind bits of byte 1 of each kind but a note: byte 1 & SeqEvent::kind_bits.
constexpr std::uint8_t kind_code(EventKind kind) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(kind) << SeqEvent::kind_shift);
}

// A position in ticks (every kind but a measure and end track), a note's
// duration: bits 0-8 of the word.
constexpr std::uint16_t event_ticks(std::uint16_t word) { return word & SeqEvent::tick_bits; }
constexpr std::uint8_t note_stored_velocity(std::uint16_t word_a) {
    return static_cast<std::uint8_t>((word_a >> SeqEvent::velocity_shift) & SeqEvent::velocity_bits);
}
constexpr std::uint8_t note_number(std::uint16_t word_b) {
    return static_cast<std::uint8_t>(word_b >> SeqEvent::note_shift);
}
constexpr std::uint16_t measure_number(std::uint16_t word_a) { return word_a & SeqEvent::measure_bits; }
constexpr std::uint8_t measure_tact(std::uint8_t flags) { return flags & SeqEvent::measure_tact_bits; }
constexpr bool measure_starts(std::uint8_t flags) { return (flags & SeqEvent::measure_start_flag) != 0; }
constexpr bool measure_has_pattern(std::uint8_t flags) { return (flags & SeqEvent::measure_pattern_flag) != 0; }

// One event with its fields by kind. Fields a kind does not have stay 0;
// spare holds the bits of word A that the kind ignores, in place.
struct SeqEventValue {
    EventKind kind = EventKind::other;
    std::uint16_t tick = 0;      // note, pitch to poly: word A bits 0-8
    std::uint16_t measure = 0;   // measure: word A bits 0-9, counted from 0
    std::uint16_t spare = 0;     // pitch to poly: bits 9-11; measure: bits 10-11; end track, other: bits 0-11
    std::uint8_t velocity = 0;   // note: half the velocity the dump shows, word A bits 9-14
    std::uint16_t duration = 0;  // note: word B bits 0-8
    std::uint8_t note = 0;       // note: word B bits 9-15
    std::uint8_t data1 = 0;      // pitch, controller, poly: byte 2; measure: the pattern number
    std::uint8_t data2 = 0;      // pitch, controller, poly: byte 3
    std::uint16_t value = 0;     // aftertouch, program, end track, other: word B
    std::uint8_t tact = 0;       // measure: byte 3 bits 0-5
    bool start = false;          // measure: byte 3 bit 6
    bool has_pattern = false;    // measure: byte 3 bit 7
    bool operator==(const SeqEventValue&) const = default;
};

// Codecs. Each decode reads exactly the record's size from bytes; each
// encode writes exactly that many.
StyleFileHeaderValue decode_file_header(const std::uint8_t* bytes);
void encode_file_header(const StyleFileHeaderValue& header, std::uint8_t* bytes);
bool has_file_magic(const StyleFileHeaderValue& header);
// The same test on the first file_magic_length bytes of a header as stored.
bool starts_with_file_magic(const std::uint8_t* bytes);

StyleNameEntryValue decode_style_name(const std::uint8_t* bytes);
void encode_style_name(const StyleNameEntryValue& name, std::uint8_t* bytes);

StyleTableEntryValue decode_table_entry(const std::uint8_t* bytes);
void encode_table_entry(const StyleTableEntryValue& entry, std::uint8_t* bytes);

TrackSoundValue decode_part_sound(const std::uint8_t* bytes);
void encode_part_sound(const TrackSoundValue& sound, std::uint8_t* bytes);

ChordVarParamValue decode_chord_variation(const std::uint8_t* bytes);
void encode_chord_variation(const ChordVarParamValue& variation, std::uint8_t* bytes);

PatternParamValue decode_pattern_setting(const std::uint8_t* bytes);
void encode_pattern_setting(const PatternParamValue& setting, std::uint8_t* bytes);

// switch_bits is note_retrigger_switches or tension_switches; every other
// bit goes to other_bits.
PartSwitches decode_part_switches(std::uint8_t byte, std::uint8_t switch_bits);
std::uint8_t encode_part_switches(const PartSwitches& switches);

OffsetWords decode_offset_words(const std::uint8_t* bytes);  // OffsetTable::size bytes
void encode_offset_words(const OffsetWords& offsets, std::uint8_t* bytes);

StyleParameters decode_style_parameters(const std::uint8_t* block);  // the first 534 bytes
void encode_style_parameters(const StyleParameters& parameters, std::uint8_t* block);

StyleBlockValue decode_style_block(const std::uint8_t* block);  // StyleBlock::size bytes
void encode_style_block(const StyleBlockValue& block, std::uint8_t* bytes);

SeqEventValue decode_event(const std::uint8_t* bytes);
void encode_event(const SeqEventValue& event, std::uint8_t* bytes);

// Rules of the offset table.

// The length of run k (0 to 315): word k + 1 minus word k, modulo 65536.
std::uint16_t run_length(const OffsetWords& offsets, std::size_t k);

// Word k is marked when it is smaller than the word before it in the
// table's order; word 0 never is.
bool offset_out_of_order(const OffsetWords& offsets, std::size_t k);

}  // namespace sty
