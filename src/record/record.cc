/*
 * Converts the structures of a style file between raw bytes and plain value structs, with a
 * decoder and an encoder that mirror each other for every layout. The functions take a pointer to
 * the start of their own structure and find fields by adding layout offsets; none gets a length,
 * so the caller must have made sure that the whole structure fits. Larger layouts are built from
 * smaller ones: a style block is its parameters plus its offset words, and the parameters go
 * through the sound, chord variation, pattern and switch functions. Nothing is shared between
 * calls. Values are carried as they stand, and judging them is left to separate tests such as
 * has_file_magic and offset_out_of_order.
 */
#include <sty/record/record.h>

#include <algorithm>

#include "record/bytes.h"

namespace sty {

namespace {

// N appears only in the return type, so the caller has to name it; exactly N bytes must be
// readable. The result is a copy and does not depend on the buffer afterwards.
template <std::size_t N>
std::array<std::uint8_t, N> bytes_at(const std::uint8_t* bytes) {
    std::array<std::uint8_t, N> copy{};
    std::copy_n(bytes, N, copy.begin());
    return copy;
}

// N is deduced from the array, so the number of bytes written follows the value's own field and
// cannot disagree with it.
template <std::size_t N>
void put_bytes(const std::array<std::uint8_t, N>& values, std::uint8_t* bytes) {
    std::copy(values.begin(), values.end(), bytes);
}

// The low byte comes first, as in the record: 0x34 and 0x12 give 0x1234.
std::uint16_t word_of(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint16_t>(low | (high << 8));
}

// The kind code of the kinds that have one, in place in word A.
std::uint16_t kind_nibble(EventKind kind) {
    // The shift by 8 lifts the code into the high byte of the word, which encode_event stores as
    // the event's second byte.
    return static_cast<std::uint16_t>(kind_code(kind) << 8);
}

}  // namespace

// The magic is copied, not tested. Offsets and sizes are signed and unchecked: four bytes of 0xFF
// come out as -1, so a range check is due before they are used as positions.
StyleFileHeaderValue decode_file_header(const std::uint8_t* bytes) {
    StyleFileHeaderValue header;
    header.magic = bytes_at<4>(bytes + StyleFileHeader::magic);
    header.reserved = bytes_at<StyleFileHeader::reserved_size>(bytes + StyleFileHeader::reserved);
    header.name_list_offset = read_i32le(bytes + StyleFileHeader::name_list_offset);
    header.name_list_size = read_i32le(bytes + StyleFileHeader::name_list_size);
    header.style_table_offset = read_i32le(bytes + StyleFileHeader::style_table_offset);
    header.style_table_size = read_i32le(bytes + StyleFileHeader::style_table_size);
    return header;
}

// Writes the magic that the value holds, not the file_magic constant, so a decoded header goes
// back with the magic it came with.
void encode_file_header(const StyleFileHeaderValue& header, std::uint8_t* bytes) {
    put_bytes(header.magic, bytes + StyleFileHeader::magic);
    put_bytes(header.reserved, bytes + StyleFileHeader::reserved);
    write_i32le(bytes + StyleFileHeader::name_list_offset, header.name_list_offset);
    write_i32le(bytes + StyleFileHeader::name_list_size, header.name_list_size);
    write_i32le(bytes + StyleFileHeader::style_table_offset, header.style_table_offset);
    write_i32le(bytes + StyleFileHeader::style_table_size, header.style_table_size);
}

// Reads file_magic_length bytes, so a shorter input must be ruled out before the call.
bool starts_with_file_magic(const std::uint8_t* bytes) {
    return std::equal(bytes, bytes + file_magic_length, file_magic);
}

// The comparison runs over the header's four-byte array, so file_magic_length must not exceed 4.
bool has_file_magic(const StyleFileHeaderValue& header) {
    return starts_with_file_magic(header.magic.data());
}

// The entry is kept whole as raw bytes: no padding is trimmed and no character converted, so
// encoding gives the same bytes back.
StyleNameEntryValue decode_style_name(const std::uint8_t* bytes) {
    return {bytes_at<StyleNameEntry::size>(bytes)};
}

void encode_style_name(const StyleNameEntryValue& name, std::uint8_t* bytes) {
    put_bytes(name.bytes, bytes);
}

// The type byte is read as signed, so 0xFF becomes -1; encode_table_entry casts it back to 0xFF.
StyleTableEntryValue decode_table_entry(const std::uint8_t* bytes) {
    return {bytes_at<3>(bytes + StyleTableEntry::ramadr), static_cast<std::int8_t>(bytes[StyleTableEntry::type]),
            read_u16le(bytes + StyleTableEntry::len)};
}

void encode_table_entry(const StyleTableEntryValue& entry, std::uint8_t* bytes) {
    put_bytes(entry.ramadr, bytes + StyleTableEntry::ramadr);
    bytes[StyleTableEntry::type] = static_cast<std::uint8_t>(entry.type);
    write_u16le(bytes + StyleTableEntry::len, entry.len);
}

// The braces fill the struct by position, so this order must follow the member order of
// TrackSoundValue; volume and pan are both single bytes, and a swap would still compile.
TrackSoundValue decode_part_sound(const std::uint8_t* bytes) {
    return {read_u16le(bytes + TrackSound::instr), bytes[TrackSound::volume], bytes[TrackSound::pan]};
}

void encode_part_sound(const TrackSoundValue& sound, std::uint8_t* bytes) {
    write_u16le(bytes + TrackSound::instr, sound.instr);
    bytes[TrackSound::volume] = sound.volume;
    bytes[TrackSound::pan] = sound.pan;
}

ChordVarParamValue decode_chord_variation(const std::uint8_t* bytes) {
    return {bytes[ChordVarParam::key], bytes[ChordVarParam::length]};
}

void encode_chord_variation(const ChordVarParamValue& variation, std::uint8_t* bytes) {
    bytes[ChordVarParam::key] = variation.key;
    bytes[ChordVarParam::length] = variation.length;
}

PatternParamValue decode_pattern_setting(const std::uint8_t* bytes) {
    return {bytes[PatternParam::tact], bytes[PatternParam::length]};
}

void encode_pattern_setting(const PatternParamValue& setting, std::uint8_t* bytes) {
    bytes[PatternParam::tact] = setting.tact;
    bytes[PatternParam::length] = setting.length;
}

// switch_bits says which bits of this field are switches; the rest go unchanged into other_bits
// for the encoder. With byte 0x91 and switch_bits 0x0F, other_bits is 0x90.
PartSwitches decode_part_switches(std::uint8_t byte, std::uint8_t switch_bits) {
    // Narrowing the mask by switch_bits keeps a bit that belongs to other_bits from being tested
    // as a part's switch.
    const auto on = [byte, switch_bits](std::uint8_t bit) { return is_switched_on(byte, switch_bits & bit); };
    return {on(bass_switch), on(acc1_switch), on(acc2_switch), on(acc3_switch),
            static_cast<std::uint8_t>(byte & ~switch_bits)};
}

// Starts from other_bits and only ever sets bits, so other_bits must hold no switch bit: a switch
// that is off could not clear it. Values from decode_part_switches meet this for the mask they
// were decoded with.
std::uint8_t encode_part_switches(const PartSwitches& switches) {
    std::uint8_t byte = switches.other_bits;
    if (switches.bass) byte |= bass_switch;
    if (switches.acc1) byte |= acc1_switch;
    if (switches.acc2) byte |= acc2_switch;
    if (switches.acc3) byte |= acc3_switch;
    return byte;
}

// Word k lies at byte 2 * k, so word 3 is read from bytes 6 and 7. Falling offsets are accepted
// here; offset_out_of_order finds them.
OffsetWords decode_offset_words(const std::uint8_t* bytes) {
    OffsetWords offsets;
    for (std::size_t k = 0; k < OffsetTable::word_count; ++k) offsets.words[k] = read_u16le(bytes + 2 * k);
    return offsets;
}

void encode_offset_words(const OffsetWords& offsets, std::uint8_t* bytes) {
    for (std::size_t k = 0; k < OffsetTable::word_count; ++k) write_u16le(bytes + 2 * k, offsets.words[k]);
}

// Takes the start of the whole block, not of a parameter area, since the offsets count from there.
// The offset table is not read here but in decode_style_block.
StyleParameters decode_style_parameters(const std::uint8_t* block) {
    StyleParameters p;
    p.head = bytes_at<StyleBlock::head_size>(block + StyleBlock::head);
    p.author = block[StyleBlock::author];
    p.tempo = block[StyleBlock::tempo];
    // One byte holds both the tact code and the resolution flag; they are split here and joined
    // again by the encoder.
    p.tact = static_cast<std::uint8_t>(block[StyleBlock::tact] & StyleBlock::tact_code_bits);
    p.low_resolution = (block[StyleBlock::tact] & StyleBlock::low_resolution_bit) != 0;
    // The two switch fields share a decoder but have masks of their own, so a bit may be a switch
    // in one and an other bit in the other.
    p.note_retrigger = decode_part_switches(block[StyleBlock::note_retrigger], note_retrigger_switches);
    p.wrap_around = bytes_at<StyleBlock::wrap_around_count>(block + StyleBlock::wrap_around);
    p.tension = decode_part_switches(block[StyleBlock::tension], tension_switches);
    p.middle = bytes_at<StyleBlock::middle_size>(block + StyleBlock::middle);
    // In this loop and those below, the count comes from the value's array and the records lie end
    // to end, record i starting at its size times i.
    for (std::size_t i = 0; i < p.sounds.size(); ++i) {
        p.sounds[i] = decode_part_sound(block + StyleBlock::track_sounds + TrackSound::size * i);
    }
    for (std::size_t i = 0; i < p.chord_variations.size(); ++i) {
        p.chord_variations[i] = decode_chord_variation(block + StyleBlock::chordvar_params + ChordVarParam::size * i);
    }
    for (std::size_t i = 0; i < p.element_tables.size(); ++i) {
        p.element_tables[i] = bytes_at<ElementTable::size>(block + StyleBlock::element_tables + ElementTable::size * i);
    }
    for (std::size_t i = 0; i < p.patterns.size(); ++i) {
        p.patterns[i] = decode_pattern_setting(block + StyleBlock::pattern_params + PatternParam::size * i);
    }
    return p;
}

// Writes into the caller's block in place. The offset table, and any byte that no field covers,
// keeps what the buffer held, so a new block needs its buffer filled beforehand.
void encode_style_parameters(const StyleParameters& p, std::uint8_t* block) {
    put_bytes(p.head, block + StyleBlock::head);
    block[StyleBlock::author] = p.author;
    block[StyleBlock::tempo] = p.tempo;
    // Masking the tact keeps a value that is too large from spilling into the rest of the shared
    // byte.
    block[StyleBlock::tact] = static_cast<std::uint8_t>((p.tact & StyleBlock::tact_code_bits) |
                                                        (p.low_resolution ? StyleBlock::low_resolution_bit : 0));
    block[StyleBlock::note_retrigger] = encode_part_switches(p.note_retrigger);
    put_bytes(p.wrap_around, block + StyleBlock::wrap_around);
    block[StyleBlock::tension] = encode_part_switches(p.tension);
    put_bytes(p.middle, block + StyleBlock::middle);
    for (std::size_t i = 0; i < p.sounds.size(); ++i) {
        encode_part_sound(p.sounds[i], block + StyleBlock::track_sounds + TrackSound::size * i);
    }
    for (std::size_t i = 0; i < p.chord_variations.size(); ++i) {
        encode_chord_variation(p.chord_variations[i], block + StyleBlock::chordvar_params + ChordVarParam::size * i);
    }
    for (std::size_t i = 0; i < p.element_tables.size(); ++i) {
        put_bytes(p.element_tables[i], block + StyleBlock::element_tables + ElementTable::size * i);
    }
    for (std::size_t i = 0; i < p.patterns.size(); ++i) {
        encode_pattern_setting(p.patterns[i], block + StyleBlock::pattern_params + PatternParam::size * i);
    }
}

StyleBlockValue decode_style_block(const std::uint8_t* block) {
    return {decode_style_parameters(block), decode_offset_words(block + StyleBlock::offset_table)};
}

void encode_style_block(const StyleBlockValue& block, std::uint8_t* bytes) {
    encode_style_parameters(block.parameters, bytes);
    encode_offset_words(block.offsets, bytes + StyleBlock::offset_table);
}

// An event is four bytes, read as two little-endian words: a from the first two and b from the
// last two. Only the members that belong to the event's kind are filled; the others stay as
// SeqEventValue starts them.
SeqEventValue decode_event(const std::uint8_t* bytes) {
    const std::uint16_t a = word_of(bytes[0], bytes[1]);
    const std::uint16_t b = word_of(bytes[2], bytes[3]);
    SeqEventValue e;
    // The kind has to be known first, because it decides how the remaining bits of both words are
    // divided.
    e.kind = event_kind(bytes[SeqEvent::kind_byte]);
    switch (e.kind) {
        case EventKind::note:
            e.tick = event_ticks(a);
            e.velocity = note_stored_velocity(a);
            e.duration = event_ticks(b);
            e.note = note_number(b);
            break;
        // These kinds carry two separate data bytes, then fall through to share the tick and spare
        // bits with the two kinds below.
        case EventKind::pitch:
        case EventKind::controller:
        case EventKind::poly:
            e.data1 = bytes[SeqEvent::data1];
            e.data2 = bytes[SeqEvent::data2];
            [[fallthrough]];
        case EventKind::aftertouch:
        case EventKind::program:
            e.tick = event_ticks(a);
            e.spare = (a >> SeqEvent::kind_spare_shift) & SeqEvent::kind_spare_bits;
            // The test is needed because the kinds above arrive here too, with their data already
            // in data1 and data2. For a program event whose last two bytes are 0x05 and 0x01,
            // value is 0x0105.
            if (e.kind == EventKind::aftertouch || e.kind == EventKind::program) e.value = b;
            break;
        // A measure has no tick: word a holds its number and spare bits, and the last byte packs
        // the tact with two flags.
        case EventKind::measure:
            e.measure = measure_number(a);
            e.spare = (a >> SeqEvent::measure_spare_shift) & SeqEvent::measure_spare_bits;
            e.data1 = bytes[SeqEvent::data1];
            e.tact = measure_tact(bytes[SeqEvent::data2]);
            e.start = measure_starts(bytes[SeqEvent::data2]);
            e.has_pattern = measure_has_pattern(bytes[SeqEvent::data2]);
            break;
        case EventKind::end_track:
        case EventKind::other:
            // No fields are told apart in these kinds, so the low bits of a and the whole of b are
            // kept raw for encode_event to write back.
            e.spare = a & SeqEvent::low_twelve_bits;
            e.value = b;
            break;
    }
    return e;
}

// Reads just the members that decode_event fills for the same kind and ignores the rest. A kind
// matching no case would leave both words 0 and write four zero bytes.
void encode_event(const SeqEventValue& e, std::uint8_t* bytes) {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    switch (e.kind) {
        case EventKind::note:
            // Velocity and tick are cut to their widths, not clamped: a value that is too large
            // loses its high bits but cannot change the neighbouring field or the note flag.
            a = static_cast<std::uint16_t>((SeqEvent::note_flag << 8) |
                                           ((e.velocity & SeqEvent::velocity_bits) << SeqEvent::velocity_shift) |
                                           (e.tick & SeqEvent::tick_bits));
            // The duration is masked so that it cannot reach into the note; the note is limited
            // only by the cast, which drops whatever the shift pushes past 16 bits.
            b = static_cast<std::uint16_t>((e.note << SeqEvent::note_shift) | (e.duration & SeqEvent::tick_bits));
            break;
        case EventKind::pitch:
        case EventKind::controller:
        case EventKind::poly:
        case EventKind::aftertouch:
        case EventKind::program:
            a = static_cast<std::uint16_t>(kind_nibble(e.kind) |
                                           ((e.spare & SeqEvent::kind_spare_bits) << SeqEvent::kind_spare_shift) |
                                           (e.tick & SeqEvent::tick_bits));
            // Must choose as decode_event does between one 16-bit value and two data bytes. With
            // data1 0x40 and data2 0x7F, b is 0x7F40 and is stored as 0x40, 0x7F.
            b = (e.kind == EventKind::aftertouch || e.kind == EventKind::program) ? e.value
                                                                                  : word_of(e.data1, e.data2);
            break;
        case EventKind::measure:
            a = static_cast<std::uint16_t>(kind_nibble(e.kind) |
                                           ((e.spare & SeqEvent::measure_spare_bits) << SeqEvent::measure_spare_shift) |
                                           (e.measure & SeqEvent::measure_bits));
            b = word_of(e.data1, static_cast<std::uint8_t>((e.tact & SeqEvent::measure_tact_bits) |
                                                           (e.start ? SeqEvent::measure_start_flag : 0) |
                                                           (e.has_pattern ? SeqEvent::measure_pattern_flag : 0)));
            break;
        case EventKind::end_track:
        case EventKind::other:
            a = static_cast<std::uint16_t>(kind_nibble(e.kind) | (e.spare & SeqEvent::low_twelve_bits));
            b = e.value;
            break;
    }
    write_u16le(bytes, a);
    write_u16le(bytes + 2, b);
}

// The distance from word k to the next, so k + 1 must still be a valid index: 100 followed by 140
// gives 40. A falling pair wraps modulo 65536, 0x0020 followed by 0x0010 giving 0xFFF0, so the
// result is a length only if offset_out_of_order is false for k + 1.
std::uint16_t run_length(const OffsetWords& offsets, std::size_t k) {
    return static_cast<std::uint16_t>(offsets.words[k + 1] - offsets.words[k]);
}

// Equal neighbours, an empty run, count as in order. The first word has nothing before it, and
// testing k > 0 first keeps k - 1 from wrapping to a huge index.
bool offset_out_of_order(const OffsetWords& offsets, std::size_t k) {
    return k > 0 && offsets.words[k] < offsets.words[k - 1];
}

}  // namespace sty
