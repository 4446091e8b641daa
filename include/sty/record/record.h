// The records of a style file: where each field lies in its bytes, a plain
// value type holding every bit of it, and a decode/encode pair between the
// two. encode(decode(bytes)) gives the same bytes back for every byte
// pattern: bits that the keyboard does not interpret are kept in the value.
// Multi-byte fields are little-endian. Nothing here reads a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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
    static constexpr std::size_t note_retrigger = 13;   // bits 2-5: BASS, ACC1, ACC2, ACC3
    static constexpr std::size_t wrap_around = 14;      // 4 bytes: point minus 1, BASS to ACC3
    static constexpr std::size_t tension = 18;          // bits 3-5: ACC1, ACC2, ACC3
    static constexpr std::size_t middle = 19;           // 19 bytes, not interpreted
    static constexpr std::size_t middle_size = 19;
    static constexpr std::size_t track_sounds = 38;     // 6 TrackSound records
    static constexpr std::size_t chordvar_params = 62;  // 36 ChordVarParam records
    static constexpr std::size_t element_tables = 134;  // 10 ElementTable records
    static constexpr std::size_t pattern_params = 334;  // 100 PatternParam records
    static constexpr std::size_t offset_table = 534;    // 317 16-bit offsets
    static constexpr std::size_t size = 1168;

    static constexpr int part_count = 6;
    static constexpr int chordvar_count = 36;
    static constexpr int element_count = 10;
    static constexpr int pattern_count = 100;
    static constexpr int wrap_around_count = 4;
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
    static constexpr std::size_t first_pattern = 216;
    static constexpr std::size_t end_offset = 316;
    static constexpr std::size_t word_count = 317;
    static constexpr std::size_t run_count = 316;
    static constexpr std::size_t size = 2 * word_count;
    static constexpr int chord_sequence_count = 216;
    static constexpr int pattern_count = 100;
};

// One 4-byte event. Word A is bytes 0 and 1, word B bytes 2 and 3. The high
// nibble of byte 1 gives the kind; any other record with bit 7 of byte 1 set
// is a note.
struct SeqEvent {
    static constexpr std::size_t word_a = 0;
    static constexpr std::size_t kind_byte = 1;
    static constexpr std::size_t word_b = 2;
    static constexpr std::size_t size = 4;
};

// Numbering shared by the block and the offset table: six chord sequences
// (one per part) for each chord variation.
inline constexpr int parts_per_chord_variation = 6;

// Decoded values.

struct FileHeader {
    std::array<std::uint8_t, 4> magic{};
    std::array<std::uint8_t, StyleFileHeader::reserved_size> reserved{};
    std::int32_t name_list_offset = 0;
    std::int32_t name_list_size = 0;
    std::int32_t style_table_offset = 0;
    std::int32_t style_table_size = 0;
    bool operator==(const FileHeader&) const = default;
};

struct StyleName {
    std::array<std::uint8_t, StyleNameEntry::size> bytes{};
    bool operator==(const StyleName&) const = default;
};

struct TableEntry {
    std::array<std::uint8_t, 3> ramadr{};  // in file order
    std::int8_t type = 0;
    std::uint16_t len = 0;
    bool operator==(const TableEntry&) const = default;
};

struct PartSound {
    std::uint16_t instr = 0;  // program word, as program_text takes it
    std::uint8_t volume = 0;
    std::uint8_t pan = 0;
    bool operator==(const PartSound&) const = default;
};

// Units and rules of the stored values, for every output to ask.

// The stored tempo byte plus this is the tempo in quarter notes per minute.
inline constexpr int tempo_base = 30;

// A program word's bank bits (6, 8 and 9), and their value for the drum kits
// Dr1 to Dr8.
inline constexpr std::uint16_t program_bank_bits = 0x340;
inline constexpr std::uint16_t drum_kit_bank = 0x200;
constexpr bool is_drum_kit(std::uint16_t program) {
    return (program & program_bank_bits) == drum_kit_bank;
}

// The time signature of a time-signature code: codes 16 to 24 count
// quarters (1/4 to 9/4), 32 to 47 eighths, 48 to 63 sixteenths; every other
// code names none, and then numerator is 0.
struct TimeSignature {
    std::uint8_t numerator = 0;
    std::uint8_t denominator = 0;
    bool operator==(const TimeSignature&) const = default;
};
TimeSignature time_signature(std::uint8_t code);

struct ChordVariation {
    std::uint8_t key = 0;  // as key_text takes it
    std::uint8_t length = 0;
    bool operator==(const ChordVariation&) const = default;
};

struct PatternSetting {
    std::uint8_t tact = 0;  // the whole byte, as tact_text takes it
    std::uint8_t length = 0;
    bool operator==(const PatternSetting&) const = default;
};

// A switch byte: one bit per part that can be switched, the other bits kept
// in place as they stand.
struct PartSwitches {
    bool bass = false;  // bit 2, a switch of the note retrigger byte only
    bool acc1 = false;  // bit 3
    bool acc2 = false;  // bit 4
    bool acc3 = false;  // bit 5
    std::uint8_t other_bits = 0;
    bool operator==(const PartSwitches&) const = default;
};

// The switch bits of the two switch bytes.
inline constexpr std::uint8_t note_retrigger_switches = 0x3C;  // BASS, ACC1, ACC2, ACC3
inline constexpr std::uint8_t tension_switches = 0x38;         // ACC1, ACC2, ACC3

struct OffsetWords {
    std::array<std::uint16_t, OffsetTable::word_count> words{};
    bool operator==(const OffsetWords&) const = default;
};

// The parameter block without its offset table.
struct StyleParameters {
    std::array<std::uint8_t, StyleBlock::head_size> head{};
    std::uint8_t author = 0;
    std::uint8_t tempo = 0;        // as stored: the tempo minus 30
    std::uint8_t tact = 0;         // bits 0-6 of byte 12
    bool low_resolution = false;   // bit 7 of byte 12
    PartSwitches note_retrigger;
    std::array<std::uint8_t, StyleBlock::wrap_around_count> wrap_around{};  // as stored: point minus 1
    PartSwitches tension;
    std::array<std::uint8_t, StyleBlock::middle_size> middle{};
    std::array<PartSound, StyleBlock::part_count> sounds{};
    std::array<ChordVariation, StyleBlock::chordvar_count> chord_variations{};
    std::array<std::array<std::uint8_t, ElementTable::value_count>, StyleBlock::element_count> element_tables{};
    std::array<PatternSetting, StyleBlock::pattern_count> patterns{};
    bool operator==(const StyleParameters&) const = default;
};

struct StyleBlockValue {
    StyleParameters parameters;
    OffsetWords offsets;
    bool operator==(const StyleBlockValue&) const = default;
};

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

// One event with its fields by kind. Fields a kind does not have stay 0;
// spare holds the bits of word A that the kind ignores, in place.
struct Event {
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
    bool operator==(const Event&) const = default;
};

// Codecs. Each decode reads exactly the record's size from bytes; each
// encode writes exactly that many.
FileHeader decode_file_header(const std::uint8_t* bytes);
void encode_file_header(const FileHeader& header, std::uint8_t* bytes);
bool has_file_magic(const FileHeader& header);

StyleName decode_style_name(const std::uint8_t* bytes);
void encode_style_name(const StyleName& name, std::uint8_t* bytes);

TableEntry decode_table_entry(const std::uint8_t* bytes);
void encode_table_entry(const TableEntry& entry, std::uint8_t* bytes);

PartSound decode_part_sound(const std::uint8_t* bytes);
void encode_part_sound(const PartSound& sound, std::uint8_t* bytes);

ChordVariation decode_chord_variation(const std::uint8_t* bytes);
void encode_chord_variation(const ChordVariation& variation, std::uint8_t* bytes);

PatternSetting decode_pattern_setting(const std::uint8_t* bytes);
void encode_pattern_setting(const PatternSetting& setting, std::uint8_t* bytes);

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

Event decode_event(const std::uint8_t* bytes);
void encode_event(const Event& event, std::uint8_t* bytes);

// Rules of the offset table.

// The length of run k (0 to 315): word k + 1 minus word k, modulo 65536.
std::uint16_t run_length(const OffsetWords& offsets, std::size_t k);

// Word k is marked when it is smaller than the word before it in the
// table's order; word 0 never is.
bool offset_out_of_order(const OffsetWords& offsets, std::size_t k);

}  // namespace sty
